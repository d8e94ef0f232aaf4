/*
 * Turns joystick input into shell actions and keeps each joystick's bindings in the settings.
 * Every joystick has one Record in m_joysticks, keyed by id, with its actions, their ids and the
 * axis tuning. load fills a record from the settings through bind, the setters change it and call
 * save, and the three slots pass the device's reports to the bound action while m_running is true.
 * init opens the settings that load and save need, and exit closes them again.
 */
#include "client/live/joystickmanager.h"

#include "client/shell/actionmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/messagecenterinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"

#include <QAction>
#include <QVariant>

#include <algorithm>

namespace {

// Defaults for an axis without stored tuning. In axisValue a dead zone of 5 means 5 % of the full
// range on each side of the centre, a scale of 10 is a factor of 1, and a resolution of 10 gives
// steps of 100.
constexpr int kDeadZone = 5;
constexpr int kScale = 10;
constexpr int kResolution = 10;

bool validAxis(int axis)
{
    return axis >= 0 && axis < QJoystickManager::kAxes;
}

bool validButton(int button)
{
    return button >= 0 && button < QJoystickManager::kButtons;
}

// Limits rather than refuses: 150 becomes 100. The minimum is 0 for the dead zone but 1 for the
// resolution, which axisValue divides by.
int clampPercent(int value, int minimum)
{
    return std::clamp(value, minimum, 100);
}

QString axisKey(int axis, const char *suffix = "")
{
    return QStringLiteral("axis%1").arg(axis) + QLatin1String(suffix);
}

} // namespace

// The map holds records by shared_ptr because QMap needs copyable values and this type is
// incomplete in the header. The ids are kept beside the actions for save and the getters.
struct QJoystickManager::Record
{
    // The actions are children of the manager, and deleting one takes it off the parent's list, so
    // it is not deleted twice. Null entries are possible.
    ~Record()
    {
        qDeleteAll(buttonActions);
        qDeleteAll(axisActions);
        delete xyAction;
        delete joystick;
    }

    JoystickInterface *joystick = nullptr;
    QString xyActionId;
    QMap<int, QString> axisActionIds;
    QMap<int, QString> buttonActionIds;
    QMap<int, int> deadZone;
    QMap<int, bool> invert;
    QMap<int, int> scale;
    QMap<int, int> resolution;
    QAction *xyAction = nullptr;
    QMap<int, QAction *> axisActions;
    QMap<int, QAction *> buttonActions;
};

