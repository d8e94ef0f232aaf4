#pragma once

// The actions of a recorder's channels, for tool bars, tool areas, shortcuts
// and joystick buttons: one per relay output (switches it), per alarm input
// (shows and acknowledges it), per camera (shows it in a window) and per audio
// channel (selects it for listening); and the virtual-key action that replays
// a key on the focused widget.
//
// A channel action's id is the channel's object path, which is also the name
// of its icon: it shows the icon manager's forms "on_", "off_" and "unc_"
// (the last for a detached channel, an input alarm not yet acknowledged and a
// camera without signal). The proxy's notifications arrive on any thread and
// run the handlers as tasks of the shell's GUI-thread scheduler.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "core/corecallback.h"
#include "core/ifunknown.h"

#include <QAction>
#include <QHash>
#include <QTimer>
#include <QVariant>

struct IfAudioChannel;
struct IfObjectProxy;
struct IfInput;
struct IfOutput;
struct IfVideoChannel;

namespace QShellCatalogue {
struct Bindings;
}

// Binds "output", "input", "video", "audio" and "VirtualKey".
void bindDeviceActions(QShellCatalogue::Bindings &bindings);

// What the channel actions share: the console services, the path, the proxy's
// callbacks, the icon form last shown (shown anew when the icon of the path
// changes) and the following of the proxy's connection.
class QChannelAction : public QAction
{
    Q_OBJECT

public:
    // The form last shown: -1 none yet, else 1 on, 2 off, 3 unc.
    int iconForm() const { return m_form; }
    QString path() const { return m_path; }
    ~QChannelAction() override;

public slots:
    // Shows the channel's state anew.
    virtual void onStateChanged() = 0;

protected:
    QChannelAction(const QConsoleServices &services, const QString &path, QObject *parent);

    void showForm(int form);
    // Attached enables and reruns the state; detached disables and shows unc.
    void applyConnection(bool attached);
    // Applies the proxy's connection whenever it changes (the proxy stays
    // alive while the callbacks are connected).
    void followConnection(IfObjectProxy *proxy);

    const QConsoleServices m_services;
    const QString m_path;
    int m_form = -1;
    QCoreCallback m_callbacks;

private:
    void onIconChanged(const QString &name);
    void onConnectionChanged();

    IfObjectProxy *m_proxy = nullptr;
};

class QOutputAction : public QChannelAction
{
    Q_OBJECT

public:
    QOutputAction(const QConsoleServices &services, const QString &path,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QOutputAction() override;

public slots:
    void onStateChanged() override;
    void onConfigChanged();
    void onTriggered();

private:
    QIfHolder<IfOutput> m_output;
};

// A channel action whose icon blinks between its on and off forms while its
// channel is alarmed (an active input, a camera that sees motion): the first
// tick after the alarm ends stops it.
class QBlinkingChannelAction : public QChannelAction
{
    Q_OBJECT

public:
    static constexpr int kBlinkMs = 500;

    ~QBlinkingChannelAction() override;

    const QTimer &blinkTimer() const { return m_timer; }

public slots:
    void onTimer();

protected:
    QBlinkingChannelAction(const QConsoleServices &services, const QString &path, QObject *parent);

    // Shows the on form and starts blinking unless it already does.
    void showAlarm();
    virtual bool isAlarmed() const = 0;

private:
    QTimer m_timer;
    qint32 m_phase = 0;
};

class QInputAction : public QBlinkingChannelAction
{
    Q_OBJECT

public:
    QInputAction(const QConsoleServices &services, const QString &path,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QInputAction() override;

public slots:
    void onStateChanged() override;
    void onCommittedChanged();
    void onConfigChanged();
    void onTriggered();

protected:
    bool isAlarmed() const override;

private:
    QIfHolder<IfInput> m_input;
};

class QVideoAction : public QBlinkingChannelAction
{
    Q_OBJECT

public:
    QVideoAction(const QConsoleServices &services, const QString &path,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QVideoAction() override;

public slots:
    void onStateChanged() override;
    void onTriggered();

protected:
    bool isAlarmed() const override;

private:
    QIfHolder<IfVideoChannel> m_channel;
    QContextData m_context;
    QString m_window;
};

class QAudioAction : public QChannelAction
{
    Q_OBJECT

public:
    QAudioAction(const QConsoleServices &services, const QString &path,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QAudioAction() override;

public slots:
    void onStateChanged() override;
    void onTriggered();

private:
    void onName();

    QIfHolder<IfAudioChannel> m_channel;
};

// "VirtualKey.<key>": checked posts the key's press to the focused widget,
// unchecked its release.
class QKeyAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(bool uncheckAfterRelease READ uncheckAfterRelease CONSTANT)

public:
    QKeyAction(const QConsoleServices &services, const QHash<QString, QVariant> &context,
        QObject *parent, const QString &keyName, int keyCode, const QString &keyText);

    bool uncheckAfterRelease() const { return true; }

public slots:
    void invokeAction(bool checked);

private:
    const QString m_keyName;
    const qint32 m_keyCode;
    const QString m_keyText;
};
