#pragma once

// Three small shared states of the shell: what the operator's input devices
// act on (the input context), the actions of the main menu, and the device,
// video channel and audio channel selected last. And the action that switches
// the input context.
//
// GUI thread only.

#include <QAction>
#include <QList>
#include <QObject>
#include <QString>

class ConnectionManagerInterface;
class KivInterface;

enum InputContext : int {
    InputContextDefault = 0,
    InputContextPtz = 1,
    InputContextView = 2,
    InputContextZoom = 3,
    InputContextText = 4,
};

class InputDeviceContextInterface
{
public:
    /** Slot 0. */
    virtual ~InputDeviceContextInterface() = default;
    /** Slot 1. */
    virtual InputContext context() = 0;
    /** Slot 2. */
    virtual QString contextDisplayName(InputContext context) = 0;
    /** Slot 3. */
    virtual QString contextName(InputContext context) = 0;
    /** Slot 4: 0 for a name outside the table. */
    virtual InputContext contextFromName(const QString &name) = 0;
    /** Slot 5. */
    virtual void setContext(const QString &name) = 0;
    /** Slot 6. */
    virtual void setContext(InputContext context) = 0;
    /** Slot 7. */
    virtual void setTemporaryTextContext() = 0;
    /** Slot 8. */
    virtual void restoreContext() = 0;
};

Q_DECLARE_INTERFACE(InputDeviceContextInterface, "com.varnholt.Kiv.InputDeviceContextInterface/1.0")

class QInputDeviceContext : public QObject, public InputDeviceContextInterface
{
    Q_OBJECT
    Q_INTERFACES(InputDeviceContextInterface)

public:
    explicit QInputDeviceContext(QObject *parent = nullptr);

    InputContext context() override { return m_context; }
    QString contextDisplayName(InputContext context) override;
    QString contextName(InputContext context) override;
    InputContext contextFromName(const QString &name) override;

signals:
    void contextChanged(InputContext context);
    void setContextInvoked(InputContext context);

public slots:
    void setContext(InputContext context) override;
    void setContext(const QString &name) override;
    void setTemporaryTextContext() override;
    void restoreContext() override;

private:
    static constexpr int kNoneSaved = 5;
    InputContext m_context = InputContextDefault;
    int m_saved = kNoneSaved;
};

class MainMenuInterface
{
public:
    /** Slot 0: a copy of the list. */
    virtual QList<QAction *> menuActions() = 0;
    /** Slot 1: appends an action not yet in the list. */
    virtual void addAction(QAction *action) = 0;

protected:
    ~MainMenuInterface() = default;
};

Q_DECLARE_INTERFACE(MainMenuInterface, "com.varnholt.Kiv.MainMenuInterface/1.0")

class QMainMenu : public QObject, public MainMenuInterface
{
    Q_OBJECT
    Q_INTERFACES(MainMenuInterface)
    Q_CLASSINFO("ClassID", "{0B345839-AF41-45ac-B26A-4AA11E0E4001}")
    Q_CLASSINFO("InterfaceID", "{B7D942CE-A888-403f-B925-FCDF88CDB339}")
    Q_CLASSINFO("EventsID", "{61E2A13C-596D-4f3a-B0EC-3C17F12AE2CD}")
    Q_CLASSINFO("ToSuperClass", "QMainMenu")

public:
    explicit QMainMenu(KivInterface &shell, QObject *parent = nullptr);

    QList<QAction *> menuActions() override { return m_actions; }
    void addAction(QAction *action) override;
    // Creates the named action (main menu as parent, empty context) when the
    // action manager has a factory for it; other names are ignored.
    Q_INVOKABLE void addAction(const QString &actionName);

signals:
    void actionsChanged();

private:
    KivInterface &m_shell;
    QList<QAction *> m_actions;
};

class CurrentItemInterface
{
public:
    /** Slot 0. */
    virtual ~CurrentItemInterface() = default;
    /** Slot 1: an empty name is ignored. */
    virtual void setDevice(const QString &name) = 0;
    /** Slot 2. */
    virtual QString device() = 0;
    /** Slot 3. */
    virtual void setVideoChannel(const QString &name) = 0;
    /** Slot 4. */
    virtual QString videoChannel() = 0;
    /** Slot 5. */
    virtual void setAudioChannel(const QString &name) = 0;
    /** Slot 6. */
    virtual QString audioChannel() = 0;
};

Q_DECLARE_INTERFACE(CurrentItemInterface, "com.varnholt.Kiv.CurrentItemInterface/1.0")

class QCurrentItem : public QObject, public CurrentItemInterface
{
    Q_OBJECT
    Q_INTERFACES(CurrentItemInterface)
    Q_PROPERTY(QString device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(
        QString videoChannel READ videoChannel WRITE setVideoChannel NOTIFY videoChannelChanged)
    Q_PROPERTY(
        QString audioChannel READ audioChannel WRITE setAudioChannel NOTIFY audioChannelChanged)

public:
    // Follows the connection manager: every change of the connection clears
    // the two channels. Without one (null) nothing clears them.
    explicit QCurrentItem(ConnectionManagerInterface *connection, QObject *parent = nullptr);

    void setDevice(const QString &name) override;
    QString device() override { return m_device; }
    QString videoChannel() override { return m_videoChannel; }
    QString audioChannel() override { return m_audioChannel; }

signals:
    void deviceChanged();
    void videoChannelChanged();
    void audioChannelChanged();

public slots:
    void setVideoChannel(const QString &name) override;
    void setAudioChannel(const QString &name) override;

private slots:
    void onConnectionStateChanged(bool connected);

private:
    QString m_device;
    QString m_videoChannel;
    QString m_audioChannel;
};

// "InputDeviceContextChangeAction." and a context name: triggering it sets
// that input context; its icon is the context's, active while the context is
// current.
class QInputDeviceContextChangeAction : public QAction
{
    Q_OBJECT

public:
    QInputDeviceContextChangeAction(KivInterface &shell, const QString &actionId, QObject *parent);

    QString contextName() const { return m_contextName; }
    InputContext context() const { return m_context; }

protected slots:
    void changeContext();
    void changeIcon(InputContext context);

private:
    KivInterface &m_shell;
    QString m_contextName;
    QIcon m_icon;
    InputContext m_context = InputContextDefault;
};
