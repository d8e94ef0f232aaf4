#pragma once

// The scheduler actions that act on the console itself: show a layout in a
// window, show a message in the message center, make an audio channel the
// current one, play a sound file. Only the console's shell registers them
// (the catalogue's rows "SchedulerLayoutAction", "SchedulerMessageAction",
// "SchedulerAudioAction" and "SchedulerPlaySoundAction"), so they appear in
// tasks of the console's own scheduler only.
//
// Parameters: strings in the item's settings group, read at construction
// (default ""): "monitor" and "layout", "message" and "action", "audio",
// "mediaSource". A Set command stores them there at once (and syncs the
// file); Set and Get always complete with success.
//
// Threads: trigger runs on the thread that delivers the task's event,
// handleCommand and text on the thread that serves the scheduler object, and
// the delivery on the shell's GUI thread: trigger only notifies the action's
// own notifier, and a callback queued on the shell's GUI task scheduler
// (direct on the notifying thread when the shell has none) does the work.
// Every call into a shell service happens in that delivery. The parameters
// are guarded by the action's mutex; a delivery works on a copy.
//
// Ownership: the task owns the action and deletes it through deleteThis; the
// action holds one reference to its settings group. Destruction first ends
// the callback, so a delivery posted but not yet run does nothing.

#include "core/corecallback.h"
#include "core/ifsettings.h"
#include "core/notify.h"
#include "scheduler/ifscheduleritem.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <functional>

class QKiv;
struct IfSchedulerTask;
struct IfTaskScheduler;

// What the four share: the shell, the settings group, the item id, the
// notifier with its callback and the string parameters under a mutex.
class QSchedulerGuiAction : public IfSchedulerAction
{
public:
    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    void start() override { }
    void stop() override { }

    // A copy of one parameter, and of all of them taken at once.
    QString parameter(const QString &key) const;
    QHash<QString, QString> parameters() const;

protected:
    // Reads the keys from the settings group.
    QSchedulerGuiAction(
        QKiv *shell, IfSettings *settings, const QString &itemId, const QStringList &keys);
    ~QSchedulerGuiAction() override;

    // Subscribes the delivery to the action's own notifier: queued on the
    // shell's GUI thread, direct without one. Once, in the constructor.
    template <class Action, class Method> void bindDelivery(Action *action, Method method)
    {
        m_callbacks.connect(&m_notify, action, method);
    }
    // Ends the subscription; every final action calls it first in its
    // destructor, before its parts go.
    void endDelivery() { m_callbacks.clear(); }

    // Stores the parameters (under the mutex, then in the settings group,
    // which is synced) and completes the command with success.
    void store(IfCmdBase *command, const QHash<QString, QString> &values);

    QKiv *const m_shell;
    QNotify m_notify;

private:
    QIfHolder<IfSettings> m_settings;
    const QString m_id;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_values;
    QCoreCallback m_callbacks;
};

// Shows its layout ("layout", a view name of the layouts document) in the
// window named "monitor" (the window state of that name, created on first
// use; an empty name is passed on as it is). Nothing without a layout.
//
// The text names the layout's display text, read from a copy of the layout
// texts that the scheduler module keeps for the shell (the grid layout
// manager itself is GUI-thread only); an unknown layout leaves it empty.
class QSchedulerShowLayoutAction final : public QSchedulerGuiAction
{
public:
    QSchedulerShowLayoutAction(QKiv *shell, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerShowLayoutAction() override;

    QString text() override;
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    void handleCommand(IfCmdBase *command) override;

    // The delivery, GUI thread.
    void showLayout();
};

// Puts its message into the message center with the variables of the firing
// substituted, offering the action of the action manager it names. Each run
// carries its own copy of the variables to the GUI thread, delivered once
// and in order. The message center renders its entries as rich text, so the
// values are HTML-escaped before they go into the message: event texts come
// from outside (recorders, event names), the administrator's own text keeps
// its markup. The action name is substituted as it is (it is only looked up;
// the center makes only actions of kinds the action manager registers).
class QSchedulerShowMessageAction final : public QSchedulerGuiAction
{
public:
    QSchedulerShowMessageAction(QKiv *shell, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerShowMessageAction() override;

    QString text() override;
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    void handleCommand(IfCmdBase *command) override;

    // The delivery, GUI thread: the parameter is the run's status object.
    void showMessage(IfUnknownObject *parameter, int code);

    // The message and the action name of a run with these values.
    static QString messageText(const QString &message, const QSchedulerValues &values);
    static QString actionName(const QString &action, const QSchedulerValues &values);
};

// Makes its audio channel ("audio", an object path) the shell's current
// audio channel, which the audio player follows. The text names the
// channel; a path that names no audio channel reads as not configured, and
// a run still sets it.
class QSchedulerAudioAction final : public QSchedulerGuiAction
{
public:
    QSchedulerAudioAction(QKiv *shell, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerAudioAction() override;

    QString text() override;
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    // Get also lists the audio channels of the device manager ("channels").
    void handleCommand(IfCmdBase *command) override;

    // The delivery, GUI thread.
    void selectAudioChannel();
};

// Plays its sound file ("mediaSource") through the sound player; a file
// that cannot be played plays nothing.
class QSchedulerPlaySoundAction final : public QSchedulerGuiAction
{
public:
    QSchedulerPlaySoundAction(QKiv *shell, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerPlaySoundAction() override;

    QString text() override;
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    void handleCommand(IfCmdBase *command) override;

    // The delivery, GUI thread.
    void playSound();
};

// How the play-sound action plays a file: QSound::play by default (Qt
// Multimedia, asynchronous). GUI thread only.
using QSchedulerSoundPlayer = std::function<void(const QString &path)>;
// Puts a player in place (an empty one restores QSound) and returns the one
// it replaces.
QSchedulerSoundPlayer setSchedulerSoundPlayer(QSchedulerSoundPlayer player);
void playSchedulerSound(const QString &path);

// The layout texts of one shell as the show-layout actions read them off the
// GUI thread: a copy of the "object" to "text" pairs of the grid layout
// manager's layouts document, kept under a mutex and taken anew on the GUI
// thread when asked (each show-layout action asks at its construction) and
// whenever the manager reports a changed layout. The scheduler module makes
// one per shell for the shell's life.
namespace QSchedulerLayoutTexts {
// GUI thread: starts keeping the shell's texts; stop forgets them.
void start(QKiv &shell);
void stop(QKiv &shell);
// Any thread: the text of the layout, empty when unknown or not kept.
QString text(QKiv *shell, const QString &layout);
// Any thread: has the copy taken anew on the GUI thread.
void refreshLater(QKiv *shell);
} // namespace QSchedulerLayoutTexts
