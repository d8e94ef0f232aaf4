// Notifications from a worker thread delivered on the GUI thread: through
// QCallback (queue, one posted event per entry, the signal) against a bare
// QCoreApplication::postEvent of the same count. A second case blocks the GUI
// thread for 200 ms while the worker keeps notifying: the queue holds its
// capacity and rejects the rest; the cost of a rejection is printed.
//
// The ratio (QCallback time / bare postEvent time) is printed at the end.

#include "client/shell/callback.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCount = 100000;
std::map<std::string, double> g_nsPerItem;

class Sink : public QObject
{
public:
    int received = 0;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User + 2) {
            ++received;
            return true;
        }
        return QObject::event(e);
    }
};

void drainUntil(const int &received, int count)
{
    while (received < count)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_QCallbackDelivery(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state) {
        QNotify notifier;
        QObject receiver;
        QCallback callback(&receiver, nullptr, &notifier, nullptr, kCount);
        int received = 0;
        QObject::connect(&callback, &QCallback::callback, [&received] { ++received; });
        const auto start = Clock::now();
        std::thread worker([&notifier] {
            for (int i = 0; i < kCount; ++i)
                notifier.notify(nullptr, i);
        });
        drainUntil(received, kCount);
        worker.join();
        ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    g_nsPerItem["callback"] = ns / double(state.iterations() * kCount);
}

void BM_BarePostEvent(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state) {
        Sink sink;
        const auto start = Clock::now();
        std::thread worker([&sink] {
            for (int i = 0; i < kCount; ++i)
                QCoreApplication::postEvent(&sink, new QEvent(QEvent::Type(QEvent::User + 2)));
        });
        drainUntil(sink.received, kCount);
        worker.join();
        ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    g_nsPerItem["bare"] = ns / double(state.iterations() * kCount);
}

// The GUI thread is blocked for 200 ms while the worker notifies as fast as
// it can; counters: entries held, rejected, ns per rejected notification.
void BM_QCallbackBlockedGui(benchmark::State &state)
{
    for (auto _ : state) {
        QNotify notifier;
        QObject receiver;
        QCallback callback(&receiver, nullptr, &notifier, nullptr);
        int received = 0;
        QObject::connect(&callback, &QCallback::callback, [&received] { ++received; });
        std::atomic<bool> stop {false};
        std::atomic<qint64> sent {0};
        std::atomic<double> rejectNs {0};
        std::thread worker([&] {
            // Fill the queue, then time the notifications that are rejected.
            for (int i = 0; i < 1000; ++i)
                notifier.notify(nullptr, i);
            sent = 1000;
            const auto start = Clock::now();
            qint64 n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                notifier.notify(nullptr, 0);
                ++n;
            }
            rejectNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count()
                / double(n ? n : 1);
            sent += n;
        });
        QThread::msleep(200); // the blocked GUI thread
        stop = true;
        worker.join();
        state.counters["held"] = callback.queue()->size();
        state.counters["rejected"] = double(callback.queue()->rejected());
        state.counters["ns_per_rejection"] = rejectNs.load();
        drainUntil(received, 1000);
        state.counters["delivered"] = received;
    }
}

} // namespace

BENCHMARK(BM_QCallbackDelivery)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePostEvent)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCallbackBlockedGui)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_nsPerItem["callback"] > 0 && g_nsPerItem["bare"] > 0)
        std::printf("ratio %-46s %.2f\n", "QCallback delivery / bare postEvent",
            g_nsPerItem["callback"] / g_nsPerItem["bare"]);
    return 0;
}
