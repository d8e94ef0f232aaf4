#pragma once

// The configuration console's only top-level window. It logs in to the
// management server on this machine through its local configuration port,
// hosts one view that follows the connection state (connecting, the
// configuration view, disconnecting), asks for the local password when the
// server refuses the login, runs the first-run wizard once connected, and
// asks before closing. The program's life is this window's.
//
// The login runs a local event loop, so state changes, the prompt, the
// wizard and closing may all happen inside a connect of this window; every
// step reads the present state from the connection manager.
//
// GUI thread only. Deletes itself when closed.

#include <QPointer>
#include <QWidget>

#include <memory>

class QCoreCallback;
struct IfUnknownObject;
class QKiv;
class QMenu;
class QMenuBar;

class QMainConfigurationWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDefaultLocalPort = 1555;
    // A login that has not ended by then shows the connecting screen; the
    // option "serverManager.showConnectingAfterMs" of the shell option table
    // overrides it.
    static constexpr int kShowConnectingAfterMs = 300;

    explicit QMainConfigurationWindow(QKiv *shell);
    ~QMainConfigurationWindow() override;

    QWidget *currentView() const { return m_currentView; }
    int localPort() const { return m_localPort; }
    // True once the window is on its way out without asking: the login could
    // not be made and was not retried, or the connection was lost. While the
    // constructor runs, and while any nested loop runs (the window's own, or a
    // menu, dialog, wait or drag of its page), the window only hides: the
    // entry deletes a window that is closing when its constructor returns,
    // and the window closes itself once the last loop has returned. A page
    // replaced under a running loop is retired the same way
    // (QPopupRunner::retireWidget).
    bool isClosing() const { return m_closing; }
    // A login of this window reached the connected state.
    bool hasConnected() const { return m_hasConnected; }
    // Adds the "window" show action of an operator window to the main menu.
    void addWindowShowAction(const QString &windowName);

public slots:
    void onConnectionStateChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void logIn(const QString &password);
    void closeWithoutAsking();
    void finishClosing();
    void retireCurrentView();
    void onConnectionLost(const QString &text);
    void placeChildren();
    bool retryLogin();
    void runWizardIfDue();
    void addPasswordProtectionEntry();
    // A schema that the server sends again replaces the server's description
    // with its own, which lacks the entry: once this connection added it, it
    // goes in again. Changes of other devices leave it alone.
    void onDevicesChanged(IfUnknownObject *changed, int code);
    QString defaultPassword() const;

    QKiv *const m_shell;
    QPointer<QWidget> m_currentView;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_windowsMenu = nullptr;
    bool m_closing = false;
    bool m_constructing = true;
    bool m_hasConnected = false;
    int m_nestedLoops = 0;
    int m_localPort = kDefaultLocalPort;
    int m_showConnectingAfterMs = kShowConnectingAfterMs;
    // This connection's entry went in (after the wizard, when it was due).
    bool m_entryAdded = false;
    // Last, so that no notification reaches the window while it goes.
    std::unique_ptr<QCoreCallback> m_deviceCallbacks;
};
