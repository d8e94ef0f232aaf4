/*
 * Carries out the scheduler actions that act on the user interface: switch a layout, show a
 * message, select an audio channel, play a sound. An action reads its parameters from its settings
 * group when it is built and keeps them in a map behind a mutex; Set and Get commands write and
 * read that map through handleCommand. trigger does no work itself but sends a notification, and
 * the method named in bindDelivery does the work with the parameters current at that moment.
 * Destructors end the delivery before the object comes apart.
 */
#include "client/scheduler/schedulerguiactions.h"

#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/notifyparamstatus.h"
#include "media/ifchannels.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/scheduleritemsupport.h"
#include "scheduler/schedulervariables.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QMetaObject>
#include <QPointer>
#include <QSound>

using namespace QSchedulerItemSupport;

namespace {

// These names are the keys in the settings group as well as in the map, so renaming one would
// leave values saved under the old name unread.
const QString kMonitor = QStringLiteral("monitor");
const QString kLayout = QStringLiteral("layout");
const QString kMessage = QStringLiteral("message");
const QString kAction = QStringLiteral("action");
const QString kAudio = QStringLiteral("audio");
const QString kMediaSource = QStringLiteral("mediaSource");

// The context is passed by hand, as the class name, and has to match the context in the
// translation files. If no translation is found, translate returns the source text.
QString tr(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared part.

QSchedulerGuiAction::QSchedulerGuiAction(
    QKiv *shell, IfSettings *settings, const QString &itemId, const QStringList &keys)
    : m_shell(shell)
    , m_settings(settings)
    , m_id(itemId)
    , m_callbacks(shell ? shell->guiThread() : nullptr)
{
    // The settings are read here once; later reads use the map, which store() keeps in step.
    // Without a settings object each key starts out empty, which the actions treat as not
    // configured.
    for (const QString &key : keys)
        m_values.insert(key, m_settings ? m_settings->value(key, QString()).toString() : QString());
}

// The derived destructors have already called endDelivery() by now, so it has to bear being called
// twice.
QSchedulerGuiAction::~QSchedulerGuiAction()
{
    endDelivery();
}

bool QSchedulerGuiAction::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerAction>(this, id, out);
}

// Returns a copy made under the lock, and an empty string for an unknown key. Two calls in a row
// can straddle a Set; take parameters() when values belong together.
QString QSchedulerGuiAction::parameter(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_values.value(key);
}

QHash<QString, QString> QSchedulerGuiAction::parameters() const
{
    QMutexLocker locker(&m_mutex);
    return m_values;
}

// Puts the values into the map and the settings group, then marks the command as done. Keys not in
// values keep what they had.
void QSchedulerGuiAction::store(IfCmdBase *command, const QHash<QString, QString> &values)
{
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            m_values.insert(it.key(), it.value());
        // The group is one object for every thread that sets: written under
        // the same lock, so two Sets never interleave their keys.
        if (m_settings) {
            for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                m_settings->setValue(it.key(), it.value());
            // Still under the lock, so readers wait for the write as well. The inner block ends
            // right after it, and the command gets its result with the mutex released.
            m_settings->sync();
        }
    }
    command->setResult(true);
}

// ---------------------------------------------------------------------------
// Show layout.

QSchedulerShowLayoutAction::QSchedulerShowLayoutAction(
    QKiv *shell, IfSchedulerTask *, IfSettings *settings, IfTaskScheduler *, const QString &itemId)
    : QSchedulerGuiAction(shell, settings, itemId, {kMonitor, kLayout})
{
    // Binds the method that a later notify() leads to. Without this, trigger would have nothing to
    // run.
    bindDelivery(this, &QSchedulerShowLayoutAction::showLayout);
    QSchedulerLayoutTexts::refreshLater(shell);
}

// Delivery ends here, not just in the base destructor: by then the derived part is gone, and a
// late delivery would call a method on it.
QSchedulerShowLayoutAction::~QSchedulerShowLayoutAction()
{
    endDelivery();
}

QString QSchedulerShowLayoutAction::text()
{
    // One copy, so that the pair is the one a Set stored.
    const QHash<QString, QString> copy = parameters();
    const QString layout = copy.value(kLayout);
    if (layout.isEmpty())
        return notConfiguredText();
    // The two-argument form of arg fills both places in one pass, so a layout text that itself
    // contains %2 is left as it is.
    return tr("QSchedulerShowLayoutAction", "Show layout: %1 on %2")
        .arg(QSchedulerLayoutTexts::text(m_shell, layout), copy.value(kMonitor));
}

