#pragma once

// An object of the console's object manager that a test serves: the object
// proxy of the path, with an observer that hands every command to
// the test's handler at once, on the thread that ran the command. The handler
// completes the command (or leaves it pending); it must not call back into the
// proxy. Messages are published from any thread.

#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

struct IfApp;
struct IfCmd;
struct IfMsgBase;

namespace tolmarc::test {

class ServedObject
{
public:
    using Handler = std::function<void(IfMsgBase *command)>;

    // Takes the proxy that the object manager has or makes for the path, else
    // stores a new one under it; with attached, serves it at once.
    ServedObject(IfApp *app, const QString &path, Handler handler, bool attached = true);
    ~ServedObject();
    ServedObject(const ServedObject &) = delete;
    ServedObject &operator=(const ServedObject &) = delete;

    bool attach();
    bool detach();
    // Publishes the message to the proxy's subscribers.
    bool publish(IfMsgBase *message);
    // Leaves the command pending and finishes it with the result from another
    // thread once its caller waits for it (its notify gains a subscriber), as
    // an answer over the network arrives; without a waiter, after 5 s. The
    // destructor waits for these threads.
    void finishWhenWaited(IfCmd *command, int result);
    IfObjectProxy *proxy() const { return m_proxy.get(); }
    QString path() const { return m_path; }

private:
    class Observer;
    QString m_path;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfObjectProxyService> m_service;
    std::unique_ptr<Observer> m_observer;
    std::vector<std::thread> m_finishers;
};

} // namespace tolmarc::test
