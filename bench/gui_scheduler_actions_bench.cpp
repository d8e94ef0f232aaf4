// The show-message action of the console's scheduler: 10,000 runs from a
// worker thread, each with five variables, handed over to the GUI thread and
// put into the message center, against 10,000 bare queued calls
// (QMetaObject::invokeMethod) from a worker thread that append the same
// substituted texts to a list on the GUI thread. The action is measured into
// the center's message stack (its message dialog closed), and once more with
// the dialog open, which lays itself out and shows anew for every message.
//
// The ratios (reference time / action time; 1 is as fast as the reference)
// and the resident memory before and after the runs (the status objects of
// the runs are freed once delivered) are printed at the end.

#include "residentmemory.h"

#include "client/scheduler/schedulerguiactions.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/shell/messagecenter.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifsettings.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/schedulervariables.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QMetaObject>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 10000;
const QString kMessage
    = QStringLiteral("%EventName% at %Time% on %Date%: %DeviceName% %SourceName%");

std::map<std::string, double> g_ns;
tolmarc::test::KivFixture *g_shell = nullptr;
IfSchedulerAction *g_action = nullptr;

QSchedulerValues valuesOf(int run)
{
    return {{QStringLiteral("EventName"), QStringLiteral("Motion <zone %1>").arg(run % 16)},
        {QStringLiteral("Time"), QStringLiteral("12:%1:%2").arg(run / 60 % 60).arg(run % 60)},
        {QStringLiteral("Date"), QStringLiteral("2026-12-19")},
        {QStringLiteral("DeviceName"), QStringLiteral("Recorder & Co")},
        {QStringLiteral("SourceName"), QStringLiteral("Camera %1").arg(run % 8)}};
}

// Runs the GUI thread until the count reaches the target.
void deliverUntil(const std::atomic<int> &count, int target)
{
    while (count.load() < target)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void showMessages(benchmark::State &state, const char *key)
{
    std::atomic<int> shown {0};
    QMessageCenter *center = g_shell->shell().message();
    const QMetaObject::Connection counting = QObject::connect(center,
        &QMessageCenter::currentMessageChanged, [&shown](const QString &, QAction *) { ++shown; });
    for (auto _ : state) {
        shown = 0;
        const auto start = Clock::now();
        std::thread worker([] {
            for (int run = 0; run < kRuns; ++run)
                g_action->trigger(nullptr, valuesOf(run), true);
        });
        deliverUntil(shown, kRuns);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        worker.join();
        state.SetIterationTime(ns / 1e9);
        g_ns[key] += ns / kRuns;
        center->clear();
    }
    QObject::disconnect(counting);
    g_ns[key] /= double(state.iterations());
}

qint64 g_residentBefore = -1;
qint64 g_residentAfter = -1;

void BM_ShowMessageAction(benchmark::State &state)
{
    g_shell->shell().message()->shutdown();
    g_residentBefore = residentKb();
    showMessages(state, "action");
    QCoreApplication::processEvents();
    g_residentAfter = residentKb();
}

void BM_ShowMessageActionWithDialog(benchmark::State &state)
{
    g_shell->shell().message()->init(nullptr);
    showMessages(state, "dialog");
}

void BM_BareQueuedCalls(benchmark::State &state)
{
    std::atomic<int> appended {0};
    QStringList list;
    QObject receiver;
    for (auto _ : state) {
        appended = 0;
        list.clear();
        const auto start = Clock::now();
        std::thread worker([&] {
            for (int run = 0; run < kRuns; ++run) {
                const QSchedulerValues values = valuesOf(run);
                QMetaObject::invokeMethod(
                    &receiver,
                    [&list, &appended, values] {
                        list.append(substituteVariables(kMessage, values));
                        ++appended;
                    },
                    Qt::QueuedConnection);
            }
        });
        deliverUntil(appended, kRuns);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        worker.join();
        state.SetIterationTime(ns / 1e9);
        g_ns["bare"] += ns / kRuns;
    }
    g_ns["bare"] /= double(state.iterations());
}

} // namespace

BENCHMARK(BM_ShowMessageAction)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQueuedCalls)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowMessageActionWithDialog)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QKivModules modules({qSchedulerKivModule()});
    auto shell = std::make_unique<tolmarc::test::KivFixture>();
    g_shell = shell.get();
    registerSchedulerMessages(shell->app().ioManager());
    shell->app().connectionManager()->connect(QStringLiteral("bench"), QStringLiteral("admin"), {});
    QIfHolder<IfSettings> group;
    shell->app().settingsManager()->coreGroup(QStringLiteral("guibench.message"), group.slot());
    auto *action = new QSchedulerShowMessageAction(
        &shell->shell(), nullptr, group.get(), nullptr, QStringLiteral("message"));
    QIfHolder<QSchedulerSetMessageAction> set
        = qIoCreate<QSchedulerSetMessageAction>(shell->app().ioManager());
    set->requestRecord().message = kMessage;
    action->handleCommand(set.get());
    g_action = action;

    // One warm-up run into the center without its dialog, from a worker
    // thread as measured, so that the resident size is the settled one (the
    // worker's allocator arena included).
    shell->shell().message()->shutdown();
    {
        std::atomic<int> shown {0};
        const QMetaObject::Connection counting
            = QObject::connect(shell->shell().message(), &QMessageCenter::currentMessageChanged,
                [&shown](const QString &, QAction *) { ++shown; });
        std::thread worker([action] {
            for (int run = 0; run < kRuns; ++run)
                action->trigger(nullptr, valuesOf(run), true);
        });
        deliverUntil(shown, kRuns);
        worker.join();
        QObject::disconnect(counting);
        shell->shell().message()->clear();
    }
    benchmark::RunSpecifiedBenchmarks();
    action->deleteThis();
    const qint64 before = g_residentBefore;
    const qint64 after = g_residentAfter;
    if (g_ns["action"] > 0 && g_ns["bare"] > 0) {
        std::printf("per run: show-message action %.0f ns, bare queued call %.0f ns\n",
            g_ns["action"], g_ns["bare"]);
        std::printf("ratio %-52s %.2f\n", "bare queued calls / show-message action runs",
            g_ns["bare"] / g_ns["action"]);
    }
    if (g_ns["dialog"] > 0 && g_ns["bare"] > 0)
        std::printf("ratio %-52s %.2f (%.0f ns a run)\n",
            "bare queued calls / runs with the message dialog", g_ns["bare"] / g_ns["dialog"],
            g_ns["dialog"]);
    if (before > 0 && after > 0)
        std::printf("resident memory: %lld KiB before, %lld KiB after the runs (%+.1f %%)\n",
            static_cast<long long>(before), static_cast<long long>(after),
            100.0 * double(after - before) / double(before));
    return 0;
}
