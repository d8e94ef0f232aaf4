#pragma once

// The console's joystick input source over Qt Gamepad: one joystick per
// gamepad that QGamepadManager reports, added to the shell's joystick manager
// when it appears (also later, while the console runs) and removed when it
// goes. Its id is "gamepad" and the device id, its name the device's.
//
// The left stick is the joystick's stick (axes 0 and 1), the right stick
// axes 2 (x) and 3 (y), the triggers L2 and R2 axes 4 and 5; the buttons keep
// the numbers of QGamepadManager::GamepadButton. Every axis is mapped to the
// integer range 0..65535 (up and right high; a trigger at rest is the centre)
// and emitted conditioned by the manager's axisValue, -1000..1000, so raw
// device ranges never reach the actions. Positions are emitted on change
// only, and only while the manager has started the joystick.
//
// GUI thread only: QGamepadManager delivers on it.

#include "client/shell/joystickmanagerinterface.h"

#include <QGamepadManager>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>

class QGamepadJoystick : public QObject, public JoystickInterface
{
    Q_OBJECT
    Q_INTERFACES(JoystickInterface)

public:
    static constexpr int kRawMaximum = 65535;

    QGamepadJoystick(const QString &id, const QString &name, JoystickManagerInterface *manager);

    void start() override { m_started = true; }
    void stop() override { m_started = false; }
    QString id() const override { return m_id; }
    QString name() const override { return m_name; }
    int axisCount() const override { return 6; }
    int buttonCount() const override { return QGamepadManager::ButtonGuide + 1; }
    bool hasXyAxis() const override { return true; }
    QString axisName(int axis) const override;
    QString buttonName(int button) const override;
    bool isStarted() const override { return m_started; }
    QString description() const override { return tr("Gamepad"); }
    QString defaultXyAction() const override;
    QString defaultAxisAction(int axis) const override;
    QString defaultButtonAction(int button) const override;

    // The device's events, as QGamepadManager gives them.
    void setAxis(QGamepadManager::GamepadAxis axis, double value);
    void setButton(QGamepadManager::GamepadButton button, double value, bool pressed);

    // A device value (-1..1 for sticks, 0..1 for triggers) in 0..65535.
    static int rawStick(double value);
    static int rawTrigger(double value);

signals:
    void xyPositionChanged(const QString &id, int x, int y);
    void axisPositionChanged(const QString &id, int axis, int position);
    void buttonStateChanged(const QString &id, int button, bool pressed);

private:
    void setRaw(int axis, int raw);

    const QString m_id;
    const QString m_name;
    JoystickManagerInterface *const m_manager;
    bool m_started = false;
    int m_positions[6] = {0, 0, 0, 0, 0, 0};
    QMap<int, bool> m_pressed;
};

class QGamepadSource : public QObject
{
    Q_OBJECT

public:
    // names: the device's name by device id (QGamepadManager::gamepadName).
    QGamepadSource(JoystickManagerInterface *manager, std::function<QString(int)> names,
        QObject *parent = nullptr);
    ~QGamepadSource() override;

    // Follows the gamepads of the manager, adding those already connected.
    void follow(QGamepadManager *gamepads);
    // Removes the joysticks still registered (without a message).
    void removeAll();

    QGamepadJoystick *joystick(int deviceId) const { return m_joysticks.value(deviceId); }
    static QString joystickId(int deviceId);

public slots:
    void onGamepadConnected(int deviceId);
    void onGamepadDisconnected(int deviceId);
    void onAxisEvent(int deviceId, QGamepadManager::GamepadAxis axis, double value);
    void onButtonPressEvent(int deviceId, QGamepadManager::GamepadButton button, double value);
    void onButtonReleaseEvent(int deviceId, QGamepadManager::GamepadButton button);

private:
    JoystickManagerInterface *const m_manager;
    const std::function<QString(int)> m_names;
    // The manager owns and deletes them.
    QMap<int, QPointer<QGamepadJoystick>> m_joysticks;
};
