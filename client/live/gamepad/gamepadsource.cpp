/*
 * Turns gamepad events into joystick positions and button states for the shell's joystick manager.
 * The source keeps a map from device id to joystick, fills it on connect, empties it on disconnect
 * and passes each axis or button event to the matching joystick. The joystick scales the value to
 * the raw range, lets the manager condition it, and emits a signal only if the result changed and
 * the joystick is started. Once the manager accepts a joystick it owns it, so the map holds
 * guarded pointers that turn null when the object is deleted.
 */
#include "client/live/gamepad/gamepadsource.h"

#include <algorithm>
#include <cmath>

namespace {

// Integer division gives 32767, the raw value of a trigger at rest.
constexpr int kCentre = QGamepadJoystick::kRawMaximum / 2;

// Axis numbers of the joystick.
int axisIndex(QGamepadManager::GamepadAxis axis)
{
    switch (axis) {
    case QGamepadManager::AxisLeftX:
        return 0;
    case QGamepadManager::AxisLeftY:
        return 1;
    case QGamepadManager::AxisRightX:
        return 2;
    case QGamepadManager::AxisRightY:
        return 3;
    default:
        return -1;
    }
}

// The device's y axes grow downwards; the joystick's grow upwards.
bool isVertical(QGamepadManager::GamepadAxis axis)
{
    return axis == QGamepadManager::AxisLeftY || axis == QGamepadManager::AxisRightY;
}

} // namespace

QGamepadJoystick::QGamepadJoystick(
    const QString &id, const QString &name, JoystickManagerInterface *manager)
    : m_id(id)
    , m_name(name)
    , m_manager(manager)
{ }

// The texts are only marked for translation in the table and translated on each call, so they
// follow the language in use at that time.
QString QGamepadJoystick::axisName(int axis) const
{
    static const char *const names[]
        = {QT_TR_NOOP("Left stick X"), QT_TR_NOOP("Left stick Y"), QT_TR_NOOP("Right stick X"),
            QT_TR_NOOP("Right stick Y"), QT_TR_NOOP("Left trigger"), QT_TR_NOOP("Right trigger")};
    return axis >= 0 && axis < 6 ? tr(names[axis]) : QString();
}

QString QGamepadJoystick::buttonName(int button) const
{
    // Indexed by the GamepadButton number, so the order and the count of 18 must match the
    // enumeration from ButtonA to ButtonGuide.
    static const char *const names[] = {"A", "B", "X", "Y", "L1", "R1", "L2", "R2", "Select",
        "Start", "L3", "R3", "Up", "Down", "Right", "Left", "Center", "Guide"};
    return button >= 0 && button <= QGamepadManager::ButtonGuide
        ? QString::fromLatin1(names[button])
        : QString();
}

QString QGamepadJoystick::defaultXyAction() const
{
    return QStringLiteral("JoyPtzMove");
}

QString QGamepadJoystick::defaultAxisAction(int axis) const
{
    return axis == 3 ? QStringLiteral("JoyPtzZoom") : QString();
}

QString QGamepadJoystick::defaultButtonAction(int) const
{
    return QString();
}

// Maps -1 to 0 and 1 to 65535. The middle, 0, gives 32767.5, which rounds away from zero to 32768,
// one above kCentre.
int QGamepadJoystick::rawStick(double value)
{
    const double clamped = std::clamp(value, -1.0, 1.0);
    return int(std::lround((clamped + 1.0) / 2.0 * kRawMaximum));
}

// Uses the upper half of the range only: 0 gives 32767, 0.5 gives 32767 + 16384 = 49151 and 1
// gives 65535.
int QGamepadJoystick::rawTrigger(double value)
{
    const double clamped = std::clamp(value, 0.0, 1.0);
    return kCentre + int(std::lround(clamped * (kRawMaximum - kCentre)));
}

void QGamepadJoystick::setAxis(QGamepadManager::GamepadAxis axis, double value)
{
    const int index = axisIndex(axis);
    if (index < 0)
        return;
    // A stick pushed fully up arrives as -1, is negated to 1 and becomes 65535.
    setRaw(index, rawStick(isVertical(axis) ? -value : value));
}

void QGamepadJoystick::setButton(QGamepadManager::GamepadButton button, double value, bool pressed)
{
    // L2 and R2 act twice, as axes 4 and 5 and as buttons. The axis follows the value, but the
    // button counts as pressed only above half: 0.3 moves the axis and leaves the button up.
    if (button == QGamepadManager::ButtonL2 || button == QGamepadManager::ButtonR2) {
        setRaw(button == QGamepadManager::ButtonL2 ? 4 : 5, rawTrigger(pressed ? value : 0.0));
        pressed = pressed && value > 0.5;
    }
    // Repeated events with the same state end here, as does a release without an earlier press,
    // because an unknown button reads as not pressed.
    if (button < 0 || button > QGamepadManager::ButtonGuide || m_pressed.value(button) == pressed)
        return;
    // Recorded even while stopped, so the next change after start() is compared with the real
    // state.
    m_pressed.insert(button, pressed);
    if (m_started)
        emit buttonStateChanged(m_id, button, pressed);
}

