#pragma once

// Notifiers and the callback interface they call.
//
// A notifier keeps a list of subscribed callbacks and calls them all, on the
// notifying thread and under its recursive lock, when it is told that
// something happened, handing on one parameter object and one integer code
// (most often (null, 0), meaning "changed"). Callbacks may add or remove
// subscriptions of the same notifier from inside the call.

#include "core/ifunknown.h"

#include <mutex>

struct IfCallback : IfUnknownObject
{
    Q_IF_ID("{3C1E84A6-FD36-42A7-9978-11FD57B6FADE}")

    /** Slot 4: the user pointer is the one given when subscribing. */
    virtual void invoke(void *user, IfUnknownInterface *parameter, int code) = 0;
};

// Not counted: embedded in its owner.
struct IfNotify : IfUnknownInterface
{
    Q_IF_ID("{00C0D193-F0D3-4650-BF8A-438D249619FD}")

    /** Slot 1: adds a reference and stores the pair; the same pair may be added twice. */
    virtual bool add(IfCallback *callback, void *user) = 0;
    /** Slot 2: empties the first slot equal to the pair; false when none. */
    virtual bool remove(IfCallback *callback, void *user) = 0;
    /** Slot 4: releases every callback. */
    virtual bool clear() = 0;
};

class QNotify : public IfNotify
{
public:
    QNotify();
    ~QNotify() override;
    QNotify(const QNotify &) = delete;
    QNotify &operator=(const QNotify &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    bool add(IfCallback *callback, void *user) override;
    bool remove(IfCallback *callback, void *user) override;
    bool clear() override;

    // Calls every subscribed callback in slot order; a callback appended during
    // the pass is called in the same pass, one that fills an emptied earlier
    // slot is not.
    void notify(IfUnknownInterface *parameter = nullptr, int code = 0);

    // The number of slots in use or emptied before the last used one.
    int slotCount() const;
    int subscriberCount() const;

private:
    struct Slot
    {
        IfCallback *callback = nullptr; // one reference held when not null
        void *user = nullptr;
    };
    static constexpr int kInlineSlots = 3;

    void reserve(int capacity);
    void releaseAll();

    // A plain recursive mutex: it lives inside every command, so it must not
    // cost a heap block of its own.
    mutable std::recursive_mutex m_lock;
    Slot m_inline[kInlineSlots];
    Slot *m_slots = m_inline;
    int m_size = 0;
    int m_capacity = kInlineSlots;
};