QJoystickManager::QJoystickManager(const QConsoleServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{ }

QJoystickManager::~QJoystickManager()
{
    // Actions first (their parent is this manager), then the joysticks.
    m_joysticks.clear();
}

// Joysticks added before this call have no bindings yet, as load returns early without m_settings,
// so they are loaded now.
void QJoystickManager::init()
{
    m_settings.reset(m_services.settings().localSettings(QStringLiteral("joystickManager")));
    for (const std::shared_ptr<Record> &record : std::as_const(m_joysticks))
        load(*record);
}

void QJoystickManager::exit()
{
    // keys() returns a copy, so removeJoystick can erase from the map while the loop runs.
    for (const QString &id : m_joysticks.keys())
        removeJoystick(id, true);
    m_settings.reset();
}

void QJoystickManager::start()
{
    m_running = true;
    for (const std::shared_ptr<Record> &record : std::as_const(m_joysticks))
        record->joystick->start();
}

void QJoystickManager::stop()
{
    // The flag falls last, so a report that a joystick sends from within its stop, such as a
    // released button, is still acted on.
    for (const std::shared_ptr<Record> &record : std::as_const(m_joysticks))
        record->joystick->stop();
    m_running = false;
}

QJoystickManager::Record *QJoystickManager::record(const QString &id) const
{
    const auto found = m_joysticks.constFind(id);
    return found == m_joysticks.constEnd() ? nullptr : found->get();
}

JoystickInterface *QJoystickManager::joystick(const QString &id) const
{
    Record *found = record(id);
    return found ? found->joystick : nullptr;
}

QString QJoystickManager::joystickName(const Record &record) const
{
    // The device names itself; the message center shows rich text.
    return record.joystick->name().toHtmlEscaped();
}

void QJoystickManager::showMessage(const QString &text)
{
    m_services.messageCenter().show(text);
}

// Takes ownership only when it returns true; after a null or an id already in use the joystick
// stays the caller's.
bool QJoystickManager::addJoystick(JoystickInterface *joystick, bool log)
{
    if (!joystick)
        return false;
    const QString id = joystick->id();
    if (m_joysticks.contains(id))
        return false;
    auto added = std::make_shared<Record>();
    added->joystick = joystick;
    m_joysticks.insert(id, added);
    load(*added);
    // The connects go by signature text and are matched at run time, so a renamed slot still
    // compiles but gets no input. A joystick that is no QObject is registered without being
    // connected.
    if (auto *object = dynamic_cast<QObject *>(joystick)) {
        connect(object, SIGNAL(xyPositionChanged(QString, int, int)), this,
            SLOT(xyPositionChanged(QString, int, int)));
        connect(object, SIGNAL(axisPositionChanged(QString, int, int)), this,
            SLOT(axisPositionChanged(QString, int, int)));
        connect(object, SIGNAL(buttonStateChanged(QString, int, bool)), this,
            SLOT(buttonStateChanged(QString, int, bool)));
    }
    if (m_running) {
        joystick->start();
        if (log)
            showMessage(tr("'%1' plugged in.").arg(joystickName(*added)));
    }
    emit joystickAdded(id);
    return true;
}

bool QJoystickManager::removeJoystick(const QString &id, bool log)
{
    const auto found = m_joysticks.find(id);
    if (found == m_joysticks.end())
        return false;
    // This copy keeps the record alive past the erase: listeners of joystickDelete find the id
    // gone from the map while the joystick object still exists, and reset then deletes it.
    std::shared_ptr<Record> removed = *found;
    if (m_running) {
        if (log)
            showMessage(tr("'%1' removed.").arg(joystickName(*removed)));
        removed->joystick->stop();
    }
    m_joysticks.erase(found);
    emit joystickDelete(id);
    removed.reset();
    return true;
}

// Creates and checks the new action before touching the old one, so a failure keeps the present
// binding. An empty id unbinds and counts as success. operator[] adds an entry where there is
// none.
bool QJoystickManager::bind(Record &record, Binding kind, int index, const QString &actionId)
{
    QAction **slot = nullptr;
    if (kind == Binding::Xy)
        slot = &record.xyAction;
    else if (kind == Binding::Axis)
        slot = &record.axisActions[index];
    else
        slot = &record.buttonActions[index];
    QString &storedId = kind == Binding::Xy ? record.xyActionId
        : kind == Binding::Axis             ? record.axisActionIds[index]
                                            : record.buttonActionIds[index];
    if (actionId.isEmpty()) {
        delete std::exchange(*slot, nullptr);
        storedId.clear();
        return true;
    }
    QAction *action = m_services.actionManager().createAction(this, actionId, {});
    if (!action)
        return false;
    const char *required = kind == Binding::Xy ? "com.varnholt.Kiv.JoystickXyActionInterface/1.0"
        : kind == Binding::Axis                ? "com.varnholt.Kiv.JoystickActionInterface/1.0"
                                               : nullptr;
    // A stick or axis action must implement the matching interface, which qt_metacast looks up by
    // its identifier; otherwise the position slots would find no target. Buttons accept any
    // action.
    if (required && !action->qt_metacast(required)) {
        delete action;
        return false;
    }
    delete std::exchange(*slot, action);
    storedId = actionId;
    return true;
}

// Stored values win over the device's default actions. A failed bind does not end the load: that
// slot keeps what it had and the rest is still read.
void QJoystickManager::load(Record &record)
{
    if (!m_settings)
        return;
    std::unique_ptr<LocalSettingsInterface> group(m_settings->group(record.joystick->id()));
    if (!group)
        return;
    JoystickInterface *joystick = record.joystick;
    bind(record, Binding::Xy, 0,
        group->value(QStringLiteral("xyAxis"), joystick->defaultXyAction()).toString());
    for (int axis = 0; axis < kAxes; ++axis) {
        bind(record, Binding::Axis, axis,
            group->value(axisKey(axis), joystick->defaultAxisAction(axis)).toString());
        record.deadZone[axis]
            = clampPercent(group->value(axisKey(axis, ".deadZone"), kDeadZone).toInt(), 0);
        record.invert[axis] = group->value(axisKey(axis, ".invert"), false).toBool();
        record.scale[axis] = clampPercent(group->value(axisKey(axis, ".scale"), kScale).toInt(), 1);
        record.resolution[axis]
            = clampPercent(group->value(axisKey(axis, ".resolution"), kResolution).toInt(), 1);
    }
    for (int button = 0; button < kButtons; ++button)
        bind(record, Binding::Button, button,
            group
                ->value(
                    QStringLiteral("button%1").arg(button), joystick->defaultButtonAction(button))
                .toString());
}

void QJoystickManager::save(const Record &record)
{
    if (!m_settings)
        return;
    std::unique_ptr<LocalSettingsInterface> group(m_settings->group(record.joystick->id()));
    if (!group)
        return;
    group->setValue(QStringLiteral("xyAxis"), record.xyActionId);
    for (int axis = 0; axis < kAxes; ++axis) {
        group->setValue(axisKey(axis), record.axisActionIds.value(axis));
        group->setValue(axisKey(axis, ".deadZone"), record.deadZone.value(axis, kDeadZone));
        group->setValue(axisKey(axis, ".invert"), record.invert.value(axis, false));
        group->setValue(axisKey(axis, ".scale"), record.scale.value(axis, kScale));
        group->setValue(axisKey(axis, ".resolution"), record.resolution.value(axis, kResolution));
    }
    for (int button = 0; button < kButtons; ++button)
        group->setValue(
            QStringLiteral("button%1").arg(button), record.buttonActionIds.value(button));
}

bool QJoystickManager::setXyAction(const QString &id, const QString &action)
{
    Record *found = record(id);
    if (!found || !bind(*found, Binding::Xy, 0, action))
        return false;
    save(*found);
    return true;
}

QString QJoystickManager::xyAction(const QString &id) const
{
    Record *found = record(id);
    return found ? found->xyActionId : QString();
}

// The index is checked before bind, which would otherwise add an entry for an axis that load and
// save do not visit.
bool QJoystickManager::setAxisAction(const QString &id, int axis, const QString &action)
{
    Record *found = record(id);
    if (!found || !validAxis(axis) || !bind(*found, Binding::Axis, axis, action))
        return false;
    save(*found);
    return true;
}

QString QJoystickManager::axisAction(const QString &id, int axis) const
{
    Record *found = record(id);
    return found ? found->axisActionIds.value(axis) : QString();
}

bool QJoystickManager::setButtonAction(const QString &id, int button, const QString &action)
{
    Record *found = record(id);
    if (!found || !validButton(button) || !bind(*found, Binding::Button, button, action))
        return false;
    save(*found);
    return true;
}

QString QJoystickManager::buttonAction(const QString &id, int button) const
{
    Record *found = record(id);
    return found ? found->buttonActionIds.value(button) : QString();
}

bool QJoystickManager::setAxisDeadZone(const QString &id, int axis, int percent)
{
    Record *found = record(id);
    if (!found || !validAxis(axis))
        return false;
    found->deadZone[axis] = clampPercent(percent, 0);
    save(*found);
    return true;
}

int QJoystickManager::axisDeadZone(const QString &id, int axis) const
{
    Record *found = record(id);
    return found ? found->deadZone.value(axis, kDeadZone) : kDeadZone;
}

bool QJoystickManager::setAxisInvert(const QString &id, int axis, bool invert)
{
    Record *found = record(id);
    if (!found || !validAxis(axis))
        return false;
    found->invert[axis] = invert;
    save(*found);
    return true;
}

bool QJoystickManager::axisInvert(const QString &id, int axis) const
{
    Record *found = record(id);
    return found && found->invert.value(axis, false);
}

bool QJoystickManager::setAxisScale(const QString &id, int axis, int scale)
{
    Record *found = record(id);
    if (!found || !validAxis(axis))
        return false;
    found->scale[axis] = clampPercent(scale, 1);
    save(*found);
    return true;
}

int QJoystickManager::axisScale(const QString &id, int axis) const
{
    Record *found = record(id);
    return found ? found->scale.value(axis, kScale) : kScale;
}

bool QJoystickManager::setAxisResolution(const QString &id, int axis, int resolution)
{
    Record *found = record(id);
    if (!found || !validAxis(axis))
        return false;
    found->resolution[axis] = clampPercent(resolution, 1);
    save(*found);
    return true;
}

int QJoystickManager::axisResolution(const QString &id, int axis) const
{
    Record *found = record(id);
    return found ? found->resolution.value(axis, kResolution) : kResolution;
}

// Maps a raw position to -1000..1000. For a range of 0..1000 and the default tuning the dead zone
// is 450..550: position 800 gives 250 * 1000 / 450 = 555, cut to 500, and position 100 gives -777,
// cut to -700. An unknown id or an empty range gives 0.
int QJoystickManager::axisValue(
    const QString &id, int axis, int position, int minimum, int maximum) const
{
    Record *found = record(id);
    if (!found || minimum >= maximum)
        return 0;
    // 64 bits, because the range and the products with 1000 can exceed an int.
    const qint64 p = position;
    const qint64 min = minimum;
    const qint64 max = maximum;
    const qint64 range = max - min;
    const qint64 w = range * found->deadZone.value(axis, kDeadZone) * 10 / 1000;
    const qint64 centre = min + range / 2;
    const qint64 upper = centre + w;
    const qint64 lower = centre - w;
    qint64 v = 0;
    // With an even range, a dead zone of 50 puts upper on max and lower on min; the two equality
    // tests then yield 0 instead of dividing by zero. At 100 every position in the range gives 0.
    if (p >= upper && upper != max)
        v = (p - upper) * 1000 / (max - upper);
    else if (p > lower || lower == min)
        v = 0;
    else
        v = (p - lower) * 1000 / (lower - min);
    // Scale counts tenths: 20 doubles, so 600 becomes 1200 and is limited to 1000.
    v = std::clamp<qint64>(v * found->scale.value(axis, kScale) / 10, -1000, 1000);
    if (found->invert.value(axis, false))
        v = -v;
    // Integer division cuts towards zero, so both directions behave alike: with a step of 100, 473
    // gives 400 and -473 gives -400. A resolution of 1 leaves only -1000, 0 and 1000.
    const qint64 step = 1000 / std::max(found->resolution.value(axis, kResolution), 1);
    return int(v / step * step);
}

void QJoystickManager::xyPositionChanged(const QString &id, int x, int y)
{
    Record *found = m_running ? record(id) : nullptr;
    if (!found || !found->xyAction)
        return;
    if (auto *target = static_cast<JoystickXyActionInterface *>(
            found->xyAction->qt_metacast("com.varnholt.Kiv.JoystickXyActionInterface/1.0")))
        target->setPosition(x, y);
}

void QJoystickManager::axisPositionChanged(const QString &id, int axis, int position)
{
    // Axes 0 and 1 are the stick's, reported by xyPositionChanged.
    Record *found = m_running && axis >= 2 && axis < kAxes ? record(id) : nullptr;
    QAction *action = found ? found->axisActions.value(axis) : nullptr;
    if (!action)
        return;
    // The position is passed on raw; dead zone, inversion, scale and resolution take effect only
    // where axisValue is called.
    if (auto *target = static_cast<JoystickActionInterface *>(
            action->qt_metacast("com.varnholt.Kiv.JoystickActionInterface/1.0")))
        target->setPosition(position);
}

void QJoystickManager::buttonStateChanged(const QString &id, int button, bool pressed)
{
    Record *found = m_running && validButton(button) ? record(id) : nullptr;
    QAction *action = found ? found->buttonActions.value(button) : nullptr;
    if (!action)
        return;
    // With uncheckAfterRelease set, a checkable action follows the button: checked while held,
    // unchecked on release. The others act on the press alone. setChecked and toggle emit toggled
    // but not triggered, so checkable actions have to listen to toggled.
    if (action->isCheckable() && action->property("uncheckAfterRelease").toBool())
        action->setChecked(pressed);
    else if (!pressed)
        return;
    else if (action->isCheckable())
        action->toggle();
    else
        action->trigger();
}
