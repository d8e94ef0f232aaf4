/*
 * Gives scheduler events their common base: it reads and stores an item's settings and keeps a
 * subscription as two parts, the watched object and the callback connection to it. The free
 * functions add categories and factories to the item factory. A caller gets that factory from
 * schedulerCategory(), which may yield null, and passes it on to the two register functions, which
 * need a non-null one.
 */
#include "server/base/schedulerevent.h"

#include "scheduler/ifscheduleritemfactory.h"

#include "core/ifapp.h"
#include "core/ifobjectmanager.h"

QServerSchedulerEvent::QServerSchedulerEvent(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : m_app(app)
    , m_task(task)
    , m_settings(settings)
    , m_id(itemId)
    , m_callbacks(scheduler)
{ }

QServerSchedulerEvent::~QServerSchedulerEvent()
{
    unsubscribe();
}

bool QServerSchedulerEvent::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerEvent>(this, id, out);
}

void QServerSchedulerEvent::unsubscribe()
{
    // Disconnects while the proxy is still held; released first, the object could go while the
    // callbacks are still connected to it.
    m_callbacks.clear();
    m_events = QIfHolder<IfObjectProxy>();
}

QIfHolder<IfObjectProxy> QServerSchedulerEvent::object(const QString &path) const
{
    if (!m_app || !m_app->objectManager())
        return QIfHolder<IfObjectProxy>();
    return m_app->objectManager()->object<IfObjectProxy>(path);
}

QVariant QServerSchedulerEvent::setting(const char *key, const QVariant &fallback) const
{
    return m_settings ? m_settings->value(QString::fromLatin1(key), fallback) : fallback;
}

void QServerSchedulerEvent::storeSettings(const QSettingValues &values)
{
    if (!m_settings)
        return;
    for (const auto &value : values)
        m_settings->setValue(QString::fromLatin1(value.first), value.second);
    // One sync after the loop covers the whole batch.
    m_settings->sync();
}

IfSchedulerItemFactory *schedulerCategory(IfApp *app, const QString &category, const QString &text)
{
    IfSchedulerItemFactory *factory = app ? app->schedulerItemFactory() : nullptr;
    if (factory)
        factory->addCategory(category, text);
    return factory;
}

void registerSchedulerEvent(IfSchedulerItemFactory *factory, const QString &category,
    const QString &kind, IfSchedulerEventFactory *event)
{
    // A refused event factory is deleted here, so the caller must not count on the pointer after
    // this call.
    if (!factory->registerEventFactory(category, kind, event))
        event->deleteThis();
}

void registerSchedulerAction(IfSchedulerItemFactory *factory, const QString &category,
    const QString &kind, IfSchedulerActionFactory *action)
{
    if (!factory->registerActionFactory(category, kind, action))
        action->deleteThis();
}
