/*
 * Adds a typed handle to the base observer: attach asks the service for its output interface and
 * keeps it, the setters write through it, and detach drops it.
 */
#include "server/coreplugins/outputserviceobserver.h"

#include "media/ifchannels.h"

QOutputServiceObserver::QOutputServiceObserver(IfTaskQueue *queue, const QString &name, int tag)
    : QObjectProxyObserver(queue, name, tag)
{ }

QOutputServiceObserver::~QOutputServiceObserver()
{
    // Here, while this class's detach is still the one that runs.
    detach();
}

bool QOutputServiceObserver::attach(IfObjectProxyService *service)
{
    if (!QObjectProxyObserver::attach(service))
        return false;
    // May stay null for a service without that interface; attach still succeeds and the setters do
    // nothing.
    m_output = QIfHolder<IfOutputService>::adopt(qIfCast<IfOutputService>(service));
    return true;
}

bool QOutputServiceObserver::detach()
{
    m_output = nullptr;
    return QObjectProxyObserver::detach();
}

void QOutputServiceObserver::setName(const QString &name)
{
    if (m_output)
        m_output->setName(name);
}

void QOutputServiceObserver::setState(bool on)
{
    if (m_output)
        m_output->setActive(on);
}
