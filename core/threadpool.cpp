/*
 * Sets up the QThreadPool behind the task queues and hands it each task wrapped in a
 * QCoreRunnable. execute() and post() both end in start(), and the derived constructors only
 * choose limits, first the built-in ones and then those of the option table if there is one.
 */
#include "core/threadpool.h"

#include "core/check.h"
#include "core/ifcmdline.h"

#include <QThread>
#include <QtDebug>

#include <limits>

namespace {

constexpr int kDefaultExpiryMs = 30000;
constexpr int kTaskPoolThreads = 16;

// Reads an integer option; a value that is not an integer, or is below
// minimum, is reported and replaced by the default.
int intOption(IfCmdLine *cmdLine, const char *name, int defaultValue, int minimum)
{
    const QString key = QString::fromLatin1(name);
    // The default stands in for a missing option, so it passes the checks below without a warning.
    const QVariant value = cmdLine->value(key, defaultValue);
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < minimum) {
        qWarning().noquote() << QStringLiteral("Option %1: \"%2\" is not a valid value, using %3")
                                    .arg(key, value.toString())
                                    .arg(defaultValue);
        return defaultValue;
    }
    return number;
}

} // namespace

void QCoreRunnable::run()
{
    m_task->run();
}

QCoreThreadPool::QCoreThreadPool()
{
    m_pool.setExpiryTimeout(kDefaultExpiryMs);
}

QCoreThreadPool::~QCoreThreadPool() = default;

bool QCoreThreadPool::start(IfTask *task, int priority)
{
    // Refused before a runnable is made, so run() can rely on having a task.
    Q_CHECK_LOG(nullptr, task, "Core", return false);
    m_pool.start(new QCoreRunnable(task), priority);
    return true;
}

bool QCoreThreadPool::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfTaskQueue>(this, id, out);
}

bool QCoreThreadPool::execute(IfTask *task)
{
    return start(task, 0);
}

bool QCoreThreadPool::post(IfTask *task)
{
    return start(task, 0);
}

QCoreThreadPoolCpu::QCoreThreadPoolCpu(IfCmdLine *cmdLine)
{
    const int ideal = QThread::idealThreadCount();
    m_pool.setMaxThreadCount(ideal);
    // A negative timeout means that idle threads are kept for good.
    m_pool.setExpiryTimeout(-1);
    if (cmdLine)
        m_pool.setMaxThreadCount(intOption(cmdLine, "threadPoolCpuThreads", ideal, 1));
}

QCoreThreadPoolTask::QCoreThreadPoolTask(IfCmdLine *cmdLine)
{
    m_pool.setMaxThreadCount(kTaskPoolThreads);
    if (cmdLine) {
        m_pool.setMaxThreadCount(intOption(cmdLine, "threadPoolThreads", kTaskPoolThreads, 1));
        // The lowest int as minimum lets every integer through, including negative ones for
        // threads that never expire; only text that is no integer falls back to 30000.
        m_pool.setExpiryTimeout(intOption(
            cmdLine, "threadPoolExpiryTimeout", kDefaultExpiryMs, std::numeric_limits<int>::min()));
    }
}
