#pragma once

// The shell action of one door (action type "door"; its object name is the
// door's channel path): it carries the door's name, an icon that follows the
// door's mode (open or closed) and blinks while the door is in alarm, and a
// pop-up menu whose entries send "DoorSetMode" to the door object. Without a
// door object it has no menu.
//
// GUI thread only: the door's notifications are queued onto the shell's task
// scheduler.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QAction>
#include <QHash>
#include <QVariant>

#include <memory>

class KivInterface;
class QActionGroup;
class QCoreCallback;
class QMenu;
struct IfDoor;

class QDoorAction : public QAction
{
    Q_OBJECT

public:
    static constexpr int kBlinkMs = 500;
    static constexpr int kNoAlarm = 10;
    // Which of the two door pictures the action shows.
    enum class Shown { ObjectIcon, Open, Closed };

    QDoorAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QDoorAction() override;

    // Whether a door in mode `current` may be set to mode `next`: never to
    // its own mode; from "Locked down" only to "Locked", from "Locked open"
    // only to "Unlocked", from "Blocked" not to "Accessed".
    static bool modeFollows(int current, int next);

    int doorNumber() const { return m_number; }
    // The mode entries in menu order; their data is the mode they set.
    QList<QAction *> modeEntries() const;
    bool isBlinking() const { return m_blinkTimer != -1; }
    Shown shown() const { return m_shown; }

public slots:
    void onTriggered();
    void menuExec();
    void onMenuTriggered(QAction *entry);
    void aboutToShowMenu();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void updateTexts();
    void updateIcon();
    void updateAlarm();
    void show(Shown shown);

    const QConsoleServices m_services;
    int m_number = -1;
    QIfHolder<IfDoor> m_door;
    QMenu *m_menu = nullptr;
    QActionGroup *m_modes = nullptr;
    QAction *m_header = nullptr;
    QIcon m_openIcon;
    QIcon m_closedIcon;
    int m_blinkTimer = -1;
    bool m_phase = false;
    Shown m_shown = Shown::ObjectIcon;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
