/*
 * Shows the server's HTTP settings in a form and writes them back on request. Construction builds
 * the widgets, binds a proxy to the object named by the view and reads the configuration once.
 * Reading and writing both send a command through that proxy and run it with QCmdDialog, which
 * takes the text for a failure. A successful read sets m_loaded, without which applying does
 * nothing; a successful write is followed by another read, so the form ends up with what the
 * server reports.
 */
#include "client/plugins/http/httpconfigview.h"

#include "client/widgets/objectpage.h"

#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "messages/http_messages/httpmessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>

QHttpConfigView::QHttpConfigView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // The form has to exist first, because loadConfiguration writes straight into its widgets.
    buildForm();
    // The page keeps no settings of its own.
    delete localSettings;
    // Both settings objects are handed over to the page, so they are deleted here although it does
    // not use them.
    delete globalSettings;
    m_proxy = qObjectProxy(services.app(), qViewObjectPath(name));
    // The result is not needed here: after a failure the page still opens, with m_loaded left
    // false.
    loadConfiguration();
    qJoinHostApply(this, parent);
}

// Defined here, where IfObjectProxy is a complete type; the header just declares it, and
// destroying m_proxy needs the full definition.
QHttpConfigView::~QHttpConfigView() = default;

// Lays the form out on a grid of four columns: an indent, the labels and boxes, the edits and
// state texts, and the spare width. The object names given here are what findChild looks widgets
// up by.
void QHttpConfigView::buildForm()
{
    setObjectName(QStringLiteral("QHttpConfigView"));
    setWindowTitle(QStringLiteral("Form"));
    resize(891, 751);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    auto heading = [this](const char *name, const QString &text) {
        auto *label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        applySectionHeadingStyle(label);
        return label;
    };
    auto checkBox = [this](const char *name, const QString &text) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto lineEdit = [this](const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    auto stateLabel = [this](const char *name) {
        // The "T" is a placeholder that stays visible until a read succeeds.
        auto *l = new QLabel(QStringLiteral("T"), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    auto spacer = [grid](int row, int column, int height) {
        grid->addItem(
            new QSpacerItem(20, height, QSizePolicy::Minimum, QSizePolicy::Fixed), row, column);
    };

    QLabel *network = heading("configLabel_1", tr("Network configuration"));
    network->setMinimumHeight(40);
    spacer(0, 1, 10);
    grid->addWidget(network, 1, 0, 1, 4);
    spacer(2, 1, 10);
    m_enabledBox = checkBox("checkBox", tr("HTTP server enabled"));
    grid->addWidget(m_enabledBox, 3, 1);
    spacer(4, 1, 10);
    spacer(5, 1, 10);
    m_portEdit = lineEdit("lineEdit_port");
    grid->addWidget(label("label_6", tr("Server port :")), 6, 1);
    grid->addWidget(m_portEdit, 6, 2);
    m_hostEdit = lineEdit("lineEdit_host");
    grid->addWidget(label("label_7", tr("Bind to interface :")), 7, 1);
    grid->addWidget(m_hostEdit, 7, 2);
    m_httpsBox = checkBox("httpsBox", tr("HTTPS protocol"));
    grid->addWidget(m_httpsBox, 8, 1, 1, 2);
    m_state1 = stateLabel("stateLabel1");
    grid->addWidget(m_state1, 9, 2);
    spacer(10, 1, 5);
    m_state2 = stateLabel("stateLabel2");
    grid->addWidget(m_state2, 11, 2);
    spacer(12, 1, 20);
    grid->addWidget(heading("configLabel_2", tr("Options")), 13, 0, 1, 4);
    spacer(14, 1, 10);
    m_wwwBox = checkBox("wwwBox", tr(" Enable WWW page"));
    grid->addWidget(m_wwwBox, 15, 1, 1, 2);
    m_apiBox = checkBox("apiBox", tr(" Enable HTTP API"));
    grid->addWidget(m_apiBox, 16, 1, 1, 2);
    // This expanding row takes the spare height and keeps the form at the top. The two items after
    // it do the same sideways: a fixed indent of 20 in column 0, the spare width in column 3.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 17, 1);
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 3, 0);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 3);

    setTabOrder(m_enabledBox, m_portEdit);
    setTabOrder(m_portEdit, m_hostEdit);
    setTabOrder(m_hostEdit, m_httpsBox);
    setTabOrder(m_httpsBox, m_wwwBox);
    setTabOrder(m_wwwBox, m_apiBox);
}

bool QHttpConfigView::loadConfiguration()
{
    if (!m_proxy)
        return false;
    // The holder keeps the command alive to the end of the method, which the references into its
    // response below depend on.
    QIfHolder<IfHttpGetConfiguration> command
        = qCreateCommand<IfHttpGetConfiguration>(m_services.app());
    if (!command)
        return false;
    m_proxy->request(command.get());
    // On failure the method returns before it touches a widget, so the form keeps what it showed.
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't get HTTP configuration !")))
        return false;
    const QHttpGetConfigurationResponse &response
        = *qCmdResponse<QHttpGetConfiguration>(command.get());
    const QHttpConfigurationInfo &info = response.configuration;
    m_hostEdit->setText(info.interfaceAddr);
    m_portEdit->setText(QString::number(info.port));
    m_enabledBox->setChecked(info.isEnabled);
    m_apiBox->setChecked(info.api);
    m_wwwBox->setChecked(info.www);
    m_httpsBox->setChecked(info.https);
    m_state1->setText(response.state1);
    m_state2->setText(response.state2);
    // Set once and not cleared again: if a later read fails, the form still holds values from an
    // earlier successful one, or the user's edits of them.
    m_loaded = true;
    return true;
}

void QHttpConfigView::applyChanges()
{
    // Without an attached object, or before a first successful read, this returns silently, with
    // no command and no prompt.
    if (!m_proxy || !m_proxy->isAttached() || !m_loaded)
        return;
    QIfHolder<IfHttpSetConfiguration> command
        = qCreateCommand<IfHttpSetConfiguration>(m_services.app());
    if (!command)
        return;
    // The whole configuration is sent, not just the fields that changed.
    QHttpConfigurationInfo &info = qCmdRequest<QHttpSetConfiguration>(command.get())->configuration;
    info.interfaceAddr = m_hostEdit->text();
    info.port = m_portEdit->text().toInt(); // 0 when not a number
    info.isEnabled = m_enabledBox->isChecked();
    info.api = m_apiBox->isChecked();
    info.www = m_wwwBox->isChecked();
    info.https = m_httpsBox->isChecked();
    m_proxy->request(command.get());
    // After a failed write the form is not read again, so the user's input stays for another try.
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't set Http configuration !")))
        return;
    QPrompt::information(this, tr("Http"), tr("Configuration saved."), QMessageBox::Ok);
    // Overwrites the form with the server's view: "80a" typed as the port was sent as 0 and comes
    // back as "0".
    loadConfiguration();
}
