#include "media/builtinobjectfactories.h"

#include "media/archivemap.h"
#include "media/channelproxies.h"
#include "media/objectfactory.h"
#include "media/objectproxy.h"
#include "media/videochannel.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

QMutex &makerLock()
{
    static QMutex lock;
    return lock;
}

QObjectFactoryMaker &posMaker()
{
    static QObjectFactoryMaker maker = nullptr;
    return maker;
}

template <class T>
IfObjectFactory *make(IfApp *app)
{
    return new QObjectFactory<T>(app);
}

IfObjectFactory *makePos(IfApp *app)
{
    QObjectFactoryMaker maker;
    {
        QMutexLocker locker(&makerLock());
        maker = posMaker();
    }
    return maker ? maker(app) : nullptr;
}

struct Row
{
    const char *prefix;
    QObjectFactoryMaker maker;
};

const Row kTable[] = {
    {"object", make<QObjectProxy>},   {"video", make<QVideoChannel>},
    {"audio", make<QAudioChannel>},   {"input", make<QInput>},
    {"output", make<QOutput>},        {"door", make<QDoor>},
    {"scheduler", make<QObjectProxy>}, {"pelk", make<QObjectProxy>},
    {"map", make<QCoreArchiveMap>},   {"serial", make<QObjectProxy>},
    {"pos", makePos},                 {"app", make<QObjectProxy>},
};

} // namespace

void qMediaSetPosObjectFactory(QObjectFactoryMaker maker)
{
    QMutexLocker locker(&makerLock());
    posMaker() = maker;
}

QStringList qMediaBuiltinObjectPrefixes()
{
    QStringList prefixes;
    for (const Row &row : kTable)
        prefixes.append(QString::fromLatin1(row.prefix));
    return prefixes;
}

void qMediaRegisterBuiltinObjectFactories(IfApp *app, IfObjectManager *manager)
{
    if (!manager)
        return;
    // Our own references until all are registered; the manager's keep them
    // alive afterwards, and one it refused goes away with ours.
    QList<QIfHolder<IfObjectFactory>> factories;
    for (const Row &row : kTable) {
        QIfHolder<IfObjectFactory> factory(row.maker(app));
        if (!factory)
            continue;
        manager->addObject(QString::fromLatin1(row.prefix), factory.get());
        factories.append(factory);
    }
}
