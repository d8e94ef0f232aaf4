// ThreadSanitizer build only (`make tsan`): makes Qt's locks visible to it.
//
// Debian's Qt is not built with ThreadSanitizer, and Qt 5's QMutex locks with
// futexes inside libQt5Core, so ThreadSanitizer would not see a lock taken or
// released and would report every access that a QMutex (QRecursiveMutex,
// QMutexLocker, QReadWriteLock, QSemaphore) orders as a race. The test
// programs therefore define the out-of-line lock calls themselves: each calls
// Qt's own function (found with dlsym(RTLD_NEXT)) and tells ThreadSanitizer
// that the lock's address was acquired after it or released before it. A
// definition in the executable takes the place of Qt's for every call of our
// code; Qt's internal calls keep going to Qt directly.
//
// Condition variables need nothing: QWaitCondition waits on a pthread
// condition, which ThreadSanitizer intercepts; its wait() is annotated below
// only for the QMutex it releases and takes again inside Qt.
//
// QThread::wait() orders the thread's end before its return with a QMutex
// inside Qt as well. QThread::start() therefore connects the thread's
// finished() (emitted on the thread after run() returned) to a release of the
// QThread's address, and wait() acquires it once the thread has ended.
//
// isRunning() and isFinished() order nothing: Qt already answers "not
// running" and "finished" while the thread is still emitting finished(), so an
// owner that deletes its thread must wait() for it first.
//
// QMetaObject::invokeMethod with a function hands it to the receiver's
// thread as a posted event, queued under a QMutex inside Qt as well: the
// function object made on the caller's thread is called and deleted on the
// receiver's. invokeMethodImpl therefore wraps the slot object in one that
// acquires what the caller released before it was posted.
//
// QThreadPool hands a runnable to a worker through a queue under a QMutex
// inside Qt. QThreadPool::start(QRunnable *) therefore wraps the runnable in
// one that acquires what the caller released before it was queued.
#include "core/sanitizers.h"

#if defined(TOLMARC_TSAN)

#include <QDeadlineTimer>
#include <QMutex>
#include <QReadWriteLock>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QVariant>
#include <QWaitCondition>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

template <typename Fn> Fn qtFunction(const char *symbol)
{
    void *address = dlsym(RTLD_NEXT, symbol);
    if (!address) {
        std::fprintf(stderr, "tsanqt: %s not found in Qt: %s\n", symbol, dlerror());
        std::abort();
    }
    return reinterpret_cast<Fn>(address);
}

// One static pointer per Qt function, resolved on first use.
#define TSANQT_REAL(type, symbol) static const auto real = qtFunction<type>(symbol)

// A slot object that orders its calls and its end after its making.
class OrderedSlot final : public QtPrivate::QSlotObjectBase
{
public:
    explicit OrderedSlot(QtPrivate::QSlotObjectBase *inner)
        : QSlotObjectBase(&impl)
        , m_inner(inner)
    { }

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *slot = static_cast<OrderedSlot *>(self);
        __tsan_acquire(slot);
        switch (which) {
        case Destroy:
            slot->m_inner->destroyIfLastRef();
            delete slot;
            break;
        case Call:
            slot->m_inner->call(receiver, args);
            __tsan_release(slot);
            break;
        case Compare:
            if (ret)
                *ret = slot->m_inner->compare(args);
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
};

} // namespace

