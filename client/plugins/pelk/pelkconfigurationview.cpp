/*
 * Lists the video servers of a connection manager, one row each, and lets the user add, edit and
 * remove them. Each change is sent to the manager through m_proxy, and the rows follow only after
 * the command has succeeded. m_rows and m_ids are kept in step, and the manager's states are
 * matched to the rows by position. A timer polls those states with one request at a time; its
 * interval depends on the number of rows, so code that adds or removes a row on request stops the
 * timer first and starts it again afterwards.
 */
#include "client/plugins/pelk/pelkconfigurationview.h"

#include "client/plugins/pelk/pelkpage.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/iotype.h"
#include "messages/pelk_messages/pelkmessages.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char kDefaultMessage[] = "DEFAULT_MESSAGE";

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    label->setAutoFillBackground(true);
    label->setStyleSheet(QStringLiteral("color: white; background-color: grey;"));
    return label;
}

// For display only: the text changes through setServer, not by typing. The default,
// QWIDGETSIZE_MAX, is Qt's own "no limit", so such a field shares the free width.
QLineEdit *rowEdit(QWidget *parent, int maximumWidth = QWIDGETSIZE_MAX)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setEnabled(false);
    edit->setMaximumWidth(maximumWidth);
    return edit;
}

// A tool button shows only its icon by default, so the text is given as the tool tip as well.
QToolButton *rowButton(const QString &text, const char *icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(text);
    button->setIcon(QIcon(QLatin1String(icon)));
    return button;
}

} // namespace

// Row.

QServerInfoView::QServerInfoView(QWidget *parent)
    : QWidget(parent)
{
    resize(890, 50);
    setMaximumHeight(50);
    auto *layout = new QHBoxLayout(this);
    m_number = new QLabel(this);
    m_number->setFixedWidth(30);
    m_address = rowEdit(this);
    m_port = rowEdit(this, 70);
    m_login = rowEdit(this, 200);
    m_password = rowEdit(this, 200);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    // Only the display is masked: text() still returns what was set, and password() relies on that
    // to fill the edit dialog.
    m_password->setEchoMode(QLineEdit::Password);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("stateLabel"));
    m_state->setMinimumWidth(60);
    m_state->setWordWrap(true);
    m_state->setMargin(5);
    m_state->setIndent(20);
    // The state text is the manager's: never markup.
    m_state->setTextFormat(Qt::PlainText);
    m_edit = rowButton(tr("Edit server"), ":/icons/edit.png", this);
    m_remove = rowButton(tr("Remove server"), ":/icons/delete.png", this);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    for (QWidget *widget : std::initializer_list<QWidget *> {
             m_number, m_address, m_port, m_login, m_password, m_state, m_edit, m_remove})
        layout->addWidget(widget);
    // The row changes nothing itself. Both clicks are passed on as signals that carry the server's
    // id.
    connect(m_edit, &QToolButton::clicked, this, &QServerInfoView::editServer);
    connect(m_remove, &QToolButton::clicked, this, &QServerInfoView::removeServer);
}

void QServerInfoView::setNumber(int number)
{
    m_number->setText(QString::number(number));
}

QString QServerInfoView::number() const
{
    return m_number->text();
}

// The line edits are the row's only store of these values; the getters below read them back, the
// port by way of its text.
void QServerInfoView::setServer(
    const QString &address, int port, const QString &login, const QString &password)
{
    m_address->setText(address);
    m_port->setText(QString::number(port));
    m_login->setText(login);
    m_password->setText(password);
}

QString QServerInfoView::address() const
{
    return m_address->text();
}

int QServerInfoView::port() const
{
    return m_port->text().toInt();
}

QString QServerInfoView::login() const
{
    return m_login->text();
}

QString QServerInfoView::password() const
{
    return m_password->text();
}

void QServerInfoView::setState(const QString &state)
{
    // An unchanged text would still lay the whole list out again.
    if (m_state->text() != state)
        m_state->setText(state);
}

QString QServerInfoView::state() const
{
    return m_state->text();
}

void QServerInfoView::editServer()
{
    emit editRequested(m_serverId);
}

// Sends the id and not the row number, since the numbers shift when a row above is removed.
void QServerInfoView::removeServer()
{
    emit removeRequested(m_serverId);
}

// Dialog.

