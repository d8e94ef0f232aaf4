/*
 * Attaches plug-in objects to proxies of the object manager and passes on what reaches them. A
 * command from the proxy comes to takeCommand, is checked by qVideoServerAccess and then goes to
 * the forward function; publish sends a message the other way, to the proxy's observers. The
 * constructor looks up the proxy and its service, which serve, withdraw and publish rely on.
 */
#include "videoserver/servedobjects.h"

#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/iftask.h"
#include "core/ifuserex.h"

namespace {

class FunctionTask final : public IfTask
{
    Q_IF_COUNTED
public:
    explicit FunctionTask(std::function<void()> function)
        : m_function(std::move(function))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
    }
    void run() override
    {
        if (m_function)
            m_function();
    }

private:
    std::function<void()> m_function;
};

} // namespace

QIfHolder<IfTask> qVideoServerTask(std::function<void()> function)
{
    return QIfHolder<IfTask>(new FunctionTask(std::move(function)));
}

bool qVideoServerAccess(
    IfMsgBase *command, const QString &deviceId, const QString &rightKey, int channel)
{
    IfUnknownObject *context = command ? command->context() : nullptr;
    if (!context)
        return true;
    auto user = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(context));
    // A context that isn't an IfUserEx is refused. The right is asked only when a key is given:
    // with "output" and channel 0 the user needs both the device and that right.
    return user && user->hasAccess(deviceId)
        && (rightKey.isEmpty() || user->hasRight(deviceId, rightKey, channel));
}

QForwardedObject::QForwardedObject(
    IfObjectManager *objects, const QString &path, const QString &deviceId, Forward forward)
    : m_path(path)
    , m_deviceId(deviceId)
    , m_forward(std::move(forward))
{
    if (objects)
        m_proxy = objects->object<IfObjectProxy>(path);
    if (m_proxy)
        m_service = m_proxy.query<IfObjectProxyService>();
}

QForwardedObject::~QForwardedObject()
{
    // attach gave the service this object's address, so the service has to let go first.
    withdraw();
}

bool QForwardedObject::serve()
{
    return m_service && m_service->attach(this);
}

void QForwardedObject::withdraw()
{
    detach();
}

bool QForwardedObject::attach(IfObjectProxyService *service)
{
    return service && service->attach(this);
}

bool QForwardedObject::detach()
{
    return m_service && m_service->detach();
}

bool QForwardedObject::publish(IfMsgBase *message)
{
    return m_service && message && m_service->notifyObservers(message);
}

// A non-null command is either finished here or handed to the forward function, so the forward's
// side has to finish what it gets.
void QForwardedObject::takeCommand(IfMsgBase *command)
{
    if (!command)
        return;
    if (!qVideoServerAccess(command, m_deviceId, m_rightKey, m_rightChannel)) {
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    if (m_forward)
        m_forward(m_path, command);
    else
        command->finish(QCmdResult::NotSupported);
}