void QGamepadJoystick::setRaw(int axis, int raw)
{
    const int position = m_manager ? m_manager->axisValue(m_id, axis, raw, 0, kRawMaximum) : 0;
    // Compares conditioned positions, so raw movement that the manager maps to the same position
    // emits nothing.
    if (m_positions[axis] == position)
        return;
    m_positions[axis] = position;
    if (!m_started)
        return;
    // Axes 0 and 1 form one stick and are reported as a pair, the unchanged one with its stored
    // position; the others go out singly.
    if (axis < 2)
        emit xyPositionChanged(m_id, m_positions[0], m_positions[1]);
    else
        emit axisPositionChanged(m_id, axis, position);
}

QGamepadSource::QGamepadSource(
    JoystickManagerInterface *manager, std::function<QString(int)> names, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_names(std::move(names))
{ }

// Joysticks still registered are removed through the manager, so it has to outlive this source.
QGamepadSource::~QGamepadSource()
{
    removeAll();
}

QString QGamepadSource::joystickId(int deviceId)
{
    return QStringLiteral("gamepad%1").arg(deviceId);
}

void QGamepadSource::follow(QGamepadManager *gamepads)
{
    if (!gamepads)
        return;
    // The signals are connected before the present gamepads are listed. A device that turns up
    // both ways is added once, as onGamepadConnected() ignores one it already holds.
    connect(
        gamepads, &QGamepadManager::gamepadConnected, this, &QGamepadSource::onGamepadConnected);
    connect(gamepads, &QGamepadManager::gamepadDisconnected, this,
        &QGamepadSource::onGamepadDisconnected);
    connect(gamepads, &QGamepadManager::gamepadAxisEvent, this, &QGamepadSource::onAxisEvent);
    connect(gamepads, &QGamepadManager::gamepadButtonPressEvent, this,
        &QGamepadSource::onButtonPressEvent);
    connect(gamepads, &QGamepadManager::gamepadButtonReleaseEvent, this,
        &QGamepadSource::onButtonReleaseEvent);
    for (int deviceId : gamepads->connectedGamepads())
        onGamepadConnected(deviceId);
}

void QGamepadSource::removeAll()
{
    for (auto it = m_joysticks.begin(); it != m_joysticks.end(); ++it) {
        // An entry is null if its joystick has been deleted meanwhile; then there is nothing to
        // remove.
        if (it.value() && m_manager)
            m_manager->removeJoystick(joystickId(it.key()), false);
    }
    m_joysticks.clear();
}

void QGamepadSource::onGamepadConnected(int deviceId)
{
    if (!m_manager || m_joysticks.value(deviceId))
        return;
    QString name = m_names ? m_names(deviceId) : QString();
    if (name.isEmpty())
        name = tr("Gamepad %1").arg(deviceId);
    auto *joystick = new QGamepadJoystick(joystickId(deviceId), name, m_manager);
    // A refused joystick still belongs to this method and is deleted here; an accepted one belongs
    // to the manager and must not be deleted by the source.
    if (!m_manager->addJoystick(joystick, true)) {
        delete joystick;
        return;
    }
    m_joysticks.insert(deviceId, joystick);
}

void QGamepadSource::onGamepadDisconnected(int deviceId)
{
    // The entry leaves the map before the manager removes the joystick, so no later event can
    // reach it. An unknown device yields a null pointer and is ignored.
    const QPointer<QGamepadJoystick> joystick = m_joysticks.take(deviceId);
    if (joystick && m_manager)
        m_manager->removeJoystick(joystickId(deviceId), true);
}

void QGamepadSource::onAxisEvent(int deviceId, QGamepadManager::GamepadAxis axis, double value)
{
    if (QGamepadJoystick *joystick = m_joysticks.value(deviceId))
        joystick->setAxis(axis, value);
}

void QGamepadSource::onButtonPressEvent(
    int deviceId, QGamepadManager::GamepadButton button, double value)
{
    if (QGamepadJoystick *joystick = m_joysticks.value(deviceId))
        joystick->setButton(button, value, true);
}

void QGamepadSource::onButtonReleaseEvent(int deviceId, QGamepadManager::GamepadButton button)
{
    // The release carries no value; 0.0 brings a trigger's axis back to rest.
    if (QGamepadJoystick *joystick = m_joysticks.value(deviceId))
        joystick->setButton(button, 0.0, false);
}
