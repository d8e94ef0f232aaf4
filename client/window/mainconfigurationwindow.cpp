#include "client/window/mainconfigurationwindow.h"

#include "client/shell/adminmanager.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/window/configwizard.h"
#include "client/window/connectionaddress.h"
#include "client/window/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QCloseEvent>
#include <QResizeEvent>

#include <memory>

namespace {

const char kLocalAddress[] = "127.0.0.1";
const char kLocalLogin[] = "localConfiguration";
const char kPasswordOption[] = "serverManager.localPassword";
const char kPasswordDefault[] = "trimbelvax";

} // namespace

QMainConfigurationWindow::QMainConfigurationWindow(QKiv *shell)
    : QWidget(nullptr)
    , m_shell(shell)
{
    CmdLineInterface *options = m_shell->cmdLine();
    m_localPort
        = options->value(QStringLiteral("serverManager.localPort"), kDefaultLocalPort).toInt();
    setWindowTitle(tr("Application settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowState(Qt::WindowMaximized);
    connect(m_shell->connection(),
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged), this,
        &QMainConfigurationWindow::onConnectionStateChanged);
    // The configuration console edits everything without a login of its own.
    m_shell->admin()->enterAdministratorMode();
    logIn(defaultPassword());
}

QMainConfigurationWindow::~QMainConfigurationWindow() = default;

QString QMainConfigurationWindow::defaultPassword() const
{
    return m_shell->cmdLine()
        ->value(QLatin1String(kPasswordOption), QLatin1String(kPasswordDefault))
        .toString();
}

void QMainConfigurationWindow::logIn(const QString &password)
{
    // The recorders are reached straight from the server's machine: the local
    // configuration port carries no message proxy.
    QConnectionAddress address;
    address.id = QStringLiteral("default");
    address.serverManager = true;
    address.address = QLatin1String(kLocalAddress);
    address.port = m_localPort;
    address.login = QLatin1String(kLocalLogin);
    address.password = password;
    address.proxy = false;
    m_shell->connection()->connect(address);
}

void QMainConfigurationWindow::onConnectionStateChanged()
{
    delete m_currentView.data();
    m_currentView = nullptr;

    const QPointer<QMainConfigurationWindow> self(this);
    QString type;
    switch (m_shell->connection()->connectionState()) {
    case Connecting:
        type = QStringLiteral("ConnectionBeginView");
        break;
    case Connected:
        runWizardIfDue();
        if (!self || m_shell->connection()->connectionState() != Connected)
            return;
        addPasswordProtectionEntry();
        type = QStringLiteral("ConfigView");
        break;
    case Disconnecting:
        type = QStringLiteral("ConnectionEndView");
        break;
    case Disconnected:
        if (!retryLogin() && self) {
            m_closing = true;
            close();
        }
        return;
    default:
        return;
    }
    QWidget *view = m_shell->viewManager()->createView(this, type, nullptr, nullptr, {});
    if (!view)
        return;
    m_currentView = view;
    view->setGeometry(contentsRect());
    view->show();
}

void QMainConfigurationWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_currentView)
        m_currentView->setGeometry(contentsRect());
}

bool QMainConfigurationWindow::retryLogin()
{
    if (m_shell->connection()->lastError() != 2)
        return false;
    bool accepted = false;
    QString password = QPrompt::getText(this, tr("Password protection"), tr("Enter password:"),
        QLineEdit::Password, QString(), &accepted);
    if (!accepted)
        return false;
    if (password.isEmpty())
        password = defaultPassword();
    logIn(password);
    return true;
}

void QMainConfigurationWindow::runWizardIfDue()
{
    std::unique_ptr<LocalSettingsInterface> settings(
        m_shell->settingsManager()->localSettings(QStringLiteral("wizard")));
    const bool due = m_shell->cmdLine()->options().contains(QStringLiteral("wizard"))
        || (settings && settings->value(QStringLiteral("show"), true).toBool());
    if (!due)
        return;
    const QPointer<QMainConfigurationWindow> self(this);
    auto *wizard = new QConfigWizard(this, m_shell);
    const QPointer<QConfigWizard> running(wizard);
    const int result = wizard->exec();
    delete running.data();
    if (self && result == QDialog::Accepted && settings)
        settings->setValue(QStringLiteral("show"), false);
}

void QMainConfigurationWindow::addPasswordProtectionEntry()
{
    IfApp *app = m_shell->app();
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    QIfHolder<IfDeviceInfo> device;
    if (!devices || !devices->device(QStringLiteral("tolmarc"), device.slot()) || !device)
        return;
    device->addObject(QStringLiteral("UserRescuePasswordView"),
        QStringLiteral("object.users.manager"), tr("Local password protection"),
        QStringLiteral("access"));
}

void QMainConfigurationWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    const ConnectionState state = m_shell->connection()->connectionState();
    if (state == Disconnected || state == Connecting || state == Connected) {
        const QPointer<QMainConfigurationWindow> self(this);
        const QMessageBox::StandardButton answer = QPrompt::question(
            this, tr("KIV"), tr("Close the application?"), QMessageBox::Ok | QMessageBox::Cancel);
        if (!self)
            return;
        if (answer == QMessageBox::Ok) {
            m_closing = true;
            m_shell->connection()->disconnect();
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    event->ignore();
}
