/*
 * Shows and changes a command server's settings and, for the network server, its sessions and
 * blockades. The constructor builds the widgets, looks up the served object from the view's name
 * and, if it is attached, fills the page through the three load methods. Requests are created from
 * the io manager and pass through runCommand, which needs m_proxy to be set, so the slots test
 * isServed before they send. The tables are the only store of the lists: the slots read the
 * current row back from the cells, and reload after a successful change.
 */
#include "client/plugins/tolmarc/cmdserverconfigview.h"

#include "client/plugins/tolmarc/blockuserdialog.h"
#include "client/plugins/tolmarc/sectionheader.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "framework/cmdservermessages.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Passed as the message by loadSettings and blockUser, where the other commands bring a text of
// their own.
const QString kStandard = QStringLiteral("DEFAULT_MESSAGE");
// Holds the raw milliseconds of a time cell, whose text only goes down to the second.
constexpr int kTimeRole = Qt::UserRole;

// Builds a table without rows; the load methods set the row count. One selected row at a time lets
// the slots take currentRow as the one record to act on.
QTableWidget *userTable(const char *objectName, const QStringList &columns, QWidget *parent)
{
    auto *table = new QTableWidget(0, columns.size(), parent);
    table->setObjectName(QLatin1String(objectName));
    table->setHorizontalHeaderLabels(columns);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

void setCell(QTableWidget *table, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // The table takes ownership of the item and deletes it when the row is cleared.
    table->setItem(row, column, item);
}

// Keeps the time twice: 1500 ms reads as second 01 in the text, while kTimeRole still gives 1500.
// editBlockade needs the exact value to tell whether the end time was changed.
void setTimeCell(QTableWidget *table, int row, int column, qint64 ms)
{
    auto *item = new QTableWidgetItem(
        QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    item->setData(kTimeRole, ms);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    table->setItem(row, column, item);
}

// A cell without an item reads as an empty string, so callers need no null check.
QString cellText(QTableWidget *table, int row, int column)
{
    QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

QCmdServerConfigView::QCmdServerConfigView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_services(services)
    , m_isNetworkServer(name.contains(QLatin1String("object.network.server")))
{
    // Has to come first: the hiding and the connections below use the widgets it creates.
    setupUi();
    // The view keeps no settings of its own.
    delete localSettings;
    // Both settings objects belong to the view once passed in; deleting a null one does nothing.
    delete globalSettings;
    // A wizard page for "object.network.server" loses its tabs here but keeps the proxy fields, as
    // the next condition looks at the object alone.
    if (name.startsWith(QLatin1String("CmdServerConfigViewWizard")) || !m_isNetworkServer) {
        m_tabs->hide();
        m_userHeader->hide();
    }
    if (!m_isNetworkServer) {
        m_proxyPort->hide();
        m_proxyLabel->hide();
        m_proxyNote->hide();
    }
    connect(m_port, &QLineEdit::textChanged, this, &QCmdServerConfigView::portChanged);
    connect(m_apply, &QPushButton::clicked, this, &QCmdServerConfigView::applyChanges);
    connect(m_disconnect, &QPushButton::clicked, this, &QCmdServerConfigView::blockUser);
    connect(m_add, &QPushButton::clicked, this, &QCmdServerConfigView::addBlockade);
    connect(m_edit, &QPushButton::clicked, this, &QCmdServerConfigView::editBlockade);
    connect(m_remove, &QPushButton::clicked, this, &QCmdServerConfigView::removeBlockade);
    // The port field is still empty, which the validator does not accept, so this disables Apply
    // until a port is loaded or typed.
    portChanged();

    // Takes all that follows the first dot: "CmdServerConfigView.object.network.server" gives
    // "object.network.server". A name without a dot gives an empty path, and m_proxy stays unset.
    const QString path = name.section(QLatin1Char('.'), 1);
    IfApp *app = &services.app();
    IfObjectManager *objects = app->objectManager();
    if (objects && !path.isEmpty())
        m_proxy = objects->object<IfObjectProxy>(path);
    // Without an attached object the page stays up with empty tables, and the slots that send
    // commands return early.
    if (!isServed())
        return;
    loadSettings();
    loadLoggedUsers();
    loadBlockedUsers();
}

QCmdServerConfigView::~QCmdServerConfigView() = default;

// Creates the widgets and lays them out, without connecting or loading anything. The object names
// are how the tests find the fields, buttons and tables, so renaming one breaks them.
void QCmdServerConfigView::setupUi()
{
    setObjectName(QStringLiteral("QCmdServerConfigView"));
    setWindowTitle(tr("Form"));
    auto *layout = new QVBoxLayout(this);
    QLabel *networkHeader = tolmarcSectionHeader(tr("Network settings"), this);
    networkHeader->setObjectName(QStringLiteral("configLabel"));
    layout->addWidget(networkHeader);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("settingsPanel"));
    auto *form = new QFormLayout(panel);
    m_enabled = new QCheckBox(tr("Enabled"), panel);
    m_enabled->setObjectName(QStringLiteral("enabledCheckBox"));
    m_enabled->setChecked(true);
    form->addRow(m_enabled);
    m_port = new QLineEdit(panel);
    m_port->setObjectName(QStringLiteral("portEdit"));
    // The upper limit leaves room for the port after it: 65534 + 1 is 65535, the highest TCP port.
    m_port->setValidator(new QIntValidator(1, 65534, m_port));
    form->addRow(tr("Port:"), m_port);
    m_proxyLabel = new QLabel(tr("Proxy port:"), panel);
    m_proxyLabel->setObjectName(QStringLiteral("proxyLabel"));
    m_proxyPort = new QLineEdit(panel);
    m_proxyPort->setObjectName(QStringLiteral("proxyEdit"));
    // The value is derived from the port field and never sent, so it cannot be edited.
    m_proxyPort->setEnabled(false);
    m_proxyPort->setReadOnly(true);
    form->addRow(m_proxyLabel, m_proxyPort);
    // The command server's settings carry no proxy port: the field shows
    // where the consoles look for the proxy, not where it listens.
    m_proxyNote = new QLabel(tr("Consoles look for the message proxy on the command port plus one. "
                                "A proxy moved elsewhere (option tolmarc.proxyPort of the server) "
                                "is out of their reach: the server's log names its port."),
        panel);
    m_proxyNote->setObjectName(QStringLiteral("proxyNote"));
    m_proxyNote->setWordWrap(true);
    form->addRow(QString(), m_proxyNote);
    m_interface = new QLineEdit(panel);
    m_interface->setObjectName(QStringLiteral("interfaceEdit"));
    form->addRow(tr("Bind to interface:"), m_interface);
    m_apply = new QPushButton(tr("Apply changes"), panel);
    m_apply->setObjectName(QStringLiteral("applyChangesButton"));
    form->addRow(QString(), m_apply);
    auto *panelRow = new QHBoxLayout;
    panelRow->addWidget(panel);
    // The stretch takes the spare width, so the panel stays at the left instead of spreading over
    // the page.
    panelRow->addStretch(1);
    layout->addLayout(panelRow);

    m_userHeader = tolmarcSectionHeader(tr("User management"), this);
    m_userHeader->setObjectName(QStringLiteral("configLabel_3"));
    layout->addWidget(m_userHeader);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    auto *loggedTab = new QWidget(m_tabs);
    auto *loggedLayout = new QVBoxLayout(loggedTab);
    m_logged = userTable(
        "loggedTable", {tr("Login"), tr("Address"), tr("Port"), tr("Login time")}, loggedTab);
    loggedLayout->addWidget(m_logged);
    m_disconnect = new QPushButton(tr("Disconnect user"), loggedTab);
    m_disconnect->setObjectName(QStringLiteral("disconnectButton"));
    auto *loggedButtons = new QHBoxLayout;
    loggedButtons->addStretch(1);
    loggedButtons->addWidget(m_disconnect);
    loggedLayout->addLayout(loggedButtons);
    m_tabs->addTab(loggedTab, tr("Logged users"));

    auto *blockedTab = new QWidget(m_tabs);
    auto *blockedLayout = new QVBoxLayout(blockedTab);
    // The column order matters to the slots: editBlockade and removeBlockade read the login from
    // column 0 and the address from column 1, and editBlockade the end time from column 2.
    m_blocked
        = userTable("blockedTable", {tr("Login"), tr("Address"), tr("Blocked until")}, blockedTab);
    blockedLayout->addWidget(m_blocked);
    m_add = new QPushButton(tr("Add blockade"), blockedTab);
    m_add->setObjectName(QStringLiteral("addBlockadeButton"));
    m_edit = new QPushButton(tr("Edit blockade"), blockedTab);
    m_edit->setObjectName(QStringLiteral("editBlockadeButton"));
    m_remove = new QPushButton(tr("Remove blockade"), blockedTab);
    m_remove->setObjectName(QStringLiteral("removeBlockadeButton"));
    auto *blockedButtons = new QHBoxLayout;
    blockedButtons->addStretch(1);
    blockedButtons->addWidget(m_add);
    blockedButtons->addWidget(m_edit);
    blockedButtons->addWidget(m_remove);
    blockedLayout->addLayout(blockedButtons);
    m_tabs->addTab(blockedTab, tr("Blocked users"));
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs, 1);
    layout->addStretch(0);
}

// Covers both a path that led to no object and an object that is no longer attached.
bool QCmdServerConfigView::isServed() const
{
    return m_proxy && m_proxy->isAttached();
}

// Passes the command to the proxy before QCmdDialog runs it, and returns the dialog runner's
// result. m_proxy is used without a check, so a caller must have seen isServed succeed first.
bool QCmdServerConfigView::runCommand(IfCmd *command, const QString &message)
{
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, &m_services.appLog(), message);
}

