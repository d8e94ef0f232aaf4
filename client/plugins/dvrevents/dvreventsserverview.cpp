/*
 * Shows the receiver's settings and sends them back. The constructor builds the form, ties it to
 * the host's Apply, looks up the object proxy for the view's path and reads the settings once,
 * keeping the outcome in m_loaded. applyChanges collects the three fields into one command, but
 * only with a proxy and after a successful read. Reading and sending follow the same path: create
 * the command, hand it to the proxy's request, then run it through QCmdDialog.
 */
#include "client/plugins/dvrevents/dvreventsserverview.h"

#include "client/widgets/objectpage.h"

#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QSpinBox>

namespace {

const QString kDefault = QStringLiteral("DEFAULT_MESSAGE");

} // namespace

QDvrEventsServerView::QDvrEventsServerView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    buildForm();
    // The page keeps no settings of its own.
    delete localSettings;
    delete globalSettings;
    qJoinHostApply(this, parent);
    // A null proxy leaves the form on its initial values and m_loaded false, so a later Apply
    // returns without sending anything.
    m_proxy = qObjectProxy(services.app(), qViewObjectPath(name));
    if (m_proxy)
        m_loaded = loadSettings();
}

QDvrEventsServerView::~QDvrEventsServerView() = default;

void QDvrEventsServerView::buildForm()
{
    setObjectName(QStringLiteral("QDvrEventsServerView"));
    resize(576, 461);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Maximum), 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Maximum, QSizePolicy::Minimum), 1, 0);
    auto *form = new QFormLayout();
    form->setObjectName(QStringLiteral("formLayout"));
    grid->addLayout(form, 1, 1);
    // The expanding spacers to the right of the form and below the note take up the spare room,
    // which keeps both near the top left when the page grows.
    grid->addItem(new QSpacerItem(250, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    auto *note = new QLabel(tr("* Tolmarc will receive reports and events from DVRs on this port. "
                               "Make sure this port is reachable on WAN network."),
        this);
    note->setObjectName(QStringLiteral("label_2"));
    note->setWordWrap(true);
    grid->addWidget(note, 2, 1);
    grid->addItem(new QSpacerItem(20, 314, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);

    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    // Row 0 stays empty.
    form->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    m_portSpinBox = new QSpinBox(this);
    m_portSpinBox->setObjectName(QStringLiteral("portSpinBox"));
    // The range has to be set before the value: a new QSpinBox accepts 0 to 99 and would clamp
    // 1234 to 99. Port 0 cannot be entered, and loadSettings' setValue clamps a port outside 1 to
    // 65535 in the same way.
    m_portSpinBox->setRange(1, 65535);
    m_portSpinBox->setValue(1234);
    form->addRow(label("portLabel", tr("Port: *")), m_portSpinBox);
    m_interfaceLineEdit = new QLineEdit(this);
    m_interfaceLineEdit->setObjectName(QStringLiteral("interfaceLineEdit"));
    form->addRow(label("interfaceLabel", tr("Bind to interface (optional):")), m_interfaceLineEdit);
    m_passwordLineEdit = new QLineEdit(this);
    m_passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    form->addRow(label("passwordLabel", tr("Password (optional):")), m_passwordLineEdit);
    setTabOrder(m_portSpinBox, m_interfaceLineEdit);
    setTabOrder(m_interfaceLineEdit, m_passwordLineEdit);
}

bool QDvrEventsServerView::loadSettings()
{
    QIfHolder<IfDvrEventGetServer> command = qCreateCommand<IfDvrEventGetServer>(m_services.app());
    if (!command)
        return false;
    m_proxy->request(command.get());
    if (!QCmdDialog::runCommand(command.get(), this, &m_services.appLog(), kDefault))
        return false;
    // The response is read only after a successful run; a failed one has already returned with the
    // fields untouched. The password field is not filled from it.
    const QDvrEventGetServerRes &response = *qCmdResponse<QDvrEventGetServer>(command.get());
    m_interfaceLineEdit->setText(response.interfaceAddr);
    m_portSpinBox->setValue(response.port);
    return true;
}

void QDvrEventsServerView::applyChanges()
{
    if (!m_proxy || !m_loaded)
        return;
    QIfHolder<IfDvrEventSetServer> command = qCreateCommand<IfDvrEventSetServer>(m_services.app());
    if (!command)
        return;
    QDvrEventSetServerReq &request = *qCmdRequest<QDvrEventSetServer>(command.get());
    request.interfaceAddr = m_interfaceLineEdit->text();
    request.port = m_portSpinBox->value();
    request.password = m_passwordLineEdit->text();
    m_proxy->request(command.get());
    QCmdDialog::runCommand(command.get(), this, &m_services.appLog(), kDefault);
}