QSetServerDialog::QSetServerDialog(QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("addressLineEdit"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("portSpinBox"));
    // The range comes first: a spin box starts with a maximum of 99, which would cut 9000 down to
    // 99.
    m_port->setRange(0, 99999);
    m_port->setValue(9000);
    m_login = new QLineEdit(this);
    m_login->setObjectName(QStringLiteral("loginLineEdit"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordLineEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    m_id = new QSpinBox(this);
    m_id->setObjectName(QStringLiteral("idSpinBox"));
    m_id->setRange(0, 999);
    // The text is shown in place of the minimum, here 0. chosenId turns that 0 into an empty id.
    m_id->setSpecialValueText(tr("Next available"));
    form->addRow(tr("Address"), m_address);
    form->addRow(tr("Port"), m_port);
    form->addRow(tr("Login"), m_login);
    form->addRow(tr("Password"), m_password);
    form->addRow(tr("ID"), m_id);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problemLabel"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problem->hide();
    layout->addWidget(m_problem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // accept is virtual in QDialog, so the OK button reaches the check in QSetServerDialog::accept
    // although the base class is named here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// isHidden tells whether the label itself was hidden, whether or not the dialog is on the screen.
// isVisible would be false for as long as the dialog is not shown.
QString QSetServerDialog::problem() const
{
    return m_problem->isHidden() ? QString() : m_problem->text();
}

// Keeps the dialog open while the address is empty or only blanks, and puts the cursor there. A
// message from an earlier try is cleared before the dialog closes.
void QSetServerDialog::accept()
{
    if (m_address->text().trimmed().isEmpty()) {
        m_problem->setText(tr("Enter the video server's address."));
        m_problem->show();
        m_address->setFocus();
        return;
    }
    m_problem->clear();
    m_problem->hide();
    QDialog::accept();
}

// Pads the number to three digits: 7 becomes "pelk.007" and 123 becomes "pelk.123". For 0 the id
// is empty, and addServer takes the id from the manager's response.
QString QSetServerDialog::chosenId() const
{
    if (m_id->value() == 0)
        return QString();
    return QStringLiteral("pelk.%1").arg(m_id->value(), 3, 10, QLatin1Char('0'));
}

// View.

QPelkConfigurationView::QPelkConfigurationView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // 1. The form.
    setMinimumWidth(620);
    auto *layout = new QVBoxLayout(this);
    m_add = new QPushButton(QIcon(QStringLiteral(":/icons/add.png")), tr("Add server"), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    layout->addWidget(m_add, 0, Qt::AlignLeft);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    m_serverInfoLayout = new QVBoxLayout;
    m_serverInfoLayout->setObjectName(QStringLiteral("serverInfoLayout"));
    contentLayout->addLayout(m_serverInfoLayout);
    contentLayout->addStretch(1);
    scroll->setWidget(content);

    // The heading is built like a row: the widths 30, 70, 200 and 60 repeat those in
    // QServerInfoView, and two disabled blank buttons take the place of Edit and Remove. Change
    // the widths in both places, or the columns no longer line up.
    auto *caption = new QWidget(content);
    auto *captionLayout = new QHBoxLayout(caption);
    QLabel *numbers = captionLabel(QString(), caption);
    numbers->setFixedWidth(30);
    captionLayout->addWidget(numbers);
    captionLayout->addWidget(captionLabel(tr("Server address"), caption));
    QLabel *port = captionLabel(tr("Port"), caption);
    port->setMaximumWidth(70);
    captionLayout->addWidget(port);
    QLabel *login = captionLabel(tr("Login"), caption);
    login->setMaximumWidth(200);
    captionLayout->addWidget(login);
    QLabel *password = captionLabel(tr("Password"), caption);
    password->setMaximumWidth(200);
    captionLayout->addWidget(password);
    QLabel *state = captionLabel(tr("State"), caption);
    state->setMinimumWidth(60);
    captionLayout->addWidget(state);
    for (int i = 0; i < 2; ++i) {
        auto *blank = new QToolButton(caption);
        blank->setIcon(QIcon(QStringLiteral(":/icons/empty.png")));
        blank->setEnabled(false);
        captionLayout->addWidget(blank);
    }
    // The heading is the first item of the layout the rows are added to, so it stays above them.
    // It is not in m_rows, and layout positions are therefore one higher than row indexes.
    m_serverInfoLayout->addWidget(caption);
    connect(m_add, &QPushButton::clicked, this, &QPelkConfigurationView::addServer);

    // The view keeps no settings.
    delete localSettings;
    delete globalSettings;

    // 2. The connection manager.
    m_proxy = pelkpage::objectOfView<IfObjectProxy>(services, name);

    // 3.
    initView();
}

// Cancels a state request that is still under way before letting go of it, then stops the polling,
// and releases the proxy last.
QPelkConfigurationView::~QPelkConfigurationView()
{
    if (m_pending)
        m_pending->cancel();
    m_pending = {};
    m_timer.stop();
    m_proxy = {};
}

bool QPelkConfigurationView::isStateRequestPending() const
{
    return bool(m_pending);
}

// Holding a proxy is not enough: it must also be attached. The user's actions check this before
// they open a dialog, so nothing is entered that could not be sent.
bool QPelkConfigurationView::isServed() const
{
    return m_proxy && m_proxy->isAttached();
}

// Sends the command and follows it to its end; true means it succeeded. m_proxy must not be null,
// which the callers make sure of.
bool QPelkConfigurationView::run(IfCmd *command)
{
    m_proxy->request(command);
    return QCmdDialog::runCommand(
        command, this, &m_services.appLog(), QString::fromLatin1(kDefaultMessage));
}

// Appends to m_rows and m_ids together, which keeps their indexes equal. The new row gets the next
// number, counted from 1. The timer is left to the caller.
QServerInfoView *QPelkConfigurationView::addRow(const QString &id, const QString &address, int port,
    const QString &login, const QString &password)
{
    auto *row = new QServerInfoView(this);
    row->setNumber(m_rows.size() + 1);
    row->setServerId(id);
    row->setServer(address, port, login, password);
    connect(row, &QServerInfoView::removeRequested, this, &QPelkConfigurationView::removeServer);
    connect(row, &QServerInfoView::editRequested, this, &QPelkConfigurationView::editServer);
    m_serverInfoLayout->addWidget(row);
    m_rows.append(row);
    m_ids.append(id);
    return row;
}

// With no rows the timer stays stopped, which also keeps the division below from dividing by zero.
void QPelkConfigurationView::startStateTimer()
{
    m_timer.stop();
    if (m_rows.isEmpty())
        return;
    // The more rows, the shorter the interval: 1 row gives 1000 ms, 4 rows give 250 ms and 3 rows
    // give 333 ms.
    m_interval = 1000 / m_rows.size();
    m_timer.start(m_interval, this);
}

void QPelkConfigurationView::initView()
{
    if (!m_proxy)
        return;
    IfApp *app = &m_services.app();
    QIfHolder<QPelkGetServerList> command = qIoCreate<QPelkGetServerList>(app->ioManager());
    if (!command || !run(command.get()))
        return;
    // A reference into the command's record, so the command has to live until the loop is done.
    const QPelkGetServerListResponse &list = command->responseRecord();
    // One row per pair that both lists hold.
    const int count = std::min(list.serverIds.size(), list.serverList.size());
    for (int i = 0; i < count; ++i) {
        const QPelkServerInfo &server = list.serverList.at(i);
        addRow(list.serverIds.at(i), server.address, server.port, server.login, server.password);
    }
    if (count > 0)
        startStateTimer();
}

// The timer and the rows are touched only once the manager has stored the server; every earlier
// return leaves the list as it was.
void QPelkConfigurationView::addServer()
{
    if (!isServed())
        return;
    QSetServerDialog dialog(this);
    dialog.setWindowTitle(tr("Add server"));
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    const QString id = dialog.chosenId();
    // Checked before sending, because storeServer with a known id is how editServer changes an
    // existing server.
    if (m_ids.contains(id)) {
        QPrompt::warning(
            this, tr("Warning!"), tr("Server list already contains server with this ID!"));
        return;
    }
    QIfHolder<QPelkSetServer> command = storeServer(id, dialog);
    if (!command)
        return;
    m_timer.stop();
    const QPelkSetServerRequest &request = command->requestRecord();
    // The id comes from the response, since the request's id is empty when the manager is to
    // choose. The other values are those that were sent.
    addRow(command->responseRecord().serverId, request.server.address, request.server.port,
        request.server.login, request.server.password);
    startStateTimer();
}

// Shared by adding and editing. Returns the finished command, so the caller can read both the
// request and the response, or an empty holder if it could not be created or failed.
QIfHolder<QPelkSetServer> QPelkConfigurationView::storeServer(
    const QString &id, QSetServerDialog &dialog)
{
    IfApp *app = &m_services.app();
    QIfHolder<QPelkSetServer> command = qIoCreate<QPelkSetServer>(app->ioManager());
    if (!command)
        return {};
    QPelkSetServerRequest &request = command->requestRecord();
    request.id = id;
    request.server.address = dialog.addressLineEdit()->text();
    request.server.port = dialog.portSpinBox()->value();
    request.server.login = dialog.loginLineEdit()->text();
    request.server.password = dialog.passwordLineEdit()->text();
    if (!run(command.get()))
        return {};
    return command;
}

void QPelkConfigurationView::editServer(const QString &id)
{
    if (!isServed())
        return;
    QSetServerDialog dialog(this);
    dialog.setWindowTitle(tr("Edit server"));
    QServerInfoView *row = nullptr;
    for (QServerInfoView *candidate : qAsConst(m_rows))
        if (candidate->serverId() == id) {
            row = candidate;
            break;
        }
    if (row) {
        // Takes the part after the last dot: "pelk.007" shows 7. A part that is not a number gives
        // 0, which appears as "Next available"; the id itself is not affected, as the spin box is
        // not read back here.
        dialog.idSpinBox()->setValue(id.section(QLatin1Char('.'), -1).toInt());
        dialog.addressLineEdit()->setText(row->address());
        dialog.portSpinBox()->setValue(row->port());
        dialog.loginLineEdit()->setText(row->login());
        dialog.passwordLineEdit()->setText(row->password());
    }
    dialog.idSpinBox()->setReadOnly(true);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    // The row's own id, whatever its form: an id the manager chose in another
    // form would otherwise become empty and add a second server.
    QIfHolder<QPelkSetServer> command = storeServer(id, dialog);
    if (!command || !row)
        return;
    // The row shows what was sent and keeps its number and its id, so the order of m_rows and
    // m_ids does not change and the timer can go on.
    const QPelkSetServerRequest &request = command->requestRecord();
    row->setServer(
        request.server.address, request.server.port, request.server.login, request.server.password);
}

// Asks the user first, then the manager; the row goes only after the manager has removed the
// server.
void QPelkConfigurationView::removeServer(const QString &id)
{
    if (!isServed())
        return;
    if (QPrompt::question(this, tr("Remove server"),
            tr("Are you sure you want to remove this server?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    IfApp *app = &m_services.app();
    QIfHolder<QPelkDelServer> command = qIoCreate<QPelkDelServer>(app->ioManager());
    if (!command)
        return;
    command->requestRecord().serverId = id;
    if (!run(command.get()))
        return;
    m_timer.stop();
    removeServerView(id);
    startStateTimer();
}

// Takes the server out of both lists. An id that has no row leaves the rows alone.
void QPelkConfigurationView::removeServerView(const QString &id)
{
    int found = -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i)->serverId() == id) {
            found = i;
            break;
        }
    if (found >= 0) {
        // Done before takeAt: the row at index i has the number i + 1 and moves up by one, so it
        // gets i. When the second of four rows goes, those at the indexes 2 and 3 get the numbers
        // 2 and 3.
        for (int i = found + 1; i < m_rows.size(); ++i)
            m_rows.at(i)->setNumber(i);
        QServerInfoView *row = m_rows.takeAt(found);
        m_serverInfoLayout->removeWidget(row);
        row->hide();
        // The call comes from the row's own button click, whose handler is still running, so the
        // row must not be deleted at once. It is hidden now and deleted when control returns to
        // the event loop.
        row->deleteLater();
    }
    m_ids.removeOne(id);
}

// Each tick first collects a finished reply and then, if nothing is under way, sends the next
// request. Ticks of other timers go to the base class.
void QPelkConfigurationView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (m_pending && m_pending->isFinished()) {
        // After a failed request the rows keep the states they show. The request is dropped either
        // way, so the polling goes on.
        if (m_pending->isSucceeded()) {
            const QStringList &states = m_pending->responseRecord().serverStates;
            // The two lists may differ in length; only the positions that both have are used.
            const int count = std::min(m_rows.size(), states.size());
            for (int i = 0; i < count; ++i)
                m_rows.at(i)->setState(states.at(i));
        }
        m_pending = {};
    }
    // One request at a time, so a slow manager does not collect a queue of them. With 4 rows and a
    // reply that takes 600 ms, the ticks at 250 and 500 ms do nothing, and the one at 750 ms reads
    // the reply and sends the next request.
    if (m_pending || !m_proxy || m_rows.isEmpty())
        return;
    IfApp *app = &m_services.app();
    m_pending = qIoCreate<QPelkGetServerStates>(app->ioManager());
    if (m_pending)
        m_proxy->request(m_pending.get());
}