// Runs on each change of the port text, whether typed or set by loadSettings, and keeps the proxy
// port and the Apply button in step with it.
void QCmdServerConfigView::portChanged()
{
    refreshProxyPort();
    // A port the server cannot take is never sent.
    m_apply->setEnabled(m_port->hasAcceptableInput());
}

void QCmdServerConfigView::refreshProxyPort()
{
    // A port of 9000 shows 9001. Text that is no number counts as 0.
    m_proxyPort->setText(QString::number(m_port->text().toInt() + 1));
}

// Fills the form from the server's answer. If the command cannot be created or fails, the fields
// keep what they held.
void QCmdServerConfigView::loadSettings()
{
    IfIoManager *registry = m_services.app().ioManager();
    QIfHolder<QNetGetCmdServerInfo> command = qIoCreate<QNetGetCmdServerInfo>(registry);
    if (!command || !runCommand(command.get(), kStandard))
        return;
    // Refers into the command's own record, so it is valid only while the holder above lives.
    const QCmdServerInfo &info = command->responseRecord().info;
    m_port->setText(QString::number(info.port));
    // Setting the port text already runs portChanged, but only if the text differs; this call
    // covers an unchanged one.
    refreshProxyPort();
    m_interface->setText(info.networkInterface);
    m_enabled->setChecked(info.enabled);
}

