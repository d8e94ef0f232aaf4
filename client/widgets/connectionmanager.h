#pragma once

// The console's one connection: through a server (the server connection
// logs the command client in, the recorder controller follows the server's
// recorders) or locally. It keeps its own state, tells listeners through
// signals, shows the login's progress and its failure, and owns the address
// book.
//
// An incomplete server address is completed by the user in the connection
// form before the login starts.
//
// A lost server connection ends the console's connection: the manager runs
// its own disconnect once, from the event loop, and reports the loss once it
// has reached Disconnected. On the way out the settings are saved before the
// state signals, so that pages deleted on those signals have written their
// edits already.
//
// GUI thread only.

#include "client/shell/connectionmanagerinterface.h"
#include "client/widgets/connectionaddress.h"

#include <QEventLoop>
#include <QObject>

#include <memory>
#include <optional>

class AppLogInterface;
class CmdLineInterface;
class DealerDataInterface;
class QCoreCallback;
class QSettingsManager;
struct IfApp;
struct IfConnectionManager;
struct IfDvrController;
struct IfNotifyParamStatus;
struct IfTaskScheduler;
struct IfTolmarcConnection;

class QConnectionManager : public QObject, public ConnectionManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(ConnectionManagerInterface)
    Q_CLASSINFO("ClassID", "{50D4BDEF-72D0-4925-BA78-5BA7D0656A6F}")
    Q_CLASSINFO("InterfaceID", "{606DC58B-D1D0-402d-B30F-D8635FF3B07C}")
    Q_CLASSINFO("EventsID", "{4ADB7551-1A18-4f75-8DD2-42864BD8A466}")
    Q_CLASSINFO("ToSuperClass", "QConnectionManager")

public:
    // A login through a server that has not ended by then is given up with
    // "Command execution timeout!"; the option "serverManager.loginTimeoutMs"
    // of the shell option table overrides it.
    static constexpr int kDefaultLoginTimeoutMs = 30000;

    // The shell's services the manager works with; the shell root hands them
    // over once they all exist, before the first connect. A manager that was
    // never given them has no server connection: a server address fails.
    struct Services
    {
        IfApp &app;
        IfTaskScheduler &taskScheduler;
        CmdLineInterface &cmdLine;
        AppLogInterface &appLog;
        DealerDataInterface &dealerData;
    };

    // settings: the shell's settings manager, which follows the connection
    // (null: none).
    QConnectionManager(QObject *parent, QSettingsManager *settings);
    ~QConnectionManager() override;

    // Loads the address book and finds the server connection and the
    // recorder controller among the core's plug-ins. Called once.
    void init(const Services &services);
    void shutdown();

    bool isConnected() override { return m_state == Connected; }
    ConnectionState connectionState() override { return m_state; }
    Q_INVOKABLE QString connectionId() override { return m_current.id; }
    Q_INVOKABLE int connectionPort() override { return m_current.port; }
    Q_INVOKABLE QString connectionLogin() override { return m_current.login; }
    Q_INVOKABLE QString connectionPassword() override { return m_current.password; }
    Q_INVOKABLE QString connectionAddress() override { return m_current.address; }
    Q_INVOKABLE bool isTolmarc() override { return m_current.serverManager; }
    int lastError() override { return m_lastError; }

    QConnectionAddressBook *addressBook() const { return m_book; }
    // The connection is ending for a lost server connection: the loss is
    // reported (connectionLost) once the state has reached Disconnected.
    // Under a running menu, dialog, question, wait or drag the connection
    // ends only once the outermost has returned: the loops are ended first
    // (QPopupRunner::endLoopsThen), and disconnect() returns true meanwhile
    // with the state still Connected.
    bool isLossPending() const { return m_lossPending; }
    // The address of the open connection (the default address while none is).
    QConnectionAddress currentAddress() const { return m_current; }
    // The connection being opened is for a profile the user has just added
    // that is no server address; cleared when that connection ends.
    bool isNewAddress() const { return m_newAddress; }
    void setNewAddress(bool isNew) { m_newAddress = isNew; }
    // The texts of the server connection's states and of its failure.
    static QString stateText(int serverState);
    QString errorText();

signals:
    void loadSettings();
    void saveSettings();
    void connectionStateChanged(bool connected);
    void connectionStateChanged(ConnectionState state);
    void connectionStateMessage(const QString &message);
    void connectionError(const QString &message);
    // The server connection was lost and the connection has ended; the text
    // ("Tolmarc: ..." with the error text) is for the message center
    // with the action "ConnectionAction".
    void connectionLost(const QString &message);

public slots:
    bool connect(const QConnectionAddress &address);
    bool connect(const QString &id, const QString &title, const QString &address, int port,
        const QString &login, const QString &password) override;
    bool connect(const QString &id, const QString &title) override;
    bool disconnect() override;
    void onSysSleep();
    void onSysWake();

private:
    bool fail();
    void setState(ConnectionState state);
    void onServerState(IfNotifyParamStatus *status, int code);
    void onConnectionLost(const QString &text);
    void reportLostConnection(const QString &text);
    QString localPassword() const;

    // Set by init; everything that reads it runs only with a server
    // connection, which only init finds.
    std::optional<Services> m_services;
    IfConnectionManager *m_core = nullptr;
    QSettingsManager *const m_settings;
    QConnectionAddress m_current;
    QConnectionAddress m_sleepAddress;
    bool m_sleeping = false;
    ConnectionState m_state = Disconnected;
    QConnectionAddressBook *m_book;
    IfTolmarcConnection *m_server = nullptr;
    IfDvrController *m_recorders = nullptr;
    std::unique_ptr<QCoreCallback> m_callbacks;
    QEventLoop m_loop;
    qint32 m_lastError = 0;
    // A disconnect for a lost server connection is queued and not yet run.
    bool m_lossPending = false;
    // A disconnect asked for under a running loop waits for it to end.
    bool m_disconnectPending = false;
    // The running login attempt has reported a login state (1 to 3).
    bool m_loginSeen = false;
    // disconnect ended the running connect.
    bool m_aborted = false;
    // The running login was given up at its time limit.
    bool m_timedOut = false;
    bool m_newAddress = false;
};
