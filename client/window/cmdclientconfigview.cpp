/*
 * Lets an administrator edit the connection settings held by a remote object. The constructor
 * builds the form, cuts the object's path out of the view name, looks up its proxy and fills the
 * fields from a read command. Applying goes the other way: applyChanges checks the port, copies
 * the fields into a write command and sends it. Both directions create the command, hand it to the
 * proxy and then run it through the dialog, and both stop early while the proxy is missing or
 * detached.
 */
#include "client/window/cmdclientconfigview.h"

#include "client/widgets/objectpage.h"

#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "framework/cmdservermessages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>

QCmdClientConfigView::QCmdClientConfigView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
{
    // The form comes first: the returns below can leave the constructor early, and applyChanges
    // reads the fields without checking that they exist.
    setupUi();
    // Joined before the early returns, so an unserved page is connected too; applyChanges then
    // stops at its own isServed test.
    qJoinHostApply(this, parent);

    // For "CmdClientConfigView.srv/obj..x", section() leaves "srv/obj..x" and the cut at ".."
    // leaves "srv/obj". A name without a dot gives an empty path, for which no proxy is looked up.
    m_objectPath = name.section(QLatin1Char('.'), 1);
    const int connection = m_objectPath.indexOf(QLatin1String(".."));
    if (connection >= 0)
        m_objectPath.truncate(connection);

    IfObjectManager *objects = services.app().objectManager();
    if (objects && !m_objectPath.isEmpty())
        m_proxy = objects->object<IfObjectProxy>(m_objectPath);
    // Without an attached proxy the page stays as setupUi left it: empty fields and a ticked box.
    if (!isServed())
        return;

    QIfHolder<IfNetGetCmdClientInfo> command
        = qCreateCommand<IfNetGetCmdClientInfo>(services.app());
    if (!command)
        return;
    // The response is read only once runCommand has returned true; on failure the fields keep
    // their initial state.
    m_proxy->request(command.get());
    if (!QCmdDialog::runCommand(command.get(), this, &services.appLog(), QString()))
        return;
    const QCmdClientInfo &info = qCmdResponse<QNetGetCmdClientInfo>(command.get())->info;
    m_address->setText(info.address);
    m_port->setText(QString::number(info.port));
    m_login->setText(info.login);
    m_password->setText(info.password);
    m_enabled->setChecked(info.enabled);
}

QCmdClientConfigView::~QCmdClientConfigView() = default;

bool QCmdClientConfigView::isServed()
{
    // Asked again on each apply, because the proxy can detach while the page is open.
    return m_proxy && m_proxy->isAttached();
}

void QCmdClientConfigView::setupUi()
{
    setObjectName(QStringLiteral("QCmdClientConfigView"));
    resize(975, 532);
    setWindowTitle(tr("Form"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("widget"));
    holder->setMinimumWidth(350);
    auto *form = new QFormLayout(holder);
    form->setObjectName(QStringLiteral("formLayout"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(10);

    m_enabled = new QCheckBox(tr("Enabled"), holder);
    m_enabled->setObjectName(QStringLiteral("enabledCheckBox"));
    m_enabled->setChecked(true);
    m_enabled->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->addRow(m_enabled);
    // Adds one labelled line to the form and returns its edit field, which the caller keeps in a
    // member.
    const auto row
        = [holder, form](const char *labelName, const QString &text, const char *fieldName) {
              auto *label = new QLabel(text, holder);
              label->setObjectName(QLatin1String(labelName));
              auto *field = new QLineEdit(holder);
              field->setObjectName(QLatin1String(fieldName));
              form->addRow(label, field);
              return field;
          };
    m_address = row("label", tr("Address"), "addressEdit");
    m_port = row("label_2", tr("Port"), "portEdit");
    m_login = row("label_3", tr("Login"), "loginEdit");
    m_password = row("label_4", tr("Password"), "passwordEdit");
    m_password->setEchoMode(QLineEdit::Password);

    // The four expanding spacers surround the middle cell and keep the form centred as the page
    // grows.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    grid->addWidget(holder, 1, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
}

void QCmdClientConfigView::applyChanges()
{
    // Checked before the port, so an unserved page shows no prompt about input it could not send.
    if (!isServed())
        return;
    bool isNumber = false;
    // Empty, non-numeric or overflowing text clears isNumber; "70000" parses and is caught by the
    // range test instead.
    const int port = m_port->text().toInt(&isNumber);
    // An enabled client on a port that cannot be right would silently point
    // it nowhere: refuse it before anything is sent.
    if (m_enabled->isChecked() && (!isNumber || port < 1 || port > 65535)) {
        QPrompt::information(
            this, tr("Information"), tr("The port must be a whole number from 1 to 65535."));
        return;
    }
    QIfHolder<IfNetSetCmdClientInfo> command
        = qCreateCommand<IfNetSetCmdClientInfo>(m_services.app());
    if (!command)
        return;
    // A reference into the command's own request, so the fields must be filled before the proxy is
    // given the command.
    QCmdClientInfo &info = qCmdRequest<QNetSetCmdClientInfo>(command.get())->info;
    info.enabled = m_enabled->isChecked();
    info.address = m_address->text();
    // Reached with isNumber false only when the client is disabled: an empty port is then sent as
    // 0.
    info.port = isNumber ? port : 0;
    info.login = m_login->text();
    info.password = m_password->text();
    m_proxy->request(command.get());
    QCmdDialog::runCommand(
        command.get(), this, &m_services.appLog(), tr("Unable to apply changes!"));
}
