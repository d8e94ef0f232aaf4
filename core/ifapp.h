#pragma once

// The application object as every plug-in and service sees it. Getters return
// borrowed pointers and take no lock: every service but the command
// dispatcher is fixed between construction and destruction of the application
// object; the dispatcher exists only between the start and stop sequences.
// Services built by higher layers (network manager, frame allocator, device
// manager, codec factory, archive lists, scheduler item factory, command
// dispatcher) are null in a program that does not link them.

#include "core/ifunknown.h"

struct IfAppLog;
struct IfArchive;
struct IfCmdLine;
struct IfConnectionManager;
struct IfDeviceManager;
struct IfFrameAllocator;
struct IfIoManager;
struct IfMediaCodecFactory;
struct IfNetworkCmdDispatcher;
struct IfNetworkManager;
struct IfObjectManager;
struct IfPluginManager;
struct IfSchedulerItemFactory;
struct IfSettingsManager;
struct IfTaskScheduler;
class QCoreTaskScheduler;
class QCoreThreadPool;
class QNetworkManager;

struct IfApp : IfUnknownInterface
{
    Q_IF_ID("{E014BFD3-8500-4693-863C-57B8C38D7543}")

    /** Slot 1: the option table. */
    virtual IfCmdLine *cmdLine() = 0;
    /** Slot 2. */
    virtual IfAppLog *log() = 0;
    /** Slot 3. */
    virtual IfMediaCodecFactory *codecFactory() = 0;
    /** Slot 4. */
    virtual IfPluginManager *pluginManager() = 0;
    /** Slot 5. */
    virtual IfObjectManager *objectManager() = 0;
    /** Slot 6. */
    virtual QCoreThreadPool *cpuThreadPool() = 0;
    /** Slot 7. */
    virtual QCoreThreadPool *taskThreadPool() = 0;
    /** Slot 8: the core task scheduler, or null when there is none. */
    virtual IfTaskScheduler *taskScheduler() = 0;
    /** Slot 9. */
    virtual IfFrameAllocator *frameAllocator() = 0;
    /** Slot 10. */
    virtual IfConnectionManager *connectionManager() = 0;
    /** Slot 11. */
    virtual IfSettingsManager *settingsManager() = 0;
    /** Slot 12: the type registry. */
    virtual IfIoManager *ioManager() = 0;
    /** Slot 13. */
    virtual IfDeviceManager *deviceManager() = 0;
    /** Slot 14. */
    virtual IfSchedulerItemFactory *schedulerItemFactory() = 0;
    /** Slot 15: null when there is none. */
    virtual IfNetworkManager *networkManager() = 0;
    /** Slot 16: the archive lists. */
    virtual IfArchive *archive() = 0;
    /** Slot 17: null before start and after stop. */
    virtual IfNetworkCmdDispatcher *cmdDispatcher() = 0;
    /** Slot 18. */
    virtual ~IfApp() = default;
    /** Slot 19: the core task scheduler object itself. */
    virtual QCoreTaskScheduler *taskSchedulerObject() = 0;
    /** Slot 20: the network manager object itself. */
    virtual QNetworkManager *networkManagerObject() = 0;
};
