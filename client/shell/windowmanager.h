#pragma once

// The operator windows by name: which are registered, which one is current,
// what each shows (its current view and the view to go back to), the windows
// to open at start, and a description of each window's video renderer.
// Windows whose names contain "window.n" are the listed operator windows;
// other names (tool windows) are registered but not listed.
//
// Persistence in the local settings file: "startupWindows" (key "count" and
// one sub-group "window<i>" per record) and, while connected, one child group
// of "windows" per window state (keys "currView" and "prevView").
//
// GUI thread only, except setRendererInfo, which the video displays' render
// threads call; its table has a mutex of its own.

#include <QDomNode>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

class KivInterface;
class LocalSettingsInterface;
class QSettings;
class QWidget;
class QWindowState;

// An operator window as the shell sees it.
class MainApplicationWindowInterface
{
public:
    /** Slot 0. */
    virtual ~MainApplicationWindowInterface() = default;
    /** Slot 1. */
    virtual QStringList tabList() = 0;
    /** Slot 2. */
    virtual void setCurrTab(int tab) = 0;
    /** Slot 3. */
    virtual int currTab() = 0;
    /** Slot 4. */
    virtual void setAutoShowPanels(bool on) = 0;
    /** Slot 5: the window's icon name. */
    virtual QString icon() = 0;
    /** Slot 6. */
    virtual QString title() = 0;
    /** Slot 7: whether the window's startup record is locked (the panel switch leaves it). */
    virtual bool isLocked() = 0;
    /** Slot 8. */
    virtual bool isFullScreenMode() = 0;
    /** Slot 9. */
    virtual void enterFullScreen() = 0;
    /** Slot 10. */
    virtual void leaveFullScreen() = 0;
    /** Slot 11. */
    virtual bool isShown() = 0;
    /** Slot 12. */
    virtual void hideWindow() = 0;
    /** Slot 13. */
    virtual void showWindow() = 0;
};

class WindowStateInterface
{
public:
    /** Slot 0. */
    virtual ~WindowStateInterface() = default;
    /** Slot 1. */
    virtual QString view() = 0;
    /** Slot 2: the values the window registered with. */
    virtual QHash<QString, QVariant> values() = 0;
    /** Slot 3. */
    virtual void setView(const QString &view) = 0;
    /** Slot 4: back to the previous view; false when there is none. */
    virtual bool restoreView() = 0;
};

Q_DECLARE_INTERFACE(WindowStateInterface, "com.varnholt.Kiv.WindowStateInterface/1.0")

class WindowManagerInterface
{
public:
    /** Slot 0. */
    virtual ~WindowManagerInterface() = default;
    /** Slot 1. */
    virtual void setCurrentWindow(const QString &name) = 0;
    /** Slot 2. */
    virtual QString currentWindow() = 0;
    /** Slot 3: the registered names containing "window.n", sorted. */
    virtual QStringList windows() = 0;
    /** Slot 4: one "item" per listed window. */
    virtual void writeWindowItems(QDomNode node) = 0;
    /** Slot 5: "windows" for a name not registered. */
    virtual QString windowIcon(const QString &name) = 0;
    /** Slot 6: the name itself for a name not registered. */
    virtual QString windowTitle(const QString &name) = 0;
    /** Slot 7. */
    virtual MainApplicationWindowInterface *window(const QString &name) = 0;
    /** Slot 8. */
    virtual bool addWindow(const QString &name, const QHash<QString, QVariant> &values,
        MainApplicationWindowInterface *window)
        = 0;
    /** Slot 9. */
    virtual bool removeWindow(const QString &name) = 0;
    /** Slot 10. */
    virtual bool hasWindow(const QString &name) = 0;
    /** Slot 11: created on first use, also for names not registered. */
    virtual WindowStateInterface *windowState(const QString &name) = 0;
    /** Slot 12. */
    virtual QWindowState *windowStateObject(const QString &name) = 0;
};

Q_DECLARE_INTERFACE(WindowManagerInterface, "com.varnholt.Kiv.WindowManagerInterface/1.0")

// One window to open at start.
struct QWindowSettings
{
    bool marked = false; // kept in memory only
    bool enabled = false;
    bool locked = false;
    QString title;
    int monitor = 0;

