/*
 * Keeps a mutex-guarded list of raw pointers to closable items and closes them all on request,
 * reporting the ones that were open.
 */
#include "framework/networksocketregistry.h"

boost::asio::execution_context::id QNetworkSocketRegistry::id;

QNetworkSocketRegistry::QNetworkSocketRegistry(boost::asio::execution_context &context)
    : boost::asio::execution_context::service(context)
{ }

QNetworkSocketRegistry &QNetworkSocketRegistry::of(boost::asio::io_context &io)
{
    return boost::asio::use_service<QNetworkSocketRegistry>(io);
}

void QNetworkSocketRegistry::add(QNetworkClosable *item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.append(item);
}

void QNetworkSocketRegistry::remove(QNetworkClosable *item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.removeOne(item);
}

int QNetworkSocketRegistry::size()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.size();
}

void QNetworkSocketRegistry::closeAll(const std::function<void(const QString &)> &closed)
{
    QStringList descriptions;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (QNetworkClosable *item : qAsConst(m_items)) {
            // Asked before closing, since a server reads its port from the open acceptor and would
            // give 0 afterwards. Neither call may add or remove items: the mutex is held and not
            // recursive. Closed items stay listed, and a second closeAll skips those that report
            // nothing open.
            const QString description = item->stopDescription();
            if (item->closeForStop())
                descriptions << description;
        }
    }
    // Told outside the lock: the log may take its time.
    if (closed) {
        for (const QString &text : qAsConst(descriptions))
            closed(text);
    }
}
