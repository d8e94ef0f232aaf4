/*
 * Drives the configuration console from its first login to its shutdown. The constructor logs in
 * at once; state changes then retire the current view and put up the next, and a refused login
 * goes through retryLogin back into logIn. These steps run event loops inside one another, so
 * QPointer guards tell whether the window survived a loop, m_nestedLoops counts the window's own
 * loops, and m_closing records that the end is decided. finishClosing holds the close back until
 * the constructor and those loops are done. Device notifications separately restore the password
 * protection entry.
 */
#include "client/window/mainconfigurationwindow.h"

#include "client/shell/adminmanager.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/connectionaddress.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/configwizard.h"
#include "client/window/kiv.h"
#include "client/window/windowshowaction.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDomDocument>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

const char kLocalAddress[] = "127.0.0.1";
const char kLocalLogin[] = "localConfiguration";
const char kPasswordOption[] = "serverManager.localPassword";
const char kPasswordDefault[] = "trimbelvax";
const char kPasswordObject[] = "object.users.manager";

// The description's configuration entries hold the password protection entry.
bool hasPasswordProtectionEntry(IfDeviceInfo *device)
{
    // The device writes its items into a scratch document, which is then searched; nothing of it
    // is kept.
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("items"));
    document.appendChild(root);
    device->buildItems(QString(), root, true, 3, -1, true, QString());
    // The object attribute joins view name, dot and object path, so an entry for the same object
    // under another view does not match.
    const QString object = QLatin1String(QViewNames::kUserRescuePasswordView) + QLatin1Char('.')
        + device->objectPath(QLatin1String(kPasswordObject));
    // Only direct children of the root are compared.
    for (QDomElement item = root.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        if (item.attribute(QStringLiteral("object")) == object)
            return true;
    return false;
}

// Counts a nested event loop of the window while it runs.
class NestedLoop
{
public:
    // The guard keeps a reference to the window's counter, so the window must outlive it.
    // finishClosing respects this by not closing before the count is back at zero.
    explicit NestedLoop(int &depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~NestedLoop() { --m_depth; }
    // A copy would count down twice for one count up, and the window could then close while a loop
    // still runs.
    NestedLoop(const NestedLoop &) = delete;
    NestedLoop &operator=(const NestedLoop &) = delete;

private:
    int &m_depth;
};

} // namespace

QMainConfigurationWindow::QMainConfigurationWindow(QKiv *shell)
    : QWidget(nullptr)
    , m_shell(shell)
{
    CmdLineInterface *options = m_shell->cmdLine();
    m_localPort
        = options->value(QStringLiteral("serverManager.localPort"), kDefaultLocalPort).toInt();
    m_showConnectingAfterMs
        = options
              ->value(QStringLiteral("serverManager.showConnectingAfterMs"), kShowConnectingAfterMs)
              .toInt();
    setWindowTitle(tr("Application settings"));
    // An accepted close deletes the window, which is why code that returns from a nested loop
    // checks a QPointer before touching members.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowState(Qt::WindowMaximized);
    connect(m_shell->connection(),
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged), this,
        &QMainConfigurationWindow::onConnectionStateChanged);
    connect(m_shell->connection(), &QConnectionManager::connectionLost, this,
        &QMainConfigurationWindow::onConnectionLost);
    // The operator windows are reached from here: their show actions go into
    // this menu, which shows once it holds one.
    m_menuBar = new QMenuBar(this);
    m_windowsMenu = m_menuBar->addMenu(tr("Windows"));
    m_menuBar->hide();
    m_deviceCallbacks = std::make_unique<QCoreCallback>(m_shell->taskScheduler());
    if (IfApp *app = m_shell->app(); app && app->deviceManager())
        m_deviceCallbacks->connect(
            app->deviceManager()->notifier(), this, &QMainConfigurationWindow::onDevicesChanged);
    // The configuration console edits everything without a login of its own.
    m_shell->admin()->enterAdministratorMode();
    // Logging in can run the state handlers before it returns, so the menu bar, port and delay
    // they use must be set up by now. A login that fails here only hides the window, because
    // m_constructing is still true.
    logIn(defaultPassword());
    m_constructing = false;
}

QMainConfigurationWindow::~QMainConfigurationWindow() = default;

