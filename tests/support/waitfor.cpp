/*
 * Polls the condition, running Qt events between checks only on the application object's own
 * thread.
 */
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tolmarc::test {

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // One last check, in case the condition came true just before the deadline.
        if (deadline.hasExpired())
            return condition();
        if (QCoreApplication::instance()
            && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

} // namespace tolmarc::test
