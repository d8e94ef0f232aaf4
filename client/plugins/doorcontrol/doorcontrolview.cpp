/*
 * Shows and edits the settings of a door control service, lists its access controllers and browses
 * their web pages. The constructor builds the form first, then looks up the device and the service
 * proxy, and finally loads the list and the settings into the widgets. Commands go through run,
 * which needs the proxy, and their responses are read only after it returns true. Applying
 * settings opens the host's page at once and re-reads the list by timer, while a changed
 * controller address re-reads it directly.
 */
#include "client/plugins/doorcontrol/doorcontrolview.h"

#include "client/widgets/objectpage.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/browserengine.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "messages/door_messages/doormessages.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// The message for commands that have no wording of their own; changeAddress passes its own text
// instead.
const QString kDefault = QStringLiteral("DEFAULT_MESSAGE");

// The static lives inside the function, so it is constructed at first use. It starts empty, which
// createBrowser takes as the wish for the default browser.
QDoorControlView::BrowserFactory &browserFactory()
{
    static QDoorControlView::BrowserFactory factory;
    return factory;
}

} // namespace

// Affects pages created afterwards; an open page keeps the browser it has. Passing the returned
// factory back restores the earlier state, and an empty one restores the default.
QDoorControlView::BrowserFactory QDoorControlView::setBrowserFactory(BrowserFactory factory)
{
    BrowserFactory previous = std::move(browserFactory());
    browserFactory() = std::move(factory);
    return previous;
}

QDoorControlView::QDoorControlView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // Starting a running timer begins its interval again, so several applies within 3000 ms lead
    // to one re-read, counted from the last of them.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(3000);
    connect(&m_refresh, &QTimer::timeout, this, &QDoorControlView::getAccessControllersList);
    // Comes before the early return below, so the page has its widgets even without a service, and
    // before the loading, which writes into them.
    buildForm();
    // The page keeps no settings of its own.
    delete localSettings;
    delete globalSettings;
    IfApp *app = &services.app();
    // The owner is the part after the last "..": for "a..b" the position is 1 and the device name
    // is "b". For "a.." nothing follows, so no device is looked up and the door names stay empty.
    const int owner = name.lastIndexOf(QLatin1String(".."));
    if (app->deviceManager() && owner >= 0 && owner + 2 < name.size())
        app->deviceManager()->device(name.mid(owner + 2), m_device.slot());
    m_proxy = qObjectProxy(services.app(), qViewObjectPath(name));
    // The form stays visible without a proxy, but its methods return early and m_browser stays
    // null.
    if (!m_proxy)
        return;
    m_browser = createBrowser();
    if (m_browser) {
        m_browser->setObjectName(QStringLiteral("WebBrowser"));
        connect(m_browser, &QBrowserEngine::commandStateChange, this,
            &QDoorControlView::onWebBrowserCommandStateChange);
        QWidget *page = m_browser->widget();
        page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        // The form row has index 0 and the tool buttons index 1, so index 2 puts the page below
        // both. Its stretch of 6 against the form row's 1 gives it most of the height.
        m_layout->insertWidget(2, page, 6);
    }
    // Needs m_device from above, which turns door numbers into names.
    getAccessControllersList();
    loadConfig();
}

QDoorControlView::~QDoorControlView()
{
    m_refresh.stop();
}

