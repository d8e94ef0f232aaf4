/*
 * Runs the server core as a system service. The service host calls start() once before its event
 * loop and stop() once after it; both pass the call on to the core and note it in the system log
 * and in the application log.
 */
#include "server/core/netservice.h"

#include "core/app.h"

#include <QCoreApplication>

namespace {
const QString kNetServiceSource = QStringLiteral("Tolmarc");
const QString kNetServiceCategory = QStringLiteral("Core");
} // namespace

QNetService::QNetService(int argc, char **argv)
    : QServiceHost(argc, argv, QStringLiteral("Tolmarc"))
{
    setServiceDescription(
        QStringLiteral("Tolmarc manages DVR list,connects reports and emergency events from all "
                       "DVR's and controlls access to DVR devices."));
}

void QNetService::start()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tolmarc"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnholtsystems"));
    logMessage(QStringLiteral("Tolmarc: Starting system service ..."));
    m_core.start(false);
    m_core.app()->log()->log(
        QStringLiteral("Service started"), kNetServiceSource, kNetServiceCategory);
}

void QNetService::stop()
{
    logMessage(QStringLiteral("Tolmarc: Stopping system service ..."));
    // The application exists only while the core runs, and the core's stop deletes it, so this
    // line has to be logged first.
    if (m_core.app())
        m_core.app()->log()->log(
            QStringLiteral("Service stopped."), kNetServiceSource, kNetServiceCategory);
    m_core.stop();
}
