/*
 * Connects a test's handler to an object proxy. The constructor finds or creates the proxy and
 * queries its service, attach() registers the observer there, and commands that reach the observer
 * go straight to the handler. publish() sends messages the other way. Without the service,
 * attach(), detach() and publish() return false.
 */
#include "tests/support/media/servedobject.h"

#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/notify.h"
#include "media/objectproxy.h"

#include <chrono>

namespace tolmarc::test {

class ServedObject::Observer final : public IfObjectProxyObserver
{
public:
    explicit Observer(Handler handler)
        : m_handler(std::move(handler))
    { }
    void takeCommand(IfMsgBase *command) override
    {
        // Calling an empty std::function throws, so without a handler the command is left as it
        // is.
        if (m_handler)
            m_handler(command);
    }
    bool attach(IfObjectProxyService *service) override { return service && service->attach(this); }
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override { return false; }

private:
    Handler m_handler;
};

ServedObject::ServedObject(IfApp *app, const QString &path, Handler handler, bool attached)
    : m_path(path)
    , m_observer(std::make_unique<Observer>(std::move(handler)))
{
    // The proxy the manager has or makes for the path, else a new one.
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    if (objects)
        m_proxy = objects->object<IfObjectProxy>(path);
    if (!m_proxy) {
        // A new counted object holds no reference until the holder takes one.
        m_proxy
            = QIfHolder<IfObjectProxy>(static_cast<IfObjectProxy *>(new QObjectProxy(app, path)));
        if (objects)
            objects->addObject(path, m_proxy.get());
    }
    m_service = m_proxy.query<IfObjectProxyService>();
    if (attached)
        attach();
}

ServedObject::~ServedObject()
{
    // Detached while m_observer is still alive, as the service was given a plain pointer to it.
    // The threads are joined because destroying a joinable std::thread ends the program.
    detach();
    for (std::thread &finisher : m_finishers)
        finisher.join();
}

bool ServedObject::attach()
{
    return m_service && m_service->attach(m_observer.get());
}

bool ServedObject::detach()
{
    return m_service && m_service->detach();
}

bool ServedObject::publish(IfMsgBase *message)
{
    return m_service && m_service->notifyObservers(message);
}

void ServedObject::finishWhenWaited(IfCmd *command, int result)
{
    QIfHolder<IfCmd> held(command);
    auto *notify = dynamic_cast<QNotify *>(command->notify());
    // Counted before the thread starts, so a waiter that subscribes right after this call still
    // shows as an increase: with 2 subscribers now, the thread waits for a third. Without a
    // QNotify the loop is skipped and the command finishes at once.
    const int before = notify ? notify->subscriberCount() : 0;
    m_finishers.emplace_back([held, notify, before, result] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (notify && notify->subscriberCount() <= before
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        held->finish(result);
    });
}

} // namespace tolmarc::test
