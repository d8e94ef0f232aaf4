#pragma once

// The seam through which the layers above the core build the services of the
// application object that the core cannot build itself: the network manager
// and command dispatcher and the core message groups (framework), the frame
// allocator, device manager, codec factory, archive lists and built-in object
// factories (media), and the scheduler item factory with its items
// (scheduler). Each layer registers one extension before the first QApp is
// constructed; QApp calls every registered extension, in registration order,
// at each of the steps below, and the extension does its part of that step
// (or nothing). An extension creates a service with a QApp setter at its
// Create step and deletes it at its Delete step, where it also sets null.
//
// Thread: the Create, Register and Delete steps run on the thread that builds
// and deletes QApp; all other steps on the core task-scheduler thread.
// Extensions are not owned and must outlive every QApp.

#include <QtGlobal>

class QApp;

enum class QAppStep {
    // Construction, in QApp's order.
    CreateNetworkManager,     // QApp::setNetworkManager
    CreateFrameAllocator,     // QApp::setFrameAllocator
    CreateDeviceManager,      // QApp::setDeviceManager, given app.taskScheduler()
    CreateSchedulerItemFactory, // QApp::setSchedulerItemFactory
    CreateCodecFactory,       // QApp::setCodecFactory
    CreateArchive,            // QApp::setArchive: two readers, "Remote archives", "Local archives"
    RegisterMessageGroups,    // general_messages, then cmd_server_messages, in app.ioManager()
    RegisterBuiltinFactories, // object factories, then scheduler categories and items
    // Start sequence.
    CodecsInit,               // "> Codecs init"
    NetworkStart,             // "> Network start": QApp::setCmdDispatcher, then start the network manager
    // Periodic task, every 10000 ms.
    FrameAllocatorHousekeeping,
    // Connection manager load ("> load"), after the plug-ins loaded their data.
    NetworkConnectPlugins,
    SchedulerAttachFactories,
    // Connection manager save ("> save"), before the plug-ins unload their data.
    SchedulerDetachFactories,
    NetworkDisconnectPlugins,
    // Stop sequence.
    NetworkExit,              // "> Network exit": stop the network manager, delete the dispatcher
    CodecsExit,               // "> Codecs exit"
    // Destruction, in QApp's order.
    DeleteArchive,
    DeleteCodecFactory,
    DeleteSchedulerItemFactory,
    DeleteDeviceManager,
    DeleteNetworkManager,
    DeleteFrameAllocator,
};

class IfAppExtension
{
public:
    virtual void step(QApp &app, QAppStep step) = 0;
    // The frame allocator's total allocated size in bytes, or -1 when this
    // extension does not own the frame allocator.
    virtual qint64 frameAllocatedBytes(QApp &) { return -1; }

protected:
    virtual ~IfAppExtension() = default;
};

// Process-wide registration; thread-safe. Registering twice has no effect.
void qAppAddExtension(IfAppExtension *extension);
void qAppRemoveExtension(IfAppExtension *extension);
