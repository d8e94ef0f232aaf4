// The console's scheduler actions under concurrent use, as the scheduler and
// the console use them: runs from two worker threads while Set commands
// arrive on a third and the texts are read on a fourth, the deliveries on the
// GUI thread. Every run is delivered once, and the parameters read are
// always a pair that one Set stored. Part of `make tsan`.

#include "../consolestandins.h"

#include "client/scheduler/schedulerguiactions.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifsettings.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tolmarc::test;

// Lets two workers start both actions while one thread replaces their parameters and another reads
// their texts, and the main thread waits and counts deliveries through the message center. The
// parameters alternate between two fixed pairs, so a mixture of both would show up as an
// unexpected text. The setting thread ends the reading thread through a flag. The actions are
// released only after the joins, when no thread can still use them.
TEST(GuiActionThreads, RunsSetsAndTextsOnFourThreadsDeliverEveryRunOnce)
{
    constexpr int kRunsPerWorker = 300;
    constexpr int kSets = 200;
    QKivModules modules({qSchedulerKivModule()});
    KivFixture fixture;
    registerSchedulerMessages(fixture.app().ioManager());
    fixture.app().connectionManager()->connect("threads", "admin", QString());
    LayoutStandIn layouts;
    layouts.install(fixture.shell());
    layouts.add("layout.a", "A");
    layouts.add("layout.b", "B");
    // The reader may start before the layout names are in, which is why its check also admits a
    // text with an empty name.
    QSchedulerLayoutTexts::refreshLater(&fixture.shell());

    const auto group = [&fixture](const QString &name) {
        QIfHolder<IfSettings> settings;
        fixture.app().settingsManager()->coreGroup("threads." + name, settings.slot());
        return settings;
    };
    QSchedulerShowMessageAction *message = new QSchedulerShowMessageAction(
        &fixture.shell(), nullptr, group("message").get(), nullptr, "message");
    QSchedulerShowLayoutAction *layout = new QSchedulerShowLayoutAction(
        &fixture.shell(), nullptr, group("layout").get(), nullptr, "layout");
    {
        // Stored before any thread starts, so that a run ahead of the first concurrent Set has a
        // text to show.
        auto set = qIoCreate<QSchedulerSetMessageAction>(fixture.app().ioManager());
        set->requestRecord().message = "first %N%";
        message->handleCommand(set.get());
    }

    std::atomic<int> shown {0};
    // Needs no lock: deliveries append on the GUI thread, which is also the one that reads the
    // list at the end.
    QStringList texts;
    QObject::connect(fixture.shell().message(), &QMessageCenter::currentMessageChanged,
        [&](const QString &text, QAction *) {
            ++shown;
            texts.append(text);
        });
    std::atomic<bool> setting {true};
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 2; ++worker)
        threads.emplace_back([&, worker] {
            for (int n = 0; n < kRunsPerWorker; ++n) {
                // Worker 0 sends the numbers 0 to 299 and worker 1 sends 300 to 599, so no two
                // runs carry the same one.
                message->trigger(nullptr, {{"N", worker * kRunsPerWorker + n}}, true);
                layout->trigger(nullptr, {}, true);
            }
        });
    threads.emplace_back([&] {
        for (int n = 0; n < kSets; ++n) {
            auto setMessage = qIoCreate<QSchedulerSetMessageAction>(fixture.app().ioManager());
            setMessage->requestRecord().message = n % 2 ? "odd %N%" : "even %N%";
            message->handleCommand(setMessage.get());
            auto setLayout = qIoCreate<QSchedulerSetLayoutAction>(fixture.app().ioManager());
            // Odd rounds store window.n1 with layout.a, even ones window.n2 with layout.b; "A on
            // window.n2" could only come from two different Sets.
            setLayout->requestRecord().monitor = n % 2 ? "window.n1" : "window.n2";
            setLayout->requestRecord().layout = n % 2 ? "layout.a" : "layout.b";
            layout->handleCommand(setLayout.get());
        }
        // Ends the reader's loop; without it the join below would wait forever.
        setting = false;
    });
    std::atomic<int> badTexts {0};
    threads.emplace_back([&] {
        while (setting) {
            const QString text = layout->text();
            if (text != "Show layout: A on window.n1" && text != "Show layout: B on window.n2"
                && text != "(item not configured)" && !text.startsWith("Show layout:  on "))
                ++badTexts;
            if (message->text() != "Show message")
                ++badTexts;
        }
    });
    EXPECT_TRUE(waitFor([&] { return shown == 2 * kRunsPerWorker; }, 60000)) << shown.load();
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(badTexts.load(), 0);
    // Nothing more arrives: each run was delivered once.
    waitFor([] { return false; }, 200);
    // A run delivered twice would have raised the count above 600 during the short wait.
    EXPECT_EQ(shown.load(), 2 * kRunsPerWorker);
    for (const QString &text : qAsConst(texts))
        EXPECT_TRUE(
            text.contains(" : first ") || text.contains(" : odd ") || text.contains(" : even "))
            << text.toStdString();
    // The last round is n = 199, an odd one, so layout.a must be what remains.
    EXPECT_EQ(layout->parameter("layout"), "layout.a");
    message->deleteThis();
    layout->deleteThis();
}
