/*
 * Checks how a notifier keeps its slots while callbacks change the subscriber list from inside a
 * delivery. A removal empties a slot without moving the later ones, an added callback takes an
 * empty slot before the list grows, and empty slots disappear only at the end of the list. The
 * tests tell the cases apart by the order of recorded calls, by slot and subscriber counts, and by
 * the callbacks' reference counts.
 */
#include "core/notify.h"
#include "tests/support/notifyrecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Calls its hook with the code of each notification.
using FnCallback = NotifyRecorder;

} // namespace

TEST(Notify, RemovingDuringDeliveryEmptiesTheSlotAndLaterCallbacksStillRun)
{
    QNotify notify;
    std::vector<int> calls;
    QIfHolder<FnCallback> second(new FnCallback([&](int) { calls.push_back(2); }));
    // The hook reads the holder when it runs, not when it is built, so it finds the finished
    // holder during delivery and can remove its own callback.
    QIfHolder<FnCallback> first(new FnCallback([&](int) {
        calls.push_back(1);
        notify.remove(first.get(), nullptr);
    }));
    QIfHolder<FnCallback> third(new FnCallback([&](int) { calls.push_back(3); }));
    notify.add(first.get(), nullptr);
    notify.add(second.get(), nullptr);
    notify.add(third.get(), nullptr);
    notify.notify();
    EXPECT_EQ(calls, (std::vector<int> {1, 2, 3}));
    // Slot 0 is empty but still counted, which gives three slots and two subscribers. Closing the
    // gap during delivery would shift the second callback into slot 0 and skip it.
    EXPECT_EQ(notify.slotCount(), 3);
    EXPECT_EQ(notify.subscriberCount(), 2);
}

TEST(Notify, AddedDuringDeliveryIsCalledOnlyWhenAppended)
{
    QNotify notify;
    std::vector<int> calls;
    QIfHolder<FnCallback> late(new FnCallback([&](int) { calls.push_back(9); }));
    QIfHolder<FnCallback> gap(new FnCallback([&](int) { calls.push_back(0); }));
    QIfHolder<FnCallback> adder;
    adder = new FnCallback([&](int) {
        calls.push_back(1);
        notify.add(late.get(), nullptr);
    });
    // Slot 0 is emptied, so the callback added during delivery fills it and is
    // not called in this pass.
    notify.add(gap.get(), nullptr);
    notify.add(adder.get(), nullptr);
    notify.remove(gap.get(), nullptr);
    notify.notify();
    EXPECT_EQ(calls, (std::vector<int> {1}));

    // With no gap the new subscriber is appended and called in the same pass.
    QNotify appended;
    calls.clear();
    QIfHolder<FnCallback> adder2(new FnCallback([&](int) {
        calls.push_back(1);
        appended.add(late.get(), nullptr);
    }));
    appended.add(adder2.get(), nullptr);
    appended.notify(nullptr, 7);
    EXPECT_EQ(calls, (std::vector<int> {1, 9}));
}

TEST(Notify, RemovalShrinksOnlyFromTheEndAndReleasesReferences)
{
    QNotify notify;
    std::vector<QIfHolder<FnCallback>> callbacks;
    for (int i = 0; i < 7; ++i) {
        callbacks.emplace_back(new FnCallback([](int) {}));
        notify.add(callbacks.back().get(), nullptr);
    }
    // One reference belongs to the test's holder and one to the notifier.
    EXPECT_EQ(callbacks[0]->refCount(), 2);
    EXPECT_EQ(notify.slotCount(), 7);
    notify.remove(callbacks[1].get(), nullptr);
    EXPECT_EQ(notify.slotCount(), 7);
    EXPECT_EQ(callbacks[1]->refCount(), 1);
    // Slot 1 is already empty, so removing callback 2 frees slots 2 and 1 together and leaves only
    // slot 0.
    for (int i = 6; i >= 2; --i)
        notify.remove(callbacks[i].get(), nullptr);
    EXPECT_EQ(notify.slotCount(), 1);
    EXPECT_FALSE(notify.remove(callbacks[3].get(), nullptr));

    // The same pair may be added twice; each add is removed on its own.
    notify.add(callbacks[0].get(), nullptr);
    // The holder's reference plus one for each of the two adds makes 3; clearing must give both
    // back.
    EXPECT_EQ(callbacks[0]->refCount(), 3);
    notify.clear();
    EXPECT_EQ(callbacks[0]->refCount(), 1);
    EXPECT_EQ(notify.slotCount(), 0);
}

TEST(Notify, AnswersOnlyItsOwnedInterfaces)
{
    QNotify notify;
    void *out = nullptr;
    EXPECT_TRUE(notify.queryInterface(IfNotify::kId, &out));
    EXPECT_TRUE(notify.queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_FALSE(notify.queryInterface(IfUnknownObject::kId, &out));
}
