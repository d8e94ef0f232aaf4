/*
 * Runs the HTTP listener in a thread of its own. run() builds the listener on its stack, signals
 * the semaphore that waitForListener() waits on, and stays in the event loop until stopServer()
 * ends it. The destructor stops the thread too.
 */
#include "server/http/httpserver.h"

#include "server/http/httplistener.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"

#include <QMutexLocker>

QHttpServerStatus::QHttpServerStatus()
    : m_state1(QStringLiteral("HTTP server turned off."))
{ }

QString QHttpServerStatus::state1() const
{
    QMutexLocker locker(&m_mutex);
    return m_state1;
}

QString QHttpServerStatus::state2() const
{
    QMutexLocker locker(&m_mutex);
    return m_state2;
}

void QHttpServerStatus::setState2(const QString &text)
{
    QMutexLocker locker(&m_mutex);
    m_state2 = text;
}

void QHttpServerStatus::setStates(const QString &state1, const QString &state2)
{
    QMutexLocker locker(&m_mutex);
    // Both texts change under one lock, but a reader fetches them with two calls and may get
    // state1 from before a change and state2 from after it.
    m_state1 = state1;
    m_state2 = state2;
}

QHttpServer::QHttpServer(IfApp *app, const QHttpConfigurationInfo &config, const QString &owner,
    QHttpServerStatus *status)
    : m_app(app)
    , m_config(config)
    , m_owner(owner)
    , m_status(status)
{ }

QHttpServer::~QHttpServer()
{
    stopServer();
}

void QHttpServer::stopServer()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

bool QHttpServer::waitForListener(int timeoutMs)
{
    return m_listenerTried.tryAcquire(1, timeoutMs);
}

void QHttpServer::log(const QString &text)
{
    if (m_app && m_app->log())
        m_app->log()->log(text, QStringLiteral("Http server"), QStringLiteral("Core"));
}

void QHttpServer::run()
{
    const QString where
        = m_config.interfaceAddr + QStringLiteral(".") + QString::number(m_config.port);
    log(QStringLiteral("Starting Http server on ") + where);
    {
        HttpListener listener(m_owner, m_status, m_config, m_app);
        // There is a single permit for each run, so one successful wait uses it up and a second
        // one times out.
        m_listenerTried.release();
        exec();
    }
    log(QStringLiteral("Stopping Http server on ") + where);
}