// The widgets belong to their Qt parents; the members set here are plain pointers for later access
// and are not deleted by this class.
void QDoorControlView::buildForm()
{
    setObjectName(QStringLiteral("QDoorControlView"));
    setWindowTitle(tr("Door Control"));
    resize(1249, 316);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));

    auto *top = new QHBoxLayout();
    top->setObjectName(QStringLiteral("topLayout"));
    auto *address = new QGroupBox(tr("ONVIF Profile C service configuration"), this);
    address->setObjectName(QStringLiteral("addressBar"));
    address->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *form = new QFormLayout(address);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_hostLineEdit = new QLineEdit(address);
    m_hostLineEdit->setObjectName(QStringLiteral("hostLineEdit"));
    form->addRow(tr("Host:"), m_hostLineEdit);
    m_portSpinBox = new QSpinBox(address);
    m_portSpinBox->setObjectName(QStringLiteral("portSpinBox"));
    // The range also bounds what loadConfig shows: a port of 0 from the server would appear as 1,
    // and applying would then send 1.
    m_portSpinBox->setRange(1, 65535);
    m_portSpinBox->setValue(80);
    form->addRow(tr("Port:"), m_portSpinBox);
    m_usernameLineEdit = new QLineEdit(address);
    m_usernameLineEdit->setObjectName(QStringLiteral("usernameLineEdit"));
    form->addRow(tr("Username:"), m_usernameLineEdit);
    m_passwordLineEdit = new QLineEdit(address);
    m_passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), m_passwordLineEdit);
    auto *apply = new QPushButton(tr("Apply changes"), address);
    apply->setObjectName(QStringLiteral("applyButton"));
    form->addRow(apply);
    top->addWidget(address);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("controllersTreeWidget"));
    m_tree->setFrameShape(QFrame::NoFrame);
    // Without this policy the tree does not emit customContextMenuRequested and
    // controllerContextMenu would not run.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The column order is relied on elsewhere: changeAddress reads the token from column 0 and the
    // address from column 1, and a double click opens the text of column 1.
    m_tree->setHeaderLabels({tr("Controller name"), tr("IP address"), tr("Doors")});
    m_tree->setRootIsDecorated(false);
    top->addWidget(m_tree, 1);
    m_layout->addLayout(top, 1);

    auto *tools = new QHBoxLayout();
    auto tool = [this, tools](const char *name, const QString &text, const char *icon) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setToolTip(text);
        button->setIcon(QIcon(QString::fromLatin1(icon)));
        tools->addWidget(button);
        return button;
    };
    // These two are kept as members because the browser's state signal enables and disables them;
    // the next two are needed only for their connections.
    m_backButton = tool("backButton", tr("Back"), ":/icons/back.png");
    m_forwardButton = tool("forwardButton", tr("Forward"), ":/icons/forward.png");
    QToolButton *reload = tool("reloadlButton", tr("Reload"), ":/icons/browser_refresh.png");
    QToolButton *stop = tool("stopButton", tr("Stop"), ":/icons/browser_stop.png");
    tools->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_layout->addLayout(tools);

    connect(apply, &QPushButton::clicked, this, &QDoorControlView::applyChanges);
    connect(m_backButton, &QToolButton::clicked, this, &QDoorControlView::back);
    connect(m_forwardButton, &QToolButton::clicked, this, &QDoorControlView::forward);
    connect(reload, &QToolButton::clicked, this, &QDoorControlView::reload);
    connect(stop, &QToolButton::clicked, this, &QDoorControlView::stop);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
        &QDoorControlView::onControllerDoubleClicked);
    connect(m_tree, &QWidget::customContextMenuRequested, this,
        &QDoorControlView::controllerContextMenu);
}

// An installed factory decides alone, before the command line option or the user id is looked at.
// Otherwise both go into webViewSandbox, and its answer selects the web engine or, when refused, a
// text browser with an explanation.
QBrowserEngine *QDoorControlView::createBrowser()
{
    if (browserFactory())
        return browserFactory()(this);
    CmdLineInterface *options = &m_services.cmdLine();
    const bool noSandbox = options->value(QStringLiteral("browser.noSandbox"), false).toBool();
    switch (webViewSandbox(::geteuid() == 0, noSandbox)) {
    case QWebViewSandbox::Refused:
        return createTextBrowser(this, webViewRootText());
    case QWebViewSandbox::Unsandboxed:
        // Read by Qt WebEngine when its first page starts its processes.
        if (qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        break;
    case QWebViewSandbox::Sandboxed:
        break;
    }
    return createWebEngineBrowser(this);
}

// Hands the command to the service first and then lets the dialog run it with this page as parent.
// A missing proxy or command gives false without a message, so a caller that wants one must show
// it itself.
bool QDoorControlView::run(IfCmd *command, const QString &message)
{
    if (!m_proxy || !command)
        return false;
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, &m_services.appLog(), message);
}

void QDoorControlView::loadConfig()
{
    QIfHolder<IfDoorControlGetConfig> command
        = qCreateCommand<IfDoorControlGetConfig>(m_services.app());
    if (!command || !run(command.get(), kDefault))
        return;
    // The response belongs to the command, so this reference is valid only as long as the holder
    // above lives. If the command failed, the fields keep their earlier content.
    const QDoorControlGetConfigRes &config = *qCmdResponse<QDoorControlGetConfig>(command.get());
    m_hostLineEdit->setText(config.host);
    m_portSpinBox->setValue(config.port);
    m_usernameLineEdit->setText(config.username);
    m_passwordLineEdit->setText(config.password);
    openPage(config.host);
}

void QDoorControlView::openPage(const QString &host)
{
    if (!m_browser)
        return;
    // The controller's web page: its host only, never the service port.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // In decoded mode a percent sign in the host stands for itself and is not read as the start of
    // an escape.
    url.setHost(host, QUrl::DecodedMode);
    m_browser->navigate(url.toString());
}

void QDoorControlView::applyChanges()
{
    if (!m_proxy)
        return;
    QIfHolder<IfDoorControlSetConfig> command
        = qCreateCommand<IfDoorControlSetConfig>(m_services.app());
    if (!command)
        return;
    QDoorControlSetConfigReq &request = *qCmdRequest<QDoorControlSetConfig>(command.get());
    request.host = m_hostLineEdit->text();
    request.port = m_portSpinBox->value();
    request.username = m_usernameLineEdit->text();
    request.password = m_passwordLineEdit->text();
    if (!run(command.get(), kDefault))
        return;
    // Reached only after success, so a rejected change leaves both the shown page and the timer
    // alone. The request is still readable here because the command holder is alive.
    openPage(request.host);
    m_refresh.start();
}

