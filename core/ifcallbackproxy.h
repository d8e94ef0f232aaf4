#pragma once

// The face of a callback object that its holder keeps: it tells which
// notifier the callback is subscribed to and cuts it off. After disconnect a
// callback is inert: notifications are no longer delivered and deliveries
// already queued do nothing.

#include "core/ifunknown.h"

struct IfNotify;

struct IfCallbackProxy : IfUnknownObject
{
    Q_IF_ID("{EC475C30-66A0-45BF-82E4-A7A1068A684C}")

    /** Slot 4: the notifier the callback is subscribed to; null after disconnect. */
    virtual IfNotify *source() = 0;
    /** Slot 5: unsubscribes and clears the receiver. Queued kinds wait for a
        delivery in progress on another thread to finish first. */
    virtual void disconnect() = 0;
};
