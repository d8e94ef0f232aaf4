#pragma once

// The joystick manager (JoystickManagerInterface): binds each joystick's
// stick, axes 0-5 and buttons 0-31 to actions of the shell's action manager,
// conditions raw axis positions (dead zone, inversion, scale, resolution) and
// keeps the bindings of every joystick in the local settings group
// "joystickManager.<id>". Joystick input acts only while running, that is
// while the console is connected to a server.
//
// The live layer's shell module calls init when the shell has built its
// services, start and stop when the console connects and disconnects, and
// exit when the shell goes. It owns the joysticks handed to it and every
// action it made for a binding. GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/joystickmanagerinterface.h"

#include <QMap>
#include <QObject>

#include <memory>

class LocalSettingsInterface;
class QAction;

class QJoystickManager : public QObject, public JoystickManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(JoystickManagerInterface)

public:
    static constexpr int kAxes = 6;
    static constexpr int kButtons = 32;

    explicit QJoystickManager(const QConsoleServices &services, QObject *parent = nullptr);
    ~QJoystickManager() override;

    void init();
    void start();
    void stop();
    void exit();
    bool isRunning() const { return m_running; }

    QStringList joystickIds() const override { return m_joysticks.keys(); }
    JoystickInterface *joystick(const QString &id) const override;
    bool addJoystick(JoystickInterface *joystick, bool log) override;
    bool removeJoystick(const QString &id, bool log) override;
    bool setXyAction(const QString &id, const QString &action) override;
    QString xyAction(const QString &id) const override;
    bool setAxisAction(const QString &id, int axis, const QString &action) override;
    QString axisAction(const QString &id, int axis) const override;
    bool setButtonAction(const QString &id, int button, const QString &action) override;
    QString buttonAction(const QString &id, int button) const override;
    bool setAxisDeadZone(const QString &id, int axis, int percent) override;
    int axisDeadZone(const QString &id, int axis) const override;
    bool setAxisInvert(const QString &id, int axis, bool invert) override;
    bool axisInvert(const QString &id, int axis) const override;
    bool setAxisScale(const QString &id, int axis, int scale) override;
    int axisScale(const QString &id, int axis) const override;
    bool setAxisResolution(const QString &id, int axis, int resolution) override;
    int axisResolution(const QString &id, int axis) const override;
    int axisValue(
        const QString &id, int axis, int position, int minimum, int maximum) const override;

signals:
    void joystickAdded(const QString &joystickId);
    void joystickDelete(const QString &joystickId);

public slots:
    void xyPositionChanged(const QString &id, int x, int y);
    void axisPositionChanged(const QString &id, int axis, int position);
    void buttonStateChanged(const QString &id, int button, bool pressed);

private:
    struct Record;
    enum class Binding { Xy, Axis, Button };

    Record *record(const QString &id) const;
    // Binds without saving; false leaves the record as it was.
    bool bind(Record &record, Binding kind, int index, const QString &action);
    void load(Record &record);
    void save(const Record &record);
    QString joystickName(const Record &record) const;
    void showMessage(const QString &text);

    const QConsoleServices m_services;
    bool m_running = false;
    QMap<QString, std::shared_ptr<Record>> m_joysticks;
    std::unique_ptr<LocalSettingsInterface> m_settings;
};
