#pragma once

// The PTZ actions: direction, zoom, iris and focus actions that move the
// current camera while checked, numbered preset actions, the three speed
// actions, and the action that brings the PTZ control window to the front.
// They talk to the shell's PTZ manager only, so they always act on the
// camera that is current in the shell. The direction, zoom, iris and focus
// actions are also what joysticks drive: through their joystick interface
// the stick's or axis's position goes to the manager unscaled.
//
// An action made with a name outside its family's list (the plain factories
// of the joystick rows, or a stored id) has no direction of its own: it takes
// the catalogue's text and icon, triggering it does nothing, and only its
// joystick interface acts.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/joystickmanagerinterface.h"

#include <QAction>
#include <QHash>
#include <QVariant>

class PTZManagerInterface;

class QPtzAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(bool uncheckAfterRelease READ uncheckAfterRelease CONSTANT)

public:
    QPtzAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    bool uncheckAfterRelease() const { return true; }
    int cachedSpeed() const { return m_speed; }
    // The name is one of the family's list.
    bool isKnown() const { return m_known; }

public slots:
    virtual void performAction(bool checked);
    void onSpeedChanged(int speed);

protected:
    PTZManagerInterface *manager() const;
    // Text and icon for a known name, else the catalogue's.
    void describe(bool known, const QString &text);

    const QConsoleServices m_services;
    const QString m_name;

private:
    int m_speed = 400;
    bool m_known = false;
};

class QPtzMoveAction : public QPtzAction, public JoystickXyActionInterface
{
    Q_OBJECT
    Q_INTERFACES(JoystickXyActionInterface)

public:
    QPtzMoveAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    double x() const { return m_x; }
    double y() const { return m_y; }
    void setPosition(int x, int y) override;

public slots:
    void performAction(bool checked) override;

private:
    double m_x = 0;
    double m_y = 0;
};

// Zoom, iris and focus: one signed motion each.
class QPtzSignedAction : public QPtzAction, public JoystickActionInterface
{
    Q_OBJECT
    Q_INTERFACES(JoystickActionInterface)

public:
    enum class Motion { Zoom, Iris, Focus };

    QPtzSignedAction(Motion motion, const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    int sign() const { return m_sign; }
    void setPosition(int value) override;

public slots:
    void performAction(bool checked) override;

private:
    void send(int value);

    const Motion m_motion;
    int m_sign = 0;
};

class QPtzZoomAction : public QPtzSignedAction
{
    Q_OBJECT

public:
    QPtzZoomAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
};

class QPtzIrisAction : public QPtzSignedAction
{
    Q_OBJECT

public:
    QPtzIrisAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
};

class QPtzFocusAction : public QPtzSignedAction
{
    Q_OBJECT

public:
    QPtzFocusAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
};

// "recall.N" or "save.N".
class QPtzPresetAction : public QAction
{
    Q_OBJECT

public:
    QPtzPresetAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    int preset() const { return m_preset; }
    bool isRecall() const { return m_recall; }

public slots:
    void performAction();
    // The text after the current camera's name of the preset, else its number.
    void setPresetToolTip();

private:
    const QConsoleServices m_services;
    const QString m_name;
    int m_preset = 0;
    bool m_recall = false;
};

class QPtzSpeedAction : public QAction
{
    Q_OBJECT

public:
    QPtzSpeedAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    // 0 for a name outside the list: then triggering does nothing.
    int value() const { return m_value; }

public slots:
    void setSpeed();

private:
    const QConsoleServices m_services;
    int m_value = 0;
};

class QPtzControlViewAction : public QAction
{
    Q_OBJECT

public:
    QPtzControlViewAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

public slots:
    void showPtzControlView();

private:
    const QConsoleServices m_services;
};

namespace QPtzText {
// A tool tip that shows the text as it stands, never as markup.
QString plainToolTip(const QString &text);
// An action text that shows the text as it stands (no mnemonic).
QString plainActionText(const QString &text);
} // namespace QPtzText
