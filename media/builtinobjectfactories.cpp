/*
 * Keeps one table of path prefixes and factory makers, from which both the prefix list and the
 * registration are read, so the two have the same order. Registration makes a factory for each row
 * that has a maker and adds it to the manager under that row's prefix.
 */
#include "media/builtinobjectfactories.h"

#include "media/archivemap.h"
#include "media/channelproxies.h"
#include "media/objectfactory.h"
#include "media/objectproxy.h"
#include "media/videochannel.h"

#include <QList>
#include <QStringList>

namespace {

// Each instance has the signature of QObjectFactoryMaker, so a table row can hold it as a plain
// function pointer.
template <class T> IfObjectFactory *make(IfApp *app)
{
    return new QObjectFactory<T>(app);
}

struct Row
{
    const char *prefix;
    QObjectFactoryMaker maker;
};

const Row kTable[] = {
    {"object", make<QObjectProxy>},
    {"video", make<QVideoChannel>},
    {"audio", make<QAudioChannel>},
    {"input", make<QInput>},
    {"output", make<QOutput>},
    {"door", make<QDoor>},
    {"scheduler", make<QObjectProxy>},
    {"pelk", make<QObjectProxy>},
    {"map", make<QCoreArchiveMap>},
    {"serial", make<QObjectProxy>},
    {"pos", nullptr},
    {"app", make<QObjectProxy>},
};

} // namespace

// Lists every row, so "pos" is included even when registration had no maker for it.
QStringList qMediaBuiltinObjectPrefixes()
{
    QStringList prefixes;
    for (const Row &row : kTable)
        prefixes.append(QString::fromLatin1(row.prefix));
    return prefixes;
}

void qMediaRegisterBuiltinObjectFactories(
    IfApp *app, IfObjectManager *manager, QObjectFactoryMaker pos)
{
    if (!manager)
        return;
    // Our own references until all are registered; the manager's keep them
    // alive afterwards, and one it refused goes away with ours.
    QList<QIfHolder<IfObjectFactory>> factories;
    for (const Row &row : kTable) {
        // The "pos" row's maker comes from the caller.
        const QObjectFactoryMaker maker = row.maker ? row.maker : pos;
        if (!maker)
            continue;
        QIfHolder<IfObjectFactory> factory(maker(app));
        if (!factory)
            continue;
        manager->addObject(QString::fromLatin1(row.prefix), factory.get());
        factories.append(factory);
    }
}