void QCmdServerConfigView::loadLoggedUsers()
{
    // Emptied before the request, so a failure leaves an empty table rather than users who may be
    // gone.
    m_logged->clearContents();
    m_logged->setRowCount(0);
    IfIoManager *registry = m_services.app().ioManager();
    QIfHolder<QNetGetLoggedUsers> command = qIoCreate<QNetGetLoggedUsers>(registry);
    if (!command || !runCommand(command.get(), tr("Unable to get list of logged users!")))
        return;
    const QList<QNetLoggedUser> &users = command->responseRecord().users;
    // The rows must exist before setItem can place cells in them.
    m_logged->setRowCount(users.size());
    for (int row = 0; row < users.size(); ++row) {
        const QNetLoggedUser &user = users.at(row);
        setCell(m_logged, row, 0, user.login);
        setCell(m_logged, row, 1, user.address);
        setCell(m_logged, row, 2, QString::number(user.port));
        setTimeCell(m_logged, row, 3, user.loginTime);
    }
    m_logged->resizeColumnToContents(3);
}

// Works like loadLoggedUsers. Reloading also drops the current row, so a blockade has to be
// selected again before the next edit or removal.
void QCmdServerConfigView::loadBlockedUsers()
{
    m_blocked->clearContents();
    m_blocked->setRowCount(0);
    IfIoManager *registry = m_services.app().ioManager();
    QIfHolder<QNetGetBlockedUsers> command = qIoCreate<QNetGetBlockedUsers>(registry);
    if (!command || !runCommand(command.get(), tr("Unable to get list of blocked users!")))
        return;
    const QList<QNetBlockedUser> &users = command->responseRecord().users;
    m_blocked->setRowCount(users.size());
    for (int row = 0; row < users.size(); ++row) {
        const QNetBlockedUser &user = users.at(row);
        setCell(m_blocked, row, 0, user.login);
        setCell(m_blocked, row, 1, user.address);
        // Stores the exact end time with the cell, from where editBlockade hands it to the dialog.
        setTimeCell(m_blocked, row, 2, user.blockEndTime);
    }
    m_blocked->resizeColumnToContents(2);
}

