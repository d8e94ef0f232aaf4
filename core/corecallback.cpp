#include "core/corecallback.h"

QCoreCallback::QCoreCallback(IfTaskQueue *queue)
    : m_queue(queue)
{ }

QCoreCallback::~QCoreCallback()
{
    clear();
}

bool QCoreCallback::keep(IfNotify *source, QCoreCallbackBase *callback)
{
    QIfHolder<IfCallbackProxy> held(callback);
    if (!callback->subscribe(source))
        return false;
    m_callbacks.append(held);
    return true;
}

void QCoreCallback::remove(IfNotify *source)
{
    if (!source)
        return;
    for (int i = m_callbacks.size() - 1; i >= 0; --i) {
        if (m_callbacks.at(i)->source() == source) {
            QIfHolder<IfCallbackProxy> callback = m_callbacks.takeAt(i);
            callback->disconnect();
        }
    }
}

void QCoreCallback::clear()
{
    // Taken out first: a receiver's method may run while we disconnect (on
    // another thread, or a direct callback being notified) and touch the holder.
    QList<QIfHolder<IfCallbackProxy>> callbacks;
    callbacks.swap(m_callbacks);
    for (const QIfHolder<IfCallbackProxy> &callback : callbacks)
        callback->disconnect();
}