QString QMainConfigurationWindow::defaultPassword() const
{
    // The shell option takes precedence over the built-in value. retryLogin falls back to the same
    // result when the entered password is empty.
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
    const QPointer<QMainConfigurationWindow> self(this);
    {
        // The inner scope ends the count before finishClosing is called below; otherwise that call
        // would still see a running loop and return.
        NestedLoop nested(m_nestedLoops);
        m_shell->connection()->connect(address);
    }
    // A close decided during the connect was held back by the count, so it is tried again here.
    if (self && m_closing)
        finishClosing();
}

void QMainConfigurationWindow::closeWithoutAsking()
{
    // Set before anything else, so the later close event is accepted without a question.
    m_closing = true;
    retireCurrentView();
    hide();
    finishClosing();
}

void QMainConfigurationWindow::finishClosing()
{
    // Deleting the window now would free what a nested loop below still
    // uses (the wizard, a prompt, the constructor's caller, a page's menu,
    // dialog, wait or drag): the loop that ends last closes it.
    if (m_constructing || m_nestedLoops > 0)
        return;
    QPopupRunner::whenNoLoopRuns(this, [this] {
        // The callback may run later, when another loop has begun, so the conditions are tested
        // again. The close then passes closeEvent because m_closing is set.
        if (!m_constructing && m_nestedLoops == 0 && isClosing())
            close();
    });
}

void QMainConfigurationWindow::retireCurrentView()
{
    // The flag belongs to one connection. Clearing it makes onDevicesChanged ignore notifications
    // until the entry has been added again.
    m_entryAdded = false;
    // The exchange empties m_currentView before the widget is retired, so nothing can reach the
    // old view through it.
    QPopupRunner::retireWidget(std::exchange(m_currentView, nullptr).data());
}

void QMainConfigurationWindow::onConnectionLost(const QString &text)
{
    if (m_closing)
        return;
    // What the page had open over the window ends before the loss is told.
    retireCurrentView();
    const QPointer<QMainConfigurationWindow> self(this);
    {
        NestedLoop nested(m_nestedLoops);
        QPrompt::critical(this, tr("Tolmarc connection error !"), text);
    }
    if (self)
        closeWithoutAsking();
}

void QMainConfigurationWindow::addWindowShowAction(const QString &windowName)
{
    if (const QConsoleServices *services = m_shell->consoleServices(windowName))
        m_windowsMenu->addAction(new QWindowShowAction(*services, windowName, {}, m_windowsMenu));
    if (m_menuBar->isHidden()) {
        m_menuBar->show();
        // The bar takes its height from the view, so the children are laid out again when it first
        // appears.
        placeChildren();
    }
}

void QMainConfigurationWindow::placeChildren()
{
    // isHidden is asked rather than isVisible: while the window itself is not on screen, a shown
    // bar is not visible yet, but its height must count. A bar 24 high in an 800x600 window leaves
    // the view 800x576 at 0,24.
    const int top = m_menuBar && !m_menuBar->isHidden() ? m_menuBar->sizeHint().height() : 0;
    if (top)
        m_menuBar->setGeometry(0, 0, width(), top);
    setContentsMargins(0, top, 0, 0);
    if (m_currentView)
        m_currentView->setGeometry(contentsRect());
}