// Nothing is sent along because showLayout() reads the parameters itself; a Set that comes in
// before the delivery therefore still counts.
void QSchedulerShowLayoutAction::trigger(IfSchedulerEvent *, const QSchedulerValues &, bool)
{
    m_notify.notify(nullptr, 0);
}

// commandAs tells the command types apart, and a command of any other type is left without a
// result. store() sets the result for a Set; the Get branch has to do so itself.
void QSchedulerShowLayoutAction::handleCommand(IfCmdBase *command)
{
    if (auto *set = commandAs<QSchedulerSetLayoutAction>(command)) {
        const QSchedulerSetLayoutActionReq &request = set->requestRecord();
        store(command, {{kMonitor, request.monitor}, {kLayout, request.layout}});
    } else if (auto *get = commandAs<QSchedulerGetLayoutAction>(command)) {
        get->responseRecord().monitor = parameter(kMonitor);
        get->responseRecord().layout = parameter(kLayout);
        command->setResult(true);
    }
}

void QSchedulerShowLayoutAction::showLayout()
{
    const QHash<QString, QString> copy = parameters();
    const QString layout = copy.value(kLayout);
    if (layout.isEmpty() || !m_shell)
        return;
    // No state for the stored monitor name means there is nothing to switch, and the action ends
    // without effect.
    if (WindowStateInterface *state = m_shell->windows()->windowState(copy.value(kMonitor)))
        state->setView(layout);
}

// ---------------------------------------------------------------------------
// Show message.

QSchedulerShowMessageAction::QSchedulerShowMessageAction(
    QKiv *shell, IfSchedulerTask *, IfSettings *settings, IfTaskScheduler *, const QString &itemId)
    : QSchedulerGuiAction(shell, settings, itemId, {kMessage, kAction})
{
    bindDelivery(this, &QSchedulerShowMessageAction::showMessage);
}

QSchedulerShowMessageAction::~QSchedulerShowMessageAction()
{
    endDelivery();
}

QString QSchedulerShowMessageAction::text()
{
    if (parameter(kMessage).isEmpty())
        return notConfiguredText();
    return tr("QSchedulerShowMessageAction", "Show message");
}

void QSchedulerShowMessageAction::trigger(IfSchedulerEvent *, const QSchedulerValues &values, bool)
{
    // Unlike the layout, the message needs the values of this very event, so they travel with the
    // notification instead of being looked up on delivery.
    QIfHolder<QNotifyParamStatus> status(new QNotifyParamStatus(0, 0, QString(), values));
    m_notify.notify(status.get(), 0);
}

void QSchedulerShowMessageAction::handleCommand(IfCmdBase *command)
{
    if (auto *set = commandAs<QSchedulerSetMessageAction>(command)) {
        const QSchedulerSetMessageActionReq &request = set->requestRecord();
        store(command, {{kMessage, request.message}, {kAction, request.action}});
    } else if (auto *get = commandAs<QSchedulerGetMessageAction>(command)) {
        get->responseRecord().message = parameter(kMessage);
        get->responseRecord().action = parameter(kAction);
        command->setResult(true);
    }
}

// Escapes the values but not the message: markup typed into the message keeps its effect, while
// text from an event appears literally. A value of R&D goes in as R&amp;D.
QString QSchedulerShowMessageAction::messageText(
    const QString &message, const QSchedulerValues &values)
{
    QSchedulerValues escaped;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        escaped.insert(it.key(), it.value().toString().toHtmlEscaped());
    return substituteVariables(message, escaped);
}

// Here the values go in unescaped, so R&D stays R&D; the HTML escaping is for the message text
// alone.
QString QSchedulerShowMessageAction::actionName(
    const QString &action, const QSchedulerValues &values)
{
    return substituteVariables(action, values);
}

void QSchedulerShowMessageAction::showMessage(IfUnknownObject *parameter, int)
{
    // The argument named parameter hides the member function of that name, so the values are taken
    // from one copy of the map.
    const QHash<QString, QString> copy = parameters();
    QString message = copy.value(kMessage);
    QString action = copy.value(kAction);
    // Either text is enough: an item with an action but no message still goes on to show().
    if ((message.isEmpty() && action.isEmpty()) || !m_shell)
        return;
    auto status = QIfHolder<IfNotifyParamStatus>::adopt(qIfCast<IfNotifyParamStatus>(parameter));
    // If the notification carries no status, both texts are shown as stored, with their variables
    // not replaced.
    if (status) {
        const QSchedulerValues values = status->values();
        message = messageText(message, values);
        action = actionName(action, values);
    }
    m_shell->message()->show(message, action);
}

// ---------------------------------------------------------------------------
// Audio channel.

