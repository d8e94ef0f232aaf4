/*
 * Ties one shell action to one door object: the constructor looks the door up by name, builds the
 * mode menu and subscribes to the door's notifications, after which the update methods redraw text
 * and icon from the door's current state. An alarm takes over the icon with a timer, and
 * updateIcon holds back until the alarm ends. Choosing a menu entry just sends a command; the icon
 * changes when the door reports its new mode.
 */
#include "client/plugins/doorcontrol/dooraction.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "media/eventtexts.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"

#include <QActionGroup>
#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <QTimerEvent>

QDoorAction::QDoorAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_services(services)
{
    setObjectName(name);
    bool ok = false;
    const int number = name.section(QStringLiteral(".."), -1).toInt(&ok);
    // The number is what follows the last "..", so a name ending in "..12" gives 12. If that part
    // is no integer the number is -1, no door is looked up and the action has no menu.
    m_number = ok ? number : -1;
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    IconManagerInterface *icons = &services.icons();
    m_openIcon = icons->icon(QStringLiteral("door"), IconActive);
    m_closedIcon = icons->icon(QStringLiteral("door"));
    IfApp *app = &services.app();
    if (app->objectManager() && m_number >= 0)
        m_door = app->objectManager()->object<IfDoor>(name);
    if (m_door) {
        m_menu = new QMenu;
        m_modes = new QActionGroup(m_menu);
        m_header = m_menu->addAction(m_door->name());
        QFont bold = m_header->font();
        bold.setWeight(75);
        bold.setPointSize(bold.pointSize() + 1);
        m_header->setFont(bold);
        m_menu->addSeparator();
        // The data holds the mode to send, and membership of m_modes is what tells a mode entry
        // from the header later on.
        auto entry = [this](const QString &text, int mode) {
            QAction *action = m_menu->addAction(text);
            action->setData(mode);
            m_modes->addAction(action);
        };
        entry(tr("Set locked"), 1);
        entry(tr("Double lock"), 7);
        entry(tr("Block"), 4);
        entry(tr("Lock down"), 5);
        m_menu->addSeparator();
        entry(tr("Access"), 3);
        entry(tr("Set unlocked"), 2);
        entry(tr("Lock open"), 6);
        connect(m_menu, &QMenu::aboutToShow, this, &QDoorAction::aboutToShowMenu);
        connect(m_menu, &QMenu::triggered, this, &QDoorAction::onMenuTriggered);
        setMenu(m_menu);
        // Subscribed before the first reading below, so that a change in between is not missed.
        m_callbacks->connect(m_door->configNotify(), this, &QDoorAction::updateTexts);
        m_callbacks->connect(m_door->modeNotify(), this, &QDoorAction::updateIcon);
        m_callbacks->connect(m_door->alarmNotify(), this, &QDoorAction::updateAlarm);
        updateTexts();
        updateAlarm();
        if (m_door->alarmState() == kNoAlarm)
            updateIcon();
    }
    connect(this, &QAction::triggered, this, &QDoorAction::onTriggered);
    // Until the first notification or blink step, the door's own icon.
    setIcon(icons->icon(name));
    m_shown = Shown::ObjectIcon;
}

QDoorAction::~QDoorAction()
{
    // Notifications are cut off first, because their slots use the header inside the menu. The
    // menu has no parent and setMenu takes no ownership, so it is deleted here; its entries and
    // the group are its children and go with it.
    m_callbacks.reset();
    delete m_menu;
}

QList<QAction *> QDoorAction::modeEntries() const
{
    return m_modes ? m_modes->actions() : QList<QAction *>();
}

void QDoorAction::show(Shown shown)
{
    m_shown = shown;
    setIcon(shown == Shown::Open ? m_openIcon : m_closedIcon);
}

void QDoorAction::updateTexts()
{
    if (!m_door)
        return;
    const QString name = m_door->name();
    setText(name);
    if (m_header)
        m_header->setText(name);
}

void QDoorAction::updateIcon()
{
    // During an alarm the blinking owns the icon. A mode change in that time is not lost, since
    // updateAlarm calls this method again when the alarm ends.
    if (!m_door || m_door->alarmState() != kNoAlarm)
        return;
    const int mode = m_door->mode();
    show(mode == 2 || mode == 3 || mode == 6 ? Shown::Open : Shown::Closed);
}

void QDoorAction::updateAlarm()
{
    if (!m_door)
        return;
    if (m_door->alarmState() == kNoAlarm) {
        if (m_blinkTimer != -1) {
            killTimer(m_blinkTimer);
            m_blinkTimer = -1;
            m_phase = false;
        }
        updateIcon();
        return;
    }
    // A further notification during the same alarm must not start a second timer or upset the
    // rhythm.
    if (m_blinkTimer != -1)
        return;
    // The phase is true while the open picture shows: open at 0 ms, closed at 500, open again at
    // 1000.
    m_phase = true;
    show(Shown::Open);
    m_blinkTimer = startTimer(kBlinkMs);
}

void QDoorAction::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blinkTimer) {
        QAction::timerEvent(event);
        return;
    }
    show(m_phase ? Shown::Closed : Shown::Open);
    m_phase = !m_phase;
}

void QDoorAction::onTriggered()
{
    // The menu opens from the event loop, once the trigger has been handled. With this action as
    // context, the call is dropped if the action is destroyed first.
    QTimer::singleShot(50, this, &QDoorAction::menuExec);
}

void QDoorAction::menuExec()
{
    if (m_menu)
        QPopupRunner::execMenu(m_menu, QCursor::pos());
}

bool QDoorAction::modeFollows(int current, int next)
{
    if (next == current)
        return false;
    if (current == 5)
        return next == 1;
    if (current == 6)
        return next == 2;
    return current != 4 || next != 3;
}

void QDoorAction::aboutToShowMenu()
{
    if (!m_door)
        return;
    const int current = m_door->mode();
    // The mode may have changed since the last opening, so visibility is worked out anew. In mode
    // 5, for example, just the entry with data 1 can remain, and that one only if the door
    // supports it.
    for (QAction *entry : m_modes->actions()) {
        const int code = entry->data().toInt();
        entry->setVisible(modeFollows(current, code) && m_door->supportsAction(code));
    }
    m_header->setText(QStringLiteral("%1: %2").arg(m_door->name(), doorModeText(current)));
}

void QDoorAction::onMenuTriggered(QAction *entry)
{
    if (!entry || entry == m_header || !m_door || !m_modes->actions().contains(entry))
        return;
    QIfHolder<IfDoorSetMode> command = qCreateCommand<IfDoorSetMode>(m_services.app());
    if (!command)
        return;
    QDoorSetModeReq *request = qCmdRequest<QDoorSetMode>(command.get());
    request->index = m_number;
    request->newMode = entry->data().toInt();
    QIfHolder<IfDoor> door = m_door;
    door->request(command.get());
    QCmdDialog::runCommand(
        command.get(), nullptr, &m_services.appLog(), QStringLiteral("DEFAULT_MESSAGE"));
}