bool QMetaObject::invokeMethodImpl(
    QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type, void *ret)
{
    TSANQT_REAL(bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *),
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
        "ConnectionTypeEPv");
    auto *ordered = new OrderedSlot(slot);
    __tsan_release(ordered);
    const bool done = real(object, ordered, type, ret);
    if (type == Qt::BlockingQueuedConnection)
        __tsan_acquire(ordered); // the call's results, released after it ran
    return done;
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    TSANQT_REAL(void (*)(QMutex *), "_ZN6QMutex4lockEv");
    real(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    TSANQT_REAL(bool (*)(QMutex *, int), "_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    TSANQT_REAL(void (*)(QMutex *), "_ZN6QMutex6unlockEv");
    __tsan_release(this);
    real(this);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    TSANQT_REAL(bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer),
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(lockedMutex);
    const bool woken = real(this, lockedMutex, deadline);
    __tsan_acquire(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    TSANQT_REAL(
        bool (*)(QWaitCondition *, QMutex *, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(lockedMutex);
    const bool woken = real(this, lockedMutex, time);
    __tsan_acquire(lockedMutex);
    return woken;
}

void QReadWriteLock::lockForRead()
{
    TSANQT_REAL(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock11lockForReadEv");
    real(this);
    __tsan_acquire(this);
}

void QReadWriteLock::lockForWrite()
{
    TSANQT_REAL(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock12lockForWriteEv");
    real(this);
    __tsan_acquire(this);
}

bool QReadWriteLock::tryLockForRead()
{
    TSANQT_REAL(bool (*)(QReadWriteLock *), "_ZN14QReadWriteLock14tryLockForReadEv");
    const bool locked = real(this);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

bool QReadWriteLock::tryLockForRead(int timeout)
{
    TSANQT_REAL(bool (*)(QReadWriteLock *, int), "_ZN14QReadWriteLock14tryLockForReadEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

bool QReadWriteLock::tryLockForWrite()
{
    TSANQT_REAL(bool (*)(QReadWriteLock *), "_ZN14QReadWriteLock15tryLockForWriteEv");
    const bool locked = real(this);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

bool QReadWriteLock::tryLockForWrite(int timeout)
{
    TSANQT_REAL(bool (*)(QReadWriteLock *, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QReadWriteLock::unlock()
{
    TSANQT_REAL(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock6unlockEv");
    __tsan_release(this);
    real(this);
}

void QSemaphore::acquire(int n)
{
    TSANQT_REAL(void (*)(QSemaphore *, int), "_ZN10QSemaphore7acquireEi");
    real(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    TSANQT_REAL(bool (*)(QSemaphore *, int), "_ZN10QSemaphore10tryAcquireEi");
    const bool acquired = real(this, n);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    TSANQT_REAL(bool (*)(QSemaphore *, int, int), "_ZN10QSemaphore10tryAcquireEii");
    const bool acquired = real(this, n, timeout);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

void QSemaphore::release(int n)
{
    TSANQT_REAL(void (*)(QSemaphore *, int), "_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    real(this, n);
}

namespace {

// Runs the runnable given to QThreadPool::start after acquiring what start
// released, and deletes it after the run when Qt would have.
class TsanRunnable final : public QRunnable
{
public:
    explicit TsanRunnable(QRunnable *inner)
        : m_inner(inner)
        , m_deleteInner(inner->autoDelete())
    { }
    void run() override
    {
        __tsan_acquire(this);
        m_inner->run();
        if (m_deleteInner)
            delete m_inner;
    }

private:
    QRunnable *m_inner;
    bool m_deleteInner;
};

} // namespace

void QThreadPool::start(QRunnable *runnable, int priority)
{
    TSANQT_REAL(void (*)(QThreadPool *, QRunnable *, int), "_ZN11QThreadPool5startEP9QRunnablei");
    if (!runnable) {
        real(this, runnable, priority);
        return;
    }
    auto *wrapped = new TsanRunnable(runnable);
    __tsan_release(wrapped);
    real(this, wrapped, priority);
}

void QThread::start(QThread::Priority priority)
{
    TSANQT_REAL(void (*)(QThread *, QThread::Priority), "_ZN7QThread5startENS_8PriorityE");
    static const char *const kAnnotated = "_tolmarc_tsan_finished";
    if (!property(kAnnotated).toBool()) {
        setProperty(kAnnotated, true);
        QObject::connect(
            this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    }
    real(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    TSANQT_REAL(bool (*)(QThread *, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    TSANQT_REAL(bool (*)(QThread *, unsigned long), "_ZN7QThread4waitEm");
    const bool ended = real(this, time);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

#endif