void QDoorControlView::getAccessControllersList()
{
    if (!m_proxy)
        return;
    QIfHolder<IfDoorGetAccessControllers> command
        = qCreateCommand<IfDoorGetAccessControllers>(m_services.app());
    if (!command || !run(command.get(), kDefault))
        return;
    // Cleared only once a new list has arrived, so a failed read leaves the old rows in place.
    // This deletes the items, so no pointer to one may be used after a re-read.
    m_tree->clear();
    for (const QDoorAccessControllerInfo &controller :
        qCmdResponse<QDoorGetAccessControllers>(command.get())->controllers) {
        QStringList names;
        // Without a device each door still adds an empty name: two doors then give "; ", not an
        // empty text.
        for (qint32 door : controller.doors)
            names << (m_device ? m_device->channelName(QStringLiteral("door"), door) : QString());
        auto *item = new QTreeWidgetItem(
            m_tree, {controller.token, controller.address, names.join(QStringLiteral("; "))});
        // Only the address cell turns red; the row stays in the list so that its address can be
        // changed from the context menu.
        if (!controller.isAddressValid)
            item->setForeground(1, QBrush(Qt::red));
    }
    // The 10 extra pixels leave a gap between columns: contents 80 wide give a column of 90.
    for (int column = 0; column < m_tree->columnCount(); ++column) {
        m_tree->resizeColumnToContents(column);
        m_tree->setColumnWidth(column, m_tree->columnWidth(column) + 10);
    }
}

void QDoorControlView::back()
{
    // The browser is null when the page has no service, so this and the next three slots then do
    // nothing.
    if (m_browser)
        m_browser->goBack();
}

void QDoorControlView::forward()
{
    if (m_browser)
        m_browser->goForward();
}

void QDoorControlView::reload()
{
    if (m_browser)
        m_browser->refresh();
}

void QDoorControlView::stop()
{
    if (m_browser)
        m_browser->stop();
}

void QDoorControlView::onControllerDoubleClicked(QTreeWidgetItem *item, int)
{
    // Column 1 holds the controller's own address, which can differ from the service host in the
    // form.
    if (item)
        openPage(item->text(1));
}

void QDoorControlView::controllerContextMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_tree->itemAt(pos);
    if (!item)
        return;
    QMenu menu(this);
    QAction *change = menu.addAction(tr("Change IP address..."));
    change->setObjectName(QStringLiteral("changeAddressAction"));
    // The position is relative to the tree's viewport, not to the tree with its header, hence the
    // mapping through the viewport. A menu closed without a choice does not match the action, and
    // nothing happens.
    if (QPopupRunner::execMenu(&menu, m_tree->viewport()->mapToGlobal(pos)) == change)
        changeAddress(item);
}

void QDoorControlView::changeAddress(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Both texts are copied before the prompt opens, because a timed re-read of the list meanwhile
    // would delete the item.
    const QString token = item->text(0);
    const QString current = item->text(1);
    bool ok = false;
    const QString address = QPrompt::getText(
        this, tr("Change IP address"), tr("Address"), QLineEdit::Normal, current, &ok);
    if (!ok)
        return;
    // Cancelling ends silently above, whereas confirming an empty text is reported. An unchanged
    // address passes both checks but sends no command.
    if (address.isEmpty()) {
        QPrompt::critical(this, tr("Error!"), tr("Cannot add emppty address!"));
        return;
    }
    if (address == current)
        return;
    QIfHolder<IfDoorSetAccessControllerAddress> command
        = qCreateCommand<IfDoorSetAccessControllerAddress>(m_services.app());
    // The proxy is tested here although run does it too, because run would return false without
    // telling the user.
    if (!command || !m_proxy) {
        QPrompt::critical(this, tr("Error!"), tr("Unable to add address!"));
        return;
    }
    QDoorSetACAddressReq &request = *qCmdRequest<QDoorSetAccessControllerAddress>(command.get());
    request.token = token;
    request.ipAddress = address;
    // The list is read again rather than the row edited, so the tree shows the address and its
    // validity as the server reports them.
    if (run(command.get(), tr("Unable to add address!")))
        getAccessControllersList();
}

// Sent by the browser as its history changes. Other command numbers are ignored, so reload and
// stop stay enabled.
void QDoorControlView::onWebBrowserCommandStateChange(int command, bool enabled)
{
    if (command == QBrowserEngine::CommandForward)
        m_forwardButton->setEnabled(enabled);
    else if (command == QBrowserEngine::CommandBack)
        m_backButton->setEnabled(enabled);
}
