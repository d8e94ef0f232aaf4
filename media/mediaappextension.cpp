/*
 * Creates, starts, stops and deletes the media services when the application object calls out its
 * steps. The extension keeps no pointers of its own: a create step stores the service in the app,
 * and the later steps fetch it back from there. The frame allocator has to exist before the codec
 * factory is created and has to outlive it, because the factory keeps the pointer.
 */
#include "media/mediaappextension.h"

#include "core/app.h"
#include "core/threadpool.h"

#include <QCoreApplication>
#include "media/builtinobjectfactories.h"
#include "media/corearchive.h"
#include "media/devicemanager.h"
#include "media/mediacodecfactory.h"
#include "media/mediaframeallocator.h"

void QMediaAppExtension::step(QApp &app, QAppStep step)
{
    switch (step) {
    case QAppStep::CreateFrameAllocator:
        app.setFrameAllocator(new QMediaFrameAllocator);
        break;
    case QAppStep::DeleteFrameAllocator:
        // The cast back to the concrete class relies on the app still holding the allocator set in
        // CreateFrameAllocator; with none set, deleting null does nothing.
        delete static_cast<QMediaFrameAllocator *>(app.frameAllocator());
        app.setFrameAllocator(nullptr);
        break;
    case QAppStep::FrameAllocatorHousekeeping:
        if (app.frameAllocator())
            app.frameAllocator()->housekeeping();
        break;
    case QAppStep::CreateCodecFactory:
        // The allocator is read once here, so a later setFrameAllocator does not reach the
        // factory.
        app.setCodecFactory(new QMediaCodecFactory(app.log(), app.cmdLine(), app.cpuThreadPool(),
                                                   app.frameAllocator()));
        break;
    case QAppStep::DeleteCodecFactory:
        delete static_cast<QMediaCodecFactory *>(app.codecFactory());
        app.setCodecFactory(nullptr);
        break;
    case QAppStep::CodecsInit:
        if (app.codecFactory())
            static_cast<QMediaCodecFactory *>(app.codecFactory())->init();
        break;
    case QAppStep::CodecsExit:
        if (app.codecFactory())
            static_cast<QMediaCodecFactory *>(app.codecFactory())->exit();
        break;
    case QAppStep::CreateDeviceManager:
        app.setDeviceManager(new QDeviceManager(app.taskScheduler()));
        break;
    case QAppStep::DeleteDeviceManager:
        // Only this extension sets the device manager, so it is ours.
        delete static_cast<QDeviceManager *>(app.deviceManager());
        app.setDeviceManager(nullptr);
        break;
    case QAppStep::CreateArchive: {
        auto *archive = new QCoreArchive(app.taskScheduler(), 2);
        archive->readerObject(0)->setName(QCoreApplication::translate("QApp", "Remote archives"));
        archive->readerObject(1)->setName(QCoreApplication::translate("QApp", "Local archives"));
        app.setArchive(archive);
        break;
    }
    case QAppStep::DeleteArchive:
        delete static_cast<QCoreArchive *>(app.archive());
        app.setArchive(nullptr);
        break;
    case QAppStep::RegisterBuiltinFactories:
        qMediaRegisterBuiltinObjectFactories(&app, app.objectManager());
        break;
    default:
        break;
    }
}

qint64 QMediaAppExtension::frameAllocatedBytes(QApp &app)
{
    // -1 means that there is no allocator, as distinct from 0 for one without pooled frames.
    return app.frameAllocator() ? app.frameAllocator()->allocatedBytes() : -1;
}

QMediaAppExtension *qMediaAppExtension()
{
    // Built on the first call, so static initialisers in other files get a finished object too.
    static QMediaAppExtension extension;
    return &extension;
}

void qMediaAddAppExtension()
{
    qAppAddExtension(qMediaAppExtension());
}