// Asks first, then sends port, interface and enabled state in one request. The port is tested
// again because the slot is public and can be called without the button.
void QCmdServerConfigView::applyChanges()
{
    if (!isServed() || !m_port->hasAcceptableInput())
        return;
    // Only a change to the network server also cuts off this console, so only that text warns of
    // it.
    const QString text = m_isNetworkServer
        ? tr("Changing network server configuration will close all active connections INCLUDING "
             "your own. Do you want to proceed?")
        : tr("Changing network server configuration will close all active connections. Do you "
             "want to proceed?");
    if (QPrompt::question(
            this, tr("Network server configuration"), text, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    IfIoManager *registry = m_services.app().ioManager();
    QIfHolder<QNetSetCmdServerInfo> command = qIoCreate<QNetSetCmdServerInfo>(registry);
    if (!command)
        return;
    QCmdServerInfo &info = command->requestRecord().info;
    // The check at the top leaves a number from 1 to 65534 here, so the conversion cannot fail.
    info.port = m_port->text().toInt();
    info.networkInterface = m_interface->text();
    info.enabled = m_enabled->isChecked();
    // The result is not used: after a failure the fields keep what was entered, and the user can
    // try again.
    runCommand(command.get(), tr("Unable to apply changes!"));
}

// One command serves both ways: "remove" decides whether the blockade named by login and address
// is set or lifted. Callers that remove pass 0 as the end time.
bool QCmdServerConfigView::sendBlockade(const QString &login, const QString &address,
    qint64 endTime, bool remove, const QString &message)
{
    IfIoManager *registry = m_services.app().ioManager();
    QIfHolder<QNetBlockUser> command = qIoCreate<QNetBlockUser>(registry);
    if (!command)
        return false;
    QNetBlockUserReq &request = command->requestRecord();
    request.user.login = login;
    request.user.address = address;
    request.user.blockEndTime = endTime;
    request.removeBlockade = remove;
    return runCommand(command.get(), message);
}

// Disconnects the selected user by setting a blockade. Login and address are both given to the
// dialog, so it opens with "Block user connecting from IP address", and the end time 0 makes it
// start at the earliest one allowed.
void QCmdServerConfigView::blockUser()
{
    const int row = m_logged->currentRow();
    if (row < 0 || !isServed())
        return;
    QBlockUserDialog dialog(this, cellText(m_logged, row, 0), cellText(m_logged, row, 1), 0);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    if (!sendBlockade(dialog.login(), dialog.address(), dialog.endTime(), false, kStandard))
        return;
    // Both lists change: the blockade is new, and the session it hits is ended by the server.
    loadLoggedUsers();
    loadBlockedUsers();
}

void QCmdServerConfigView::addBlockade()
{
    if (!isServed())
        return;
    QBlockUserDialog dialog(this, QString(), QString(), 0);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    // The accessors count only the fields of the chosen type. With "Block user", an address typed
    // earlier does not help: a blank login still ends here, and nothing is sent.
    if (dialog.login().isEmpty() && dialog.address().isEmpty())
        return;
    if (!sendBlockade(
            dialog.login(), dialog.address(), dialog.endTime(), false, tr("Unable add blockade!")))
        return;
    // A new blockade may hit someone who is logged in, so the sessions are read again too.
    loadLoggedUsers();
    loadBlockedUsers();
}

// Compares the dialog's answer with the row it was opened on, and from that sends nothing, one
// command or two.
void QCmdServerConfigView::editBlockade()
{
    const int row = m_blocked->currentRow();
    if (row < 0 || !isServed())
        return;
    const QString login = cellText(m_blocked, row, 0);
    const QString address = cellText(m_blocked, row, 1);
    QTableWidgetItem *until = m_blocked->item(row, 2);
    const qint64 endTime = until ? until->data(kTimeRole).toLongLong() : 0;
    QBlockUserDialog dialog(this, login, address, endTime);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    const bool sameTarget = dialog.login() == login && dialog.address() == address;
    if (sameTarget && dialog.endTime() == endTime)
        return;
    // The new blockade first: a failure leaves the old one, never none. The
    // server replaces the end time of an equal login and address.
    if (!sendBlockade(dialog.login(), dialog.address(), dialog.endTime(), false,
            tr("Unable to add blockade !")))
        return;
    // With an equal target the command above has already changed the end time, and a removal would
    // lift that very blockade. The lists are reloaded even if the removal fails, and then show
    // both blockades.
    if (!sameTarget)
        sendBlockade(login, address, 0, true, tr("Unable to remove blockade !"));
    loadLoggedUsers();
    loadBlockedUsers();
}

void QCmdServerConfigView::removeBlockade()
{
    const int row = m_blocked->currentRow();
    if (row < 0 || !isServed())
        return;
    if (!sendBlockade(cellText(m_blocked, row, 0), cellText(m_blocked, row, 1), 0, true,
            tr("Unable remove blockade!")))
        return;
    // Lifting a blockade ends no session, so the logged users are not read again.
    loadBlockedUsers();
}
