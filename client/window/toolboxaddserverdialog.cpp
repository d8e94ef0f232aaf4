/*
 * Collects a server's address and login, sends them to the connection manager as a command and
 * stays open until that server can be reached. OK checks the fields and calls sendAddServer, which
 * keeps the answered id in m_serverId. That id links the two halves: the timer runs from
 * construction but does nothing while it is empty, and afterwards looks up the server's object at
 * each tick. The dialog accepts itself once the object is attached; until then the ticks show the
 * state that the manager reports.
 */
#include "client/window/toolboxaddserverdialog.h"

#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/prompt.h"
#include "client/shell/servermanagerinterface.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/iomanager.h"
#include "core/objectpath.h"
#include "framework/cmdwait.h"
#include "messages/pelk_messages/pelkmessages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace QVideoServerCommands {

// Gives one null result for a missing object manager, an unknown object and a proxy that is not
// attached, so callers need a single test before sending a command.
QIfHolder<IfObjectProxy> managerProxy(IfApp &app)
{
    IfObjectManager *objects = app.objectManager();
    if (!objects)
        return {};
    QIfHolder<IfObjectProxy> proxy = objects->object<IfObjectProxy>(
        QString::fromLatin1(QToolboxAddServerDialog::kManagerPath));
    if (!proxy || !proxy->isAttached())
        return {};
    return proxy;
}

// The IO manager creates the message through its base interface, and the query then asks it for
// the command interface. A caller gets null if any of these steps fails.
QIfHolder<IfCmd> create(IfApp &app, const QIfId &id)
{
    IfIoManager *types = app.ioManager();
    QIfHolder<IfMsgBase> created;
    if (!types || !types->createById(id, created.slot()) || !created)
        return {};
    return created.query<IfCmd>();
}

} // namespace QVideoServerCommands

