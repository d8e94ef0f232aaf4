#pragma once

// The network thread's services as its users see them: the two factories,
// the plug-in interface and the manager's plug-in registry.

#include "core/ifunknown.h"

struct IfTaskScheduler;
struct IfMsgSocket;
struct IfMsgSocketObserver;
struct IfCmdSocket;
struct IfCmdSocketObserver;
struct IfNetworkServer;
struct IfMsgServerObserver;
struct IfCmdServerObserver;

// Makes sockets bound to the network thread. Each create hands out the new
// object with one reference for the caller. TLS is not configured in this
// system: a TLS request fails and makes nothing.
struct IfNetworkSocketFactory
{
    /** Slot 0. */
    virtual bool createCmdSocket(
        qint32 id, IfCmdSocketObserver *observer, IfCmdSocket **out, bool tls)
        = 0;
    /** Slot 1. */
    virtual bool createMsgSocket(
        qint32 id, IfMsgSocketObserver *observer, IfMsgSocket **out, bool tls)
        = 0;
    /** Slot 2. */
    virtual ~IfNetworkSocketFactory() = default;
};

// Makes listening servers bound to the network thread; as above.
struct IfNetworkServerFactory
{
    /** Slot 0: accepted connections become command sockets. */
    virtual bool createCmdServer(qint32 id, IfCmdServerObserver *serverObserver,
        IfCmdSocketObserver *socketObserver, IfNetworkServer **out, bool tls)
        = 0;
    /** Slot 1: accepted connections are handed over as message sockets. */
    virtual bool createMsgServer(qint32 id, IfMsgServerObserver *serverObserver,
        IfMsgSocketObserver *socketObserver, IfNetworkServer **out, bool tls)
        = 0;
    /** Slot 2. */
    virtual ~IfNetworkServerFactory() = default;
};

// A component that does its network work on the network thread. Owned by
// whoever made it; the manager only calls it, always on the network thread.
struct IfNetworkPlugin
{
    /** Slot 0: a constant name, used as the log source. */
    virtual const char *name() = 0;
    /** Slot 1: once the thread runs (or at once when added to a running one). */
    virtual void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers)
        = 0;
    /** Slot 2: the application's connection is loaded. */
    virtual void connect() = 0;
    /** Slot 3: the application's connection is saved. */
    virtual void disconnect() = 0;
    /** Slot 4: the thread ends, or the plug-in is removed. */
    virtual void exit() = 0;
    /** Slot 5. */
    virtual ~IfNetworkPlugin() = default;
};

// Owned by the application object; not counted.
struct IfNetworkManager : IfUnknownInterface
{
    Q_IF_ID("{BDF5DD27-840D-423E-8CB4-91EB29108340}")

    /** Slot 1: a plug-in added twice is in the list twice. */
    virtual void addPlugin(IfNetworkPlugin *plugin) = 0;
    /** Slot 2: removes the first occurrence. */
    virtual void removePlugin(IfNetworkPlugin *plugin) = 0;
};
