/*
 * Turns matching events of the watched server object into a camera shown in the operator's current
 * window. Notifications go from m_proxy through m_callbacks to onNotify, which unpacks the event;
 * onEvent tests it with isCameraEvent and showCamera switches the view. Without a proxy nothing is
 * connected and the object stays idle.
 */
#include "client/plugins/bolid/bolideventslist.h"

#include "client/shell/apploginterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/objectpage.h"
#include "core/corecallback.h"
#include "core/ifobjectproxy.h"
#include "core/objectpath.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

QBolidEventsList::QBolidEventsList(
    const QConsoleServices &services, const QString &objectPath, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    m_proxy = qObjectProxy(services.app(), objectPath);
    if (!m_proxy)
        return;
    m_callbacks->connect(m_proxy->messageNotify(), this, &QBolidEventsList::onNotify);
    services.appLog().write(
        QStringLiteral("starting bolid events list  object"), QStringLiteral("Bolid"));
}

QBolidEventsList::~QBolidEventsList()
{
    // No notification arrives once the callbacks are gone; the proxy goes
    // after them.
    m_callbacks.reset();
}

QString QBolidEventsList::recorderOf(const QDvrEvent &event)
{
    return event.dvrId.isEmpty() ? event.data : event.dvrId;
}

bool QBolidEventsList::isCameraEvent(const QDvrEvent &event)
{
    // The texts are matched with case. A message "Show camera 3" with value 3 and a recorder
    // passes; value -1 or no recorder at all fails.
    return !event.sourceName.contains(QLatin1String("Bolid server"))
        && event.message.contains(QLatin1String("Show camera")) && event.value >= 0
        && !recorderOf(event).isEmpty();
}

void QBolidEventsList::onNotify(IfMsgBase *message, int)
{
    if (!message || message->isCommand() || message->interfaceId() != IfDvrEventNotify::kId)
        return;
    // static_cast checks nothing, so the message kind and interface id must have been tested
    // above.
    const auto *data
        = static_cast<const QDvrEventNotifyData *>(static_cast<IfMsg *>(message)->data());
    if (data)
        onEvent(data->event);
}

void QBolidEventsList::onEvent(const QDvrEvent &event)
{
    if (isCameraEvent(event))
        showCamera(event);
}

void QBolidEventsList::showCamera(const QDvrEvent &event)
{
    if (!m_proxy)
        return;
    const QString path = QChannelPath(
        QStringLiteral("video"), QChannelPath::Live, 0, recorderOf(event), int(event.value))
                             .toString();
    WindowManagerInterface *windows = &m_services.windows();
    const QString window = windows->currentWindow();
    // Without a state for the window the view is left alone, but the channel below still becomes
    // the current one.
    if (WindowStateInterface *state = windows->windowState(window))
        state->setView(path);
    {
        CurrentItemInterface *current = &m_services.current();
        current->setVideoChannel(path);
    }
}