namespace {

QLineEdit *lineEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QLabel *label(const char *name, const QString &text, QWidget *parent)
{
    auto *widget = new QLabel(text, parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

QToolboxAddServerDialog::QToolboxAddServerDialog(const QConsoleServices &services, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
    , m_timer(new QTimer(this))
{
    setWindowFlags(windowFlags() | Qt::Tool | Qt::WindowStaysOnTopHint);
    setObjectName(QStringLiteral("QToolboxAddServerDialog"));
    resize(400, 390);
    setWindowIcon(QIcon(QStringLiteral(":/icons/pelk.png")));
    setWindowTitle(tr("Add remote server"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(25, 25, 25, 10);

    QLabel *banner = label("configLabel_5", tr("Enter remote server data "), this);
    QFont bannerFont = banner->font();
    bannerFont.setPointSize(12);
    banner->setFont(bannerFont);
    banner->setAlignment(Qt::AlignCenter);
    banner->setMargin(10);
    // A child label normally paints no background of its own; without this the dark window colour
    // set below would not appear behind the white text.
    banner->setAutoFillBackground(true);
    QPalette palette = banner->palette();
    palette.setColor(QPalette::Window, QColor(105, 105, 105));
    palette.setColor(QPalette::WindowText, Qt::white);
    banner->setPalette(palette);
    layout->addWidget(banner);
    layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(50);
    grid->setVerticalSpacing(10);
    m_address = lineEdit("address", this);
    m_port = lineEdit("port", this);
    m_port->setText(QStringLiteral("9000"));
    m_login = lineEdit("login", this);
    m_login->setMaxLength(32);
    m_password = lineEdit("password", this);
    m_password->setMaxLength(32);
    // Shows placeholder characters on screen; text() still returns what was typed, which
    // onOkClicked relies on.
    m_password->setEchoMode(QLineEdit::Password);
    grid->addWidget(label("label", tr("Network address :"), this), 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(label("label_2", tr("Port:"), this), 1, 0);
    grid->addWidget(m_port, 1, 1);
    grid->addWidget(label("label_3", tr("Login :"), this), 2, 0);
    grid->addWidget(m_login, 2, 1);
    grid->addWidget(label("label_4", tr("Password :"), this), 3, 0);
    grid->addWidget(m_password, 3, 1);
    layout->addLayout(grid);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_warning = label("warning",
        tr("<p align=\"center\"><b>Warning !: </b>You are adding fixed connection !</p>"
           "<p align=\"center\">If you want to add this DVR to Tolmarc Event Server go to: </p>"
           "<p align=\"center\"><u>Application Settings | Tolmarc System | DVR List</u></p>"),
        this);
    m_warning->setTextFormat(Qt::RichText);
    m_warning->setWordWrap(true);
    m_warning->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_warning);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_info = label("infoMessage",
        tr("<p align=\"center\">To edit existing servers go to: </p>"
           "<p align=\"center\"><u>Application settings | KIV | VideoServers</u></p>"),
        this);
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setWordWrap(true);
    m_info->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_info);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("frame"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // The warning only while the server plug-in has one.
    QString warning;
    if (QObject *manager = services.pluginManager().object(QStringLiteral("ServerManager")))
        if (auto *servers = qobject_cast<ServerManagerInterface *>(manager))
            warning = servers->fixedConnectionWarning();
    // Only whether the plug-in's text is empty matters here: the label keeps its own wording and
    // is hidden when the plug-in is absent or has no warning.
    m_warning->setVisible(!warning.isEmpty());

    connect(m_ok, &QPushButton::clicked, this, &QToolboxAddServerDialog::onOkClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QToolboxAddServerDialog::onCancelClicked);
    m_timer->setObjectName(QStringLiteral("pollTimer"));
    connect(m_timer, &QTimer::timeout, this, &QToolboxAddServerDialog::onTimer);
    // Started before any server is added; onTimer returns at once as long as there is no id.
    m_timer->start(kPollMs);
}

// Both halves of the path must match in full and be non-empty. "object.PelkConnectionManager..kiv"
// passes with the name "object.PelkConnectionManager" and the owner "kiv"; a space or a slash in
// either half fails.
bool QToolboxAddServerDialog::isServerObjectPath(const QString &text)
{
    static const QRegularExpression part(QStringLiteral("^[A-Za-z0-9._]+$"));
    const QObjectPath path(text);
    return path.isValid() && part.match(path.objectName).hasMatch()
        && part.match(path.ownerName).hasMatch();
}

// Sends the form and leaves the dialog open on success, since an accepted request does not yet
// mean a connected server; onTimer closes it later. Bad input keeps the dialog open for
// correction, while a failed request closes it as rejected.
void QToolboxAddServerDialog::onOkClicked()
{
    bool isNumber = false;
    // toInt returns 0 for text that is no number, and a typed 0 is refused as well, so both tests
    // lead to the same message.
    const int port = m_port->text().toInt(&isNumber);
    if (m_address->text().isEmpty() || m_login->text().isEmpty() || m_password->text().isEmpty()
        || !isNumber || port == 0) {
        QPrompt::critical(this, tr("Error"), tr("Incorrect address, port, login or password !"));
        return;
    }
    if (!sendAddServer(m_address->text(), port, m_login->text(), m_password->text())) {
        QPrompt::critical(this, tr("Error"), tr("Adding new server failed !"));
        reject();
        return;
    }
    m_info->setText(tr("Connecting to %1. Please wait ...").arg(m_address->text()));
}

void QToolboxAddServerDialog::onCancelClicked()
{
    reject();
}

// One poll step: finishes the dialog when the server's object is attached, else refreshes the
// status text. With no id or no proxy for it, the step does nothing and the next tick tries again.
void QToolboxAddServerDialog::onTimer()
{
    if (m_serverId.isEmpty())
        return;
    IfObjectManager *objects = m_services.app().objectManager();
    QIfHolder<IfObjectProxy> server
        = objects ? objects->object<IfObjectProxy>(m_serverId) : QIfHolder<IfObjectProxy>();
    if (!server)
        return;
    if (server->isAttached()) {
        m_info->setText(tr("Connected !"));
        // Stopped before accepting, so that no further tick polls or accepts a second time.
        m_timer->stop();
        accept();
        return;
    }
    const QString state = queryServerState(m_serverId);
    // An empty answer means that the query gave nothing, so the previous message stays on screen.
    if (!state.isEmpty())
        m_info->setText(state);
}

// Runs the add command to its end and stores the answered id, returning true only if the id is
// well formed. The header's kId selects the command type, and the request must be filled in before
// it is handed to the manager.
bool QToolboxAddServerDialog::sendAddServer(
    const QString &address, int port, const QString &login, const QString &password)
{
    const QString known = m_serverId;
    // Cleared before anything can fail, so that every false return leaves serverId() empty and the
    // timer has no old id to poll in the meantime. The copy in known still goes out with the
    // request.
    m_serverId.clear();
    IfApp &app = m_services.app();
    QIfHolder<IfObjectProxy> manager = QVideoServerCommands::managerProxy(app);
    QIfHolder<IfCmd> command
        = manager ? QVideoServerCommands::create(app, IfPelkSetServer::kId) : QIfHolder<IfCmd>();
    QPelkSetServerRequest *request = qCmdRequest<QPelkSetServer>(command.get());
    // A missing manager or an unregistered command type arrives here as a null command, so this
    // one test covers both, and the manager can be used below.
    if (!request)
        return false;
    request->id = known;
    request->server.address = address;
    request->server.port = port;
    request->server.login = login;
    request->server.password = password;
    manager->request(command.get());
    // The response is read only after this has reported success.
    if (!QCmdDialog::runCommand(command.get(), this, nullptr, QStringLiteral("DEFAULT_MESSAGE")))
        return false;
    const QString answered = qCmdResponse<QPelkSetServer>(command.get())->serverId;
    // The id is looked up as an object path: only a well-formed path is.
    if (!isServerObjectPath(answered))
        return false;
    m_serverId = answered;
    return true;
}

// Asks the manager for the state of one server and waits for the answer on the GUI thread, which
// is why the wait is limited to kPollMs, the length of one poll period.
QString QToolboxAddServerDialog::queryServerState(const QString &id)
{
    IfApp &app = m_services.app();
    QIfHolder<IfObjectProxy> manager = QVideoServerCommands::managerProxy(app);
    QIfHolder<IfCmd> command = manager
        ? QVideoServerCommands::create(app, IfPelkGetServerState::kId)
        : QIfHolder<IfCmd>();
    QPelkGetServerStateRequest *request = qCmdRequest<QPelkGetServerState>(command.get());
    if (!request)
        return QString();
    request->id = id;
    manager->request(command.get());
    // Two separate conditions: the command must finish in time, and it must also have succeeded,
    // before its response is read.
    if (!waitForCmd(command.get(), app.log(), kPollMs) || !command->isSucceeded())
        return QString();
    return qCmdResponse<QPelkGetServerState>(command.get())->state;
}
