/*
 * Takes the scheduler's item factory through the application's life from one switch over the build
 * steps. The extension has no members of its own: QApp holds the factory as a plain pointer, and
 * each later step fetches it back from there. The registrars stand in a process-wide list guarded
 * by a mutex. That list is read out only at the RegisterBuiltinFactories step, so a registrar
 * added after it has no effect until that step runs again.
 */
#include "scheduler/schedulerappextension.h"

#include "core/app.h"
#include "scheduler/scheduleritemfactory.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>

namespace {

QMutex g_registrarLock;
QList<QSchedulerKindRegistrar> g_registrars;

// Hands out a copy so that the registrars run without the lock held. QMutex is not recursive by
// default, so a registrar that adds or removes another one would otherwise block itself.
QList<QSchedulerKindRegistrar> registrars()
{
    QMutexLocker locker(&g_registrarLock);
    return g_registrars;
}

// Only this extension sets the item factory, so the one QApp holds is ours.
QSchedulerItemFactory *itemFactoryOf(QApp &app)
{
    return static_cast<QSchedulerItemFactory *>(app.schedulerItemFactory());
}

void addBuiltinCategories(IfSchedulerItemFactory *factory)
{
    const char *const categories[][2] = {
        {"inputs", QT_TRANSLATE_NOOP("QApp", "Input")},   {"outputs", QT_TRANSLATE_NOOP("QApp", "Output")},
        {"time", QT_TRANSLATE_NOOP("QApp", "Time")},      {"ptz", QT_TRANSLATE_NOOP("QApp", "PTZ")},
        {"system", QT_TRANSLATE_NOOP("QApp", "System")}, {"video", QT_TRANSLATE_NOOP("QApp", "Video")},
    };
    for (const auto &category : categories)
        factory->addCategory(QString::fromLatin1(category[0]), QCoreApplication::translate("QApp", category[1]));
}

} // namespace

void QSchedulerAppExtension::step(QApp &app, QAppStep step)
{
    switch (step) {
    case QAppStep::CreateSchedulerItemFactory:
        app.setSchedulerItemFactory(new QSchedulerItemFactory(&app));
        break;
    case QAppStep::RegisterBuiltinFactories:
        if (IfSchedulerItemFactory *factory = app.schedulerItemFactory()) {
            addBuiltinCategories(factory);
            for (QSchedulerKindRegistrar registrar : registrars())
                registrar(&app, factory);
        }
        break;
    case QAppStep::SchedulerAttachFactories:
        if (QSchedulerItemFactory *factory = itemFactoryOf(app))
            factory->attachFactories();
        break;
    case QAppStep::SchedulerDetachFactories:
        if (QSchedulerItemFactory *factory = itemFactoryOf(app))
            factory->detachFactories();
        break;
    case QAppStep::DeleteSchedulerItemFactory:
        // Deleting null is harmless, so this step also passes when no factory was created.
        delete itemFactoryOf(app);
        app.setSchedulerItemFactory(nullptr);
        break;
    default:
        break;
    }
}

QSchedulerAppExtension *qSchedulerAppExtension()
{
    static QSchedulerAppExtension extension;
    return &extension;
}

void qSchedulerAddAppExtension()
{
    qAppAddExtension(qSchedulerAppExtension());
}

void qSchedulerAddKindRegistrar(QSchedulerKindRegistrar registrar)
{
    QMutexLocker locker(&g_registrarLock);
    // The step calls the entries without a check, so null must not get into the list.
    if (registrar && !g_registrars.contains(registrar))
        g_registrars.append(registrar);
}

void qSchedulerRemoveKindRegistrar(QSchedulerKindRegistrar registrar)
{
    QMutexLocker locker(&g_registrarLock);
    g_registrars.removeAll(registrar);
}
