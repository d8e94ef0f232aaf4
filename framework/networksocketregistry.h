#pragma once

// QNetworkSocketRegistry: the sockets and listeners open on one I/O service,
// so that the network stop can close what their owners left open (a socket
// with a read under way keeps the service busy for ever).
//
// One registry per I/O service, made on first use as a service of the I/O
// context. Message sockets and network servers add themselves when they are
// made and remove themselves first thing in their destructors.
//
// Thread: add and remove from any thread; closeAll on the thread that runs
// the I/O service. closeAll holds the registry's lock while it closes, so a
// destructor on another thread waits for it; closing calls no observer (the
// pending operations end as aborted and report through their completions).

#include <QList>
#include <QString>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <mutex>

// A socket or listener that the registry can close.
class QNetworkClosable
{
public:
    // A short description for the log: "socket 7 to 127.0.0.1:4000".
    virtual QString stopDescription() = 0;
    // Closes the operating system's socket, without calling anyone; false
    // when there was nothing open.
    virtual bool closeForStop() = 0;

protected:
    ~QNetworkClosable() = default;
};

class QNetworkSocketRegistry : public boost::asio::execution_context::service
{
public:
    static boost::asio::execution_context::id id;

    explicit QNetworkSocketRegistry(boost::asio::execution_context &context);

    static QNetworkSocketRegistry &of(boost::asio::io_context &io);

    void add(QNetworkClosable *item);
    void remove(QNetworkClosable *item);
    int size();
    // Closes everything still registered; told the description of each one
    // that was open.
    void closeAll(const std::function<void(const QString &)> &closed);

private:
    void shutdown() override { }

    std::mutex m_mutex; // a standard one, so that ThreadSanitizer sees the order
    QList<QNetworkClosable *> m_items;
};