    // Enter the sub-group, read or write the keys, leave it; whether the
    // settings report no error.
    bool load(QSettings &settings, const QString &group);
    bool save(QSettings &settings, const QString &group) const;
    bool operator==(const QWindowSettings &o) const
    {
        return enabled == o.enabled && locked == o.locked && title == o.title
            && monitor == o.monitor;
    }
};

class QWindowSettingsList : public QVector<QWindowSettings>
{
public:
    // One record per monitor and then some: a larger "count" in the file is
    // damage, cut to this many.
    static constexpr int kMaxRecords = 16;

    virtual ~QWindowSettingsList() = default;
    // Reads at most kMaxRecords records; *storedCount, when given, is the
    // count the file names.
    bool load(QSettings &settings, int *storedCount = nullptr);
    bool save(QSettings &settings) const;
};

class QWindowState : public QObject, public WindowStateInterface
{
    Q_OBJECT
    Q_INTERFACES(WindowStateInterface)
    Q_PROPERTY(QString view READ view WRITE setView NOTIFY currentViewChanged)

public:
    QWindowState(const QString &windowName, QObject *manager);
    ~QWindowState() override;

    QString view() override { return m_view; }
    QString previousView() const { return m_previous; }
    QHash<QString, QVariant> values() override { return m_values; }
    void setValues(const QHash<QString, QVariant> &values) { m_values = values; }
    bool hasSettings() const { return m_settings != nullptr; }

    // Opens the child group of the window's name and reads the two views.
    void loadViews(LocalSettingsInterface *windows);
    // Both views empty, the settings group closed; nothing is emitted.
    void dropViews();

signals:
    void currentViewChanged(const QString &view);

public slots:
    void setView(const QString &view) override;
    bool restoreView() override;

private:
    QString m_view;
    QString m_previous;
    QString m_windowName;
    QHash<QString, QVariant> m_values;
    QObject *m_manager;
    LocalSettingsInterface *m_settings = nullptr;
};

class QWindowManager : public QObject, public WindowManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(WindowManagerInterface)
    Q_CLASSINFO("ClassID", "{27053A6A-7E8F-47ae-B00D-D3C5C2D4A017}")
    Q_CLASSINFO("InterfaceID", "{7D91363A-0782-4d73-BB83-9DFB1B3D79DB}")
    Q_CLASSINFO("EventsID", "{75AD75E0-BB27-4b02-BDDF-014098E7EA93}")
    Q_CLASSINFO("ToSuperClass", "QWindowManager")
    Q_PROPERTY(QString current READ currentWindow WRITE setCurrentWindow)

public:
    // Follows the shell's connection manager.
    explicit QWindowManager(KivInterface &shell, QObject *parent = nullptr);
    ~QWindowManager() override;

    void setCurrentWindow(const QString &name) override;
    QString currentWindow() override { return m_current; }
    Q_INVOKABLE QStringList windows() override;
    void writeWindowItems(QDomNode node) override;
    QString windowIcon(const QString &name) override;
    QString windowTitle(const QString &name) override;
    MainApplicationWindowInterface *window(const QString &name) override;
    Q_INVOKABLE QObject *toObject(const QString &name);
    bool addWindow(const QString &name, const QHash<QString, QVariant> &values,
        MainApplicationWindowInterface *window) override;
    bool removeWindow(const QString &name) override;
    bool hasWindow(const QString &name) override;
    WindowStateInterface *windowState(const QString &name) override;
    Q_INVOKABLE QObject *windowStateQObject(const QString &window);
    QWindowState *windowStateObject(const QString &name) override;

    virtual bool saveStartupWindows(const QWindowSettingsList &list);
    virtual QWindowSettingsList startupWindows();
    virtual int enabledStartupWindowCount();
    bool loadStartupWindows();

    // Thread-safe: stores the renderer description of a window number and
    // logs it as "Window <number + 1>" when it changed.
    void setRendererInfo(int windowNumber, const QString &text);
    QString rendererInfo(int windowNumber) const;

signals:
    void currentWindowChanged(const QString &windowName);
    void windowListChanged();

protected slots:
    void onConnectionStateChanged();
    void onFocusChanged(QWidget *old, QWidget *now);

private:
    KivInterface &m_shell;
    QString m_current;
    QMap<QString, MainApplicationWindowInterface *> m_windows;
    QHash<QString, QWindowState *> m_states;
    mutable QMutex m_rendererMutex;
    QHash<int, QString> m_renderers;
    QWindowSettingsList m_startup;
    LocalSettingsInterface *m_windowsGroup = nullptr;
};
