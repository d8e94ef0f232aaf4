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

class QKiv;

class QMainConfigurationWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDefaultLocalPort = 1555;

    explicit QMainConfigurationWindow(QKiv *shell);
    ~QMainConfigurationWindow() override;

    QWidget *currentView() const { return m_currentView; }
    int localPort() const { return m_localPort; }
    // True once the window is on its way out without asking: the login could
    // not be made and was not retried.
    bool isClosing() const { return m_closing; }

public slots:
    void onConnectionStateChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void logIn(const QString &password);
    bool retryLogin();
    void runWizardIfDue();
    void addPasswordProtectionEntry();
    QString defaultPassword() const;

    QKiv *const m_shell;
    QPointer<QWidget> m_currentView;
    bool m_closing = false;
    int m_localPort = kDefaultLocalPort;
};
