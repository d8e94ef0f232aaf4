#pragma once

// The HTTP(S) server's thread and the two status texts it shares with the
// plug-in. The thread builds its listener inside itself, runs its event loop
// until told to quit and deletes the listener (and with it every connection)
// before it ends.

#include "messages/http_messages/httprecords.h"

#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

struct IfApp;

// state1 is the server's status line, state2 the count of connected clients
// or the error text of a failed bind. Any thread; the mutex is held only
// while a text is copied.
class QHttpServerStatus
{
public:
    QHttpServerStatus();
    QString state1() const;
    QString state2() const;
    void setState2(const QString &text);
    void setStates(const QString &state1, const QString &state2);

private:
    mutable QMutex m_mutex;
    QString m_state1;
    QString m_state2;
};

class QHttpServer : public QThread
{
    Q_OBJECT
public:
    QHttpServer(IfApp *app, const QHttpConfigurationInfo &config, const QString &owner,
        QHttpServerStatus *status);
    ~QHttpServer() override;

    // Asks the event loop to quit and waits for the thread without limit.
    void stopServer();
    // Waits until the listener has tried to bind (it listens or has logged
    // why not), at most timeoutMs; false when it had not by then.
    bool waitForListener(int timeoutMs);

protected:
    void run() override;

private:
    void log(const QString &text);

    IfApp *m_app;
    const QHttpConfigurationInfo m_config;
    const QString m_owner;
    QHttpServerStatus *m_status;
    QSemaphore m_listenerTried;
};
