/*
 * Serves a test as the object behind a proxy path: commands that reach the proxy go to the test's
 * handler, and messages the test publishes go out to the proxy's observers. The constructor
 * settles the proxy and its service interface once; attach, detach and publish all go through that
 * service and return false when the proxy offers none.
 */
#include "tests/support/client/window/servedobject.h"

#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "media/objectproxy.h"

namespace tolmarc::test {

class ServedObject::Observer final : public IfObjectProxyObserver
{
public:
    explicit Observer(Handler handler)
        : m_handler(std::move(handler))
    { }
    void takeCommand(IfMsgBase *command) override
    {
        // An empty handler is allowed; the command is then dropped without an answer.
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
        // Registering the new proxy lets later lookups of the path find this same one; without a
        // manager it is held here alone.
        if (objects)
            objects->addObject(path, m_proxy.get());
    }
    m_service = m_proxy.query<IfObjectProxyService>();
    if (attached)
        attach();
}

ServedObject::~ServedObject()
{
    // Detaching comes first because the observer dies with this object.
    detach();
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

} // namespace tolmarc::test
