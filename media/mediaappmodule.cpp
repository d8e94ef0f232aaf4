/*
 * Builds the media services at set points of the application object's construction and takes them
 * down at the matching points. The module owns them through its unique_ptr members, while the app
 * gets plain pointers through its setters. A service takes its constructor arguments from the app,
 * so moving it to an earlier point needs a check that those are already set there. Start and stop
 * drive just the codec factory, the periodic call just the allocator.
 */
#include "media/mediaappmodule.h"

#include "core/app.h"
#include "core/threadpool.h"
#include "media/corearchive.h"
#include "media/devicemanager.h"
#include "media/mediacodecfactory.h"
#include "media/mediaframeallocator.h"

#include <QCoreApplication>

namespace {

class QMediaAppModule final : public IfAppModule
{
public:
    explicit QMediaAppModule(QObjectFactoryMaker pos)
        : m_pos(pos)
    { }

    void build(QApp &app, QAppPoint point) override
    {
        switch (point) {
        case QAppPoint::SettingsReady:
            m_frameAllocator = std::make_unique<QMediaFrameAllocator>();
            app.setFrameAllocator(m_frameAllocator.get());
            break;
        case QAppPoint::TaskSchedulerReady:
            m_deviceManager = std::make_unique<QDeviceManager>(app.taskScheduler());
            app.setDeviceManager(m_deviceManager.get());
            break;
        case QAppPoint::ConnectionManagerReady:
            // The allocator comes from the app, where SettingsReady put it; were that point built
            // later, the factory would keep null.
            m_codecFactory = std::make_unique<QMediaCodecFactory>(
                app.log(), app.cmdLine(), app.cpuThreadPool(), app.frameAllocator());
            app.setCodecFactory(m_codecFactory.get());
            m_archive = std::make_unique<QCoreArchive>(app.taskScheduler(), 2);
            m_archive->readerObject(0)->setName(
                QCoreApplication::translate("QApp", "Remote archives"));
            m_archive->readerObject(1)->setName(
                QCoreApplication::translate("QApp", "Local archives"));
            app.setArchive(m_archive.get());
            break;
        default:
            break;
        }
    }

    void teardown(QApp &app, QAppPoint point) override
    {
        switch (point) {
        case QAppPoint::ConnectionManagerReady:
            // The app's pointer is cleared before the object dies, so that the app cannot hand out
            // a deleted one. The archive goes first, the reverse of build.
            app.setArchive(nullptr);
            m_archive.reset();
            app.setCodecFactory(nullptr);
            m_codecFactory.reset();
            break;
        case QAppPoint::TaskSchedulerReady:
            app.setDeviceManager(nullptr);
            m_deviceManager.reset();
            break;
        case QAppPoint::SettingsReady:
            app.setFrameAllocator(nullptr);
            m_frameAllocator.reset();
            break;
        default:
            break;
        }
    }

    void registerTypes(QApp &app) override
    {
        qMediaRegisterBuiltinObjectFactories(&app, app.objectManager(), m_pos);
    }

    void start(QApp &, QAppStage stage) override
    {
        // The factory is null until ConnectionManagerReady is built and again after its teardown.
        if (stage == QAppStage::Plugins && m_codecFactory)
            m_codecFactory->init();
    }

    void stop(QApp &, QAppStage stage) override
    {
        if (stage == QAppStage::Plugins && m_codecFactory)
            m_codecFactory->exit();
    }

    void periodic(QApp &) override
    {
        if (m_frameAllocator)
            m_frameAllocator->housekeeping();
    }

private:
    QObjectFactoryMaker m_pos;
    // Declared in the order of building, so that leaving early deletes them
    // in the destructor's order too.
    std::unique_ptr<QMediaFrameAllocator> m_frameAllocator;
    std::unique_ptr<QDeviceManager> m_deviceManager;
    // Members die from last to first, so the allocator outlives the factory that points to it.
    std::unique_ptr<QMediaCodecFactory> m_codecFactory;
    std::unique_ptr<QCoreArchive> m_archive;
};

} // namespace

QAppModuleFactory qMediaAppModule(QObjectFactoryMaker pos)
{
    // pos is captured by value, so the returned function stays usable after this call ends.
    return [pos] { return std::make_unique<QMediaAppModule>(pos); };
}