void QMainConfigurationWindow::onConnectionStateChanged()
{
    // A menu, dialog, wait or drag of the page may still run below this
    // call: the page is retired and goes once the last of them has returned.
    retireCurrentView();

    const QPointer<QMainConfigurationWindow> self(this);
    QString type;
    switch (m_shell->connection()->connectionState()) {
    case Connecting:
        type = QStringLiteral("ConnectionBeginView");
        // A login that takes longer than a moment puts the connecting screen
        // (its progress and Cancel) on screen, also before the entry shows
        // the window; one that fails at once shows only its error box.
        QTimer::singleShot(m_showConnectingAfterMs, this, [this] {
            // All of this is tested when the timer fires, not when it is set. With the default of
            // 300 ms, a login that ended after 100 ms is no longer Connecting and shows nothing
            // here.
            if (!isVisible() && !m_closing && !QApplication::activeModalWidget()
                && m_shell->connection()->connectionState() == Connecting)
                show();
        });
        break;
    case Connected:
        m_hasConnected = true;
        runWizardIfDue();
        // The wizard's loop may have ended the connection or the window. The newer state was then
        // handled inside that loop, and going on would put a configuration view on top of it.
        if (!self || m_shell->connection()->connectionState() != Connected)
            return;
        addPasswordProtectionEntry();
        m_entryAdded = true;
        type = QStringLiteral("ConfigView");
        break;
    case Disconnecting:
        type = QStringLiteral("ConnectionEndView");
        break;
    case Disconnected:
        // A lost connection is told first; its report closes the window.
        if (m_shell->connection()->isLossPending())
            return;
        // True from retryLogin means another login was made, whose own state changes have already
        // dealt with the view or the close. False closes the window, provided it still exists.
        if (!retryLogin() && self)
            closeWithoutAsking();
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
    placeChildren();
}

bool QMainConfigurationWindow::retryLogin()
{
    // Only error 2 leads to the password prompt; any other error returns false and the caller
    // closes the window.
    if (m_shell->connection()->lastError() != 2)
        return false;
    bool accepted = false;
    const QPointer<QMainConfigurationWindow> self(this);
    QString password;
    {
        NestedLoop nested(m_nestedLoops);
        password = QPrompt::getText(this, tr("Password protection"), tr("Enter password:"),
            QLineEdit::Password, QString(), &accepted);
    }
    // Cancelling, losing the window and a close begun while the prompt was open all end the
    // retries.
    if (!accepted || !self || m_closing)
        return false;
    if (password.isEmpty())
        password = defaultPassword();
    // This login runs inside the handling of the previous failure. Another refusal comes back here
    // and asks again, until a password is accepted or the prompt is cancelled.
    logIn(password);
    return true;
}

void QMainConfigurationWindow::runWizardIfDue()
{
    std::unique_ptr<LocalSettingsInterface> settings(
        m_shell->settingsManager()->localSettings(QStringLiteral("wizard")));
    // The stored value defaults to true, so a first run without saved settings is due. Without a
    // settings object only the command line option counts.
    const bool due = m_shell->cmdLine()->options().contains(QStringLiteral("wizard"))
        || (settings && settings->value(QStringLiteral("show"), true).toBool());
    if (!due)
        return;
    const QPointer<QMainConfigurationWindow> self(this);
    const QConsoleServices *services = m_shell->consoleServices(QStringLiteral("wizard"));
    if (!services)
        return;
    auto *wizard = new QConfigWizard(this, *services);
    // The wizard is a child of the window and may be gone when its loop returns; the guard is then
    // null and the delete below does nothing.
    const QPointer<QConfigWizard> running(wizard);
    // The wizard's pages edit the server's objects: it ends with the
    // connection.
    connect(m_shell->connection(),
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged), wizard,
        [wizard](ConnectionState state) {
            // Rejecting ends the wizard's loop and leaves the "show" setting as it was, so the
            // wizard is due again at the next connection.
            if (state != Connected)
                wizard->reject();
        });
    int result = QDialog::Rejected;
    {
        NestedLoop nested(m_nestedLoops);
        result = QPopupRunner::execWait(wizard);
    }
    delete running.data();
    // The wizard's loop is no longer counted at this point, so a close it held back can go ahead,
    // unless an outer loop such as the login still runs.
    if (self && m_closing) {
        finishClosing();
        return;
    }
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
    // View and object names must stay the same as those hasPasswordProtectionEntry compares, or
    // the entry would not be recognised as present.
    device->addObject(QLatin1String(QViewNames::kUserRescuePasswordView),
        QLatin1String(kPasswordObject), tr("Local password protection"), QStringLiteral("access"));
}

void QMainConfigurationWindow::onDevicesChanged(IfUnknownObject *changed, int)
{
    if (!m_entryAdded || m_closing || m_shell->connection()->connectionState() != Connected)
        return;
    const QIfHolder<IfDeviceInfo> changedDevice
        = QIfHolder<IfDeviceInfo>::adopt(qIfCast<IfDeviceInfo>(changed));
    // Other devices are passed over, and so is a description that still holds the entry, which
    // keeps it from being added twice.
    if (!changedDevice || changedDevice->id() != QLatin1String("tolmarc")
        || hasPasswordProtectionEntry(changedDevice.get()))
        return;
    addPasswordProtectionEntry();
}

void QMainConfigurationWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    const ConnectionState state = m_shell->connection()->connectionState();
    // A close is offered only in these three states. In any other, such as Disconnecting, the
    // event is ignored and the window stays.
    if (state == Disconnected || state == Connecting || state == Connected) {
        const QPointer<QMainConfigurationWindow> self(this);
        const QMessageBox::StandardButton answer = QPrompt::question(
            this, tr("KIV"), tr("Close the application?"), QMessageBox::Ok | QMessageBox::Cancel);
        if (!self)
            return;
        if (answer == QMessageBox::Ok) {
            // Set before disconnecting, so that onConnectionLost shows no error for an end the
            // user asked for.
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
