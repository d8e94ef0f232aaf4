#pragma once

// One operator window. It shows exactly one page, chosen by the state of the
// server connection: the main view while connected, a connection screen
// otherwise; every change of state builds the page and the window's global
// settings group anew. It keeps its title up to date from the current device,
// layout and channels, and is known to the window manager by its name.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "client/shell/windowmanager.h"

#include <QFrame>
#include <QPointer>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QMainViewWidget;

class QMainApplicationWindow : public QFrame, public MainApplicationWindowInterface
{
    Q_OBJECT
    Q_CLASSINFO("ClassID", "{86A91325-B747-4905-84C3-94D1E7EC9123}")
    Q_CLASSINFO("InterfaceID", "{B74B9D68-27CF-4077-A2B0-5E3D8B1B0BEC}")
    Q_CLASSINFO("EventsID", "{1D4E9F40-2A22-4490-911D-79B450AD7F97}")
    Q_CLASSINFO("ToSuperClass", "QMainApplicationWindow")
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString icon READ icon)
    Q_PROPERTY(int currTab READ currTab WRITE setCurrTab)

public:
    // localSettings: the window's local group, owned by the window (may be
    // null). The window builds the page of the present connection state and
    // follows the shell's connection manager.
    QMainApplicationWindow(const QConsoleServices &services, const QString &windowName,
        const QWindowSettings &windowSettings, LocalSettingsInterface *localSettings,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QMainApplicationWindow() override;

    void setMargin(int margin);
    int margin() const { return m_margin; }
    void setExitOnDisconnect(bool on) { m_exitOnDisconnect = on; }
    bool exitOnDisconnect() const { return m_exitOnDisconnect; }
    bool autoShowPanels() const { return m_autoShowPanels; }
    QString windowName() const { return m_windowName; }
    QWidget *page() const { return m_page; }
    QMainViewWidget *mainView() const;
    GlobalSettingsInterface *globalSettings() const { return m_globalSettings; }
    QString layoutTitle() const { return m_layoutTitle; }
    const QContextData &context() const { return m_context; }
    // The frame between the contents rectangle and the page.
    QRegion borderRegion() const;

    Q_INVOKABLE QStringList tabList() override;
    Q_INVOKABLE void setCurrTab(int tab) override;
    Q_INVOKABLE int currTab() override;
    Q_INVOKABLE void setAutoShowPanels(bool enable) override;
    QString icon() override;
    QString title() override;
    bool isLocked() override;
    bool isFullScreenMode() override;
    void enterFullScreen() override;
    void leaveFullScreen() override;
    bool isShown() override;
    void hideWindow() override;
    void showWindow() override;

public slots:
    void refreshWindowTitle();
    void activateCurrentWindow(const QString &windowName);

protected slots:
    void onConnectionStateChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildPage();
    QRect pageRect() const;

    const QConsoleServices m_services;
    QPointer<QWidget> m_page;
    int m_margin = 0;
    const QString m_windowName;
    QContextData m_context;
    QString m_layoutTitle;
    bool m_autoShowPanels = true;
    bool m_exitOnDisconnect = false;
    QWindowSettings m_windowSettings;
    LocalSettingsInterface *m_localSettings;
    GlobalSettingsInterface *m_globalSettings = nullptr;
};