QSchedulerAudioAction::QSchedulerAudioAction(
    QKiv *shell, IfSchedulerTask *, IfSettings *settings, IfTaskScheduler *, const QString &itemId)
    : QSchedulerGuiAction(shell, settings, itemId, {kAudio})
{
    bindDelivery(this, &QSchedulerAudioAction::selectAudioChannel);
}

QSchedulerAudioAction::~QSchedulerAudioAction()
{
    endDelivery();
}

QString QSchedulerAudioAction::text()
{
    const QString audio = parameter(kAudio);
    // The settings hold the channel's id and the name is looked up each time, so a renamed channel
    // shows its present name. A channel that cannot be found reads as not configured.
    QIfHolder<IfAudioChannel> channel
        = lookUp<IfAudioChannel>(m_shell ? m_shell->app() : nullptr, audio);
    if (!channel)
        return notConfiguredText();
    return tr("QSchedulerAudioAction", "Set audio channel to: %1").arg(channel->name());
}

void QSchedulerAudioAction::trigger(IfSchedulerEvent *, const QSchedulerValues &, bool)
{
    m_notify.notify(nullptr, 0);
}

void QSchedulerAudioAction::handleCommand(IfCmdBase *command)
{
    if (auto *set = commandAs<QSchedulerSetAudioAction>(command)) {
        store(command, {{kAudio, set->requestRecord().audio}});
    } else if (auto *get = commandAs<QSchedulerGetAudioAction>(command)) {
        // kAudio does double duty: it names the kind of channel to list and, in the next
        // statement, the stored parameter. Changing its text would affect both.
        get->responseRecord().channels = channelList(m_shell ? m_shell->app() : nullptr, kAudio);
        get->responseRecord().audio = parameter(kAudio);
        command->setResult(true);
    }
}

// Passes on the stored id without the lookup that text() makes; an empty id or a missing shell
// ends it here.
void QSchedulerAudioAction::selectAudioChannel()
{
    const QString audio = parameter(kAudio);
    if (audio.isEmpty() || !m_shell)
        return;
    m_shell->current()->setAudioChannel(audio);
}

// ---------------------------------------------------------------------------
// Play sound.

QSchedulerPlaySoundAction::QSchedulerPlaySoundAction(
    QKiv *shell, IfSchedulerTask *, IfSettings *settings, IfTaskScheduler *, const QString &itemId)
    : QSchedulerGuiAction(shell, settings, itemId, {kMediaSource})
{
    bindDelivery(this, &QSchedulerPlaySoundAction::playSound);
}

QSchedulerPlaySoundAction::~QSchedulerPlaySoundAction()
{
    endDelivery();
}

QString QSchedulerPlaySoundAction::text()
{
    const QString path = parameter(kMediaSource);
    if (path.isEmpty())
        return notConfiguredText();
    return tr("QSchedulerPlaySoundAction", "Play sound: %1").arg(path);
}

void QSchedulerPlaySoundAction::trigger(IfSchedulerEvent *, const QSchedulerValues &, bool)
{
    m_notify.notify(nullptr, 0);
}

void QSchedulerPlaySoundAction::handleCommand(IfCmdBase *command)
{
    if (auto *set = commandAs<QSchedulerSetPlaySoundAction>(command)) {
        store(command, {{kMediaSource, set->requestRecord().mediaSource}});
    } else if (auto *get = commandAs<QSchedulerGetPlaySoundAction>(command)) {
        get->responseRecord().mediaSource = parameter(kMediaSource);
        command->setResult(true);
    }
}

// Needs no shell, unlike the other deliveries, because the player is shared by the whole process.
void QSchedulerPlaySoundAction::playSound()
{
    playSchedulerSound(parameter(kMediaSource));
}

// ---------------------------------------------------------------------------
// Sound player.

namespace {

// A static inside the function is built on first use, so the player can be set or called from
// other static initialisers in any order.
QSchedulerSoundPlayer &soundPlayer()
{
    static QSchedulerSoundPlayer player;
    return player;
}

} // namespace

// Returns the player that was in place, so that a caller can put it back later. An empty player
// brings back QSound. The swap takes no lock, so make it while no sound action can run.
QSchedulerSoundPlayer setSchedulerSoundPlayer(QSchedulerSoundPlayer player)
{
    return std::exchange(soundPlayer(), std::move(player));
}

// Uses the installed player if there is one. Otherwise QSound::play starts the file and returns
// without waiting for its end.
void playSchedulerSound(const QString &path)
{
    if (soundPlayer())
        soundPlayer()(path);
    else
        QSound::play(path);
}
