// Adding recorders one by one to the server's recorder store (the embedded
// SQLite database, the recorder manager and the server's own recorder
// controller as the server runs them: the controller reads the tree and the
// list again after changes, spread out over a series), as a console adds them: one DvrAdd command
// each, every fifth into the newest group (a group is added as the root's
// last child before every hundredth recorder, untimed), the others into the
// root.
// Prints the mean time per added recorder over the first and the last 100
// of RECORDER_ADD_BENCH_COUNT (5,000) and their ratio (first / last, aim
// >= 0.8: the cost stays flat), their medians, how many additions of each
// span took 20 ms or more (those waited behind a reload of the controller or
// a stall of the disk), the CPU time of the process per addition over the
// same spans (the wall times follow the disk's sync latency, which other
// work on the machine moves more than anything the store does), the longest
// single addition, how long after the last addition the controller listed
// every recorder, how many lists the controller loaded over the two spans
// and in all, and what one reading of the whole list takes.
// RECORDER_ADD_BENCH_CONTROLLER=0 leaves the controller out.
// The two spans lie the whole series apart, and the machine's load and its
// disk's sync latency change more in that time than the store's cost does:
// so, after the series, a companion process (this program again, with its
// own fresh database) adds its first 100 recorders while this one adds 100
// more, and the bench prints that pair's ratio too, both spans under the
// same load (each of the two adds to the other's).

#include "server/database/databasebackend.h"
#include "server/database/databasemanager.h"
#include "server/recorders/dvrmanager.h"

#include "dvrcontroller/dvrcontroller.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"

#include "tests/support/appfixture.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace tolmarc::test;

namespace {

// Set in the companion: it adds 100 recorders when told on its input.
bool isCompanion()
{
    return qEnvironmentVariable("RECORDER_ADD_BENCH_COMPANION") == "1";
}

int recorders()
{
    if (isCompanion())
        return 100;
    const int n = qEnvironmentVariableIntValue("RECORDER_ADD_BENCH_COUNT");
    return n >= 200 ? n : 5000;
}

// The CPU time of the whole process (every thread: the store's, the
// controller's and the bench's) over a span, in milliseconds, with its
// system part (the database's file work in the kernel).
struct CpuSpan
{
    double total = 0;
    double system = 0;

    static void now(double *total, double *system)
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        *system = ms(usage.ru_stime);
        *total = ms(usage.ru_utime) + *system;
    }
    void begin() { now(&m_total, &m_system); }
    void end()
    {
        now(&total, &system);
        total -= m_total;
        system -= m_system;
    }

private:
    double m_total = 0;
    double m_system = 0;
};

// Waits for the command's end without polling: its notification wakes the
// event loop at once, so that a wall time is the command's own (a poll every
// half millisecond added up to a round to each, a third of an addition).
template <class Command> bool waitFinished(Command *command, int timeoutMs)
{
    QEventLoop loop;
    QIfHolder<NotifyRecorder> wake(new NotifyRecorder(
        [&loop](int) { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); }));
    command->notify()->add(wake.get(), nullptr);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    while (!command->isFinished() && deadline.isActive())
        loop.exec();
    // The notifier calls under its lock: no call is under way past this.
    command->notify()->remove(wake.get(), nullptr);
    return command->isFinished();
}

QDvrInfo recorderInfo(int n)
{
    QDvrInfo dvr;
    dvr.dvrId = QStringLiteral("object.Pelk%1..kiv").arg(n);
    dvr.name = QStringLiteral("Recorder %1").arg(n);
    dvr.type = 0;
    dvr.address = QStringLiteral("10.0.%1.%2").arg(n / 250).arg(n % 250 + 1);
    dvr.port = 7000;
    dvr.backupPort = 7001;
    dvr.adminLogin = QStringLiteral("admin");
    dvr.adminPassword = QStringLiteral("admin-secret");
    dvr.userLogin = QStringLiteral("viewer");
    dvr.userPassword = QStringLiteral("viewer-secret");
    dvr.reportInterval = 5;
    return dvr;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> app = fixture.make(
        {QStringLiteral("-database.kind"), QString::number(QDatabaseBackend::Sqlite)});
    auto *database = new QDatabaseManager(QStringLiteral("tolmarc"), true);
    app->pluginManagerObject().addPlugin(database);
    app->pluginManagerObject().addPlugin(new QDvrManager(QStringLiteral("tolmarc"), false));
    // The server's recorder controller has no name of its own;
    // RECORDER_ADD_BENCH_CONTROLLER=0 times the store alone.
    const bool withController = qEnvironmentVariable("RECORDER_ADD_BENCH_CONTROLLER") != "0";
    QDvrController *controller = nullptr;
    if (withController) {
        controller = new QDvrController(QString());
        app->pluginManagerObject().addPlugin(controller);
    }
    app->initApplication();
    if (controller)
        controller->connect(QStringLiteral("tolmarc"));
    // Every list the controller loaded: counted over the two spans.
    QAtomicInt loads;
    QIfHolder<NotifyRecorder> loadCounter(new NotifyRecorder([&loads](int) { loads.ref(); }));
    if (controller)
        controller->dvrListNotify()->add(loadCounter.get(), nullptr);
    int loadsFirst = 0, loadsLast = 0;
    registerDvrEventsMessages(app->ioManager());
    app->connectionManagerObject()->connect("local", "admin", "");
    QIfHolder<IfObjectProxy> dvrs
        = app->objectManager()->object<IfObjectProxy>(QStringLiteral("object.dvrs..tolmarc"));
    if (!dvrs || !waitFor([&] { return dvrs->isAttached(); }, 30000)) {
        std::fprintf(stderr, "recorder_add_bench: no recorder store\n");
        return 1;
    }
    const int count = recorders();
    // The companion is ready, its store open, before the series starts, and
    // waits for the word to add its 100 recorders.
    QProcess companion;
    if (isCompanion()) {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 1;
    } else {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RECORDER_ADD_BENCH_COMPANION"), QStringLiteral("1"));
        companion.setProcessEnvironment(environment);
        companion.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        companion.start(QCoreApplication::applicationFilePath(), QStringList());
        QElapsedTimer wait;
        wait.start();
        while (!companion.canReadLine() && wait.elapsed() < 60000
            && companion.state() != QProcess::NotRunning)
            companion.waitForReadyRead(1000);
        if (companion.readLine().trimmed() != "ready") {
            std::fprintf(stderr, "recorder_add_bench: the companion did not start\n");
            return 1;
        }
    }
    std::vector<double> ms;
    ms.reserve(size_t(count));
    CpuSpan cpuFirst, cpuLast; // over the first and the last 100 additions
    QElapsedTimer clock;
    QString group;
    // Adds recorder n (and a group before every hundredth, untimed): the
    // addition's wall time, or -1 when a command failed.
    const auto addOne = [&](int n) -> double {
        if (n % 100 == 0) {
            group = QStringLiteral("group.site%1").arg(n / 100);
            auto addGroup = qIoCreate<QDvrAddGroup>(app->ioManager());
            addGroup->requestRecord().groupId = group;
            addGroup->requestRecord().parentId = QStringLiteral("group.root");
            addGroup->requestRecord().name = QStringLiteral("Site %1").arg(n / 100);
            dvrs->request(addGroup.get());
            if (!waitFinished(addGroup.get(), 60000) || addGroup->status() != 1) {
                std::fprintf(stderr, "recorder_add_bench: adding group %d failed\n", n / 100);
                return -1;
            }
        }
        auto add = qIoCreate<QDvrAdd>(app->ioManager());
        add->requestRecord().groupId = n % 5 == 0 ? group : QStringLiteral("group.root");
        add->requestRecord().dvr = recorderInfo(n);
        clock.start();
        dvrs->request(add.get());
        if (!waitFinished(add.get(), 60000) || add->status() != 1) {
            std::fprintf(stderr, "recorder_add_bench: adding recorder %d failed\n", n);
            return -1;
        }
        return clock.nsecsElapsed() / 1e6;
    };
    for (int n = 0; n < count; ++n) {
        if (n == 0 || n == count - 100) {
            (n == 0 ? cpuFirst : cpuLast).begin();
            (n == 0 ? loadsFirst : loadsLast) = -loads.loadAcquire();
        }
        const double one = addOne(n);
        if (one < 0)
            return 1;
        ms.push_back(one);
        if (n == 99 || n == count - 1) {
            (n == 99 ? cpuFirst : cpuLast).end();
            (n == 99 ? loadsFirst : loadsLast) += loads.loadAcquire();
        }
    }
    // The pair under the same load, after the series (so that the spans
    // above are as before): 100 more here while the companion adds its
    // first 100.
    double pairMs = 0;
    CpuSpan cpuPair;
    int added = count;
    if (!isCompanion()) {
        companion.write("go\n");
        companion.waitForBytesWritten(1000);
        cpuPair.begin();
        for (int n = count; n < count + 100; ++n) {
            const double one = addOne(n);
            if (one < 0)
                return 1;
            pairMs += one / 100;
        }
        cpuPair.end();
        added += 100;
    }
    const auto finish = [&] {
        dvrs = nullptr;
        if (controller)
            controller->disconnect();
        app->connectionManagerObject()->disconnect();
        app->exitApplication();
    };
    if (isCompanion()) {
        double mean = 0;
        for (double one : ms)
            mean += one;
        std::printf("%.4f %.4f\n", mean / count, cpuFirst.total / count);
        std::fflush(stdout);
        finish();
        return 0;
    }
    // The controller's mirror after the series: it must end as stored.
    clock.start();
    if (controller && !waitFor([&] { return controller->dvrIds().size() == added; }, 60000)) {
        std::fprintf(stderr, "recorder_add_bench: the controller lists %d of %d recorders\n",
            int(controller->dvrIds().size()), added);
        return 1;
    }
    const double settled = clock.nsecsElapsed() / 1e6;
    // What one reading of the whole list costs the store now.
    std::vector<double> reads;
    for (int i = 0; i < 5; ++i) {
        auto read = qIoCreate<QDvrGetList>(app->ioManager());
        clock.start();
        dvrs->request(read.get());
        if (!waitFinished(read.get(), 60000) || read->status() != 1) {
            std::fprintf(stderr, "recorder_add_bench: reading the list failed\n");
            return 1;
        }
        reads.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(reads.begin(), reads.end());
    double first = 0, last = 0;
    for (int i = 0; i < 100; ++i) {
        first += ms[size_t(i)];
        last += ms[size_t(count - 100 + i)];
    }
    first /= 100;
    last /= 100;
    double total = 0;
    double longest = 0;
    for (double one : ms) {
        total += one;
        longest = std::max(longest, one);
    }
    std::printf("%d recorders added one by one%s: %.1f s in all, the longest addition %.1f ms\n",
        count, withController ? "" : " (the store alone)", total / 1000, longest);
    std::printf("ms per added recorder: first 100 %.2f, last 100 %.2f, ratio first/last %.2f "
                "(aim >= 0.8)\n",
        first, last, last > 0 ? first / last : 0.0);
    // Less moved by a single stall of the machine's disk than the means.
    const auto median = [&](size_t from) {
        std::vector<double> part(ms.begin() + long(from), ms.begin() + long(from + 100));
        std::nth_element(part.begin(), part.begin() + 50, part.end());
        return part[50];
    };
    const double firstMedian = median(0);
    const double lastMedian = median(size_t(count - 100));
    std::printf("median ms: first 100 %.2f, last 100 %.2f, ratio %.2f\n", firstMedian, lastMedian,
        lastMedian > 0 ? firstMedian / lastMedian : 0.0);
    // An addition queued behind one of the controller's reloads (a read of
    // the whole list) waits for it: how many of the two spans did, and
    // what they held of the span's time.
    const auto waits = [&](size_t from) {
        std::pair<int, double> found {0, 0.0};
        for (size_t i = from; i < from + 100; ++i)
            if (ms[i] >= 20) {
                ++found.first;
                found.second += ms[i];
            }
        return found;
    };
    const auto firstWaits = waits(0);
    const auto lastWaits = waits(size_t(count - 100));
    std::printf("additions of 20 ms or more: first 100 %d (%.0f ms), last 100 %d (%.0f ms)\n",
        firstWaits.first, firstWaits.second, lastWaits.first, lastWaits.second);
    std::printf("CPU ms per added recorder (the process, user+sys): first 100 %.2f (sys %.2f), "
                "last 100 %.2f (sys %.2f), ratio %.2f\n",
        cpuFirst.total / 100, cpuFirst.system / 100, cpuLast.total / 100, cpuLast.system / 100,
        cpuLast.total > 0 ? cpuFirst.total / cpuLast.total : 0.0);
    std::printf("one reading of the list of %d recorders: median %.1f ms of 5\n", added, reads[2]);
    if (controller) {
        std::printf("the controller listed all %d recorders %.0f ms after the last addition\n",
            added, settled);
        std::printf("lists the controller loaded: first 100 %d, last 100 %d, %d in all\n",
            loadsFirst, loadsLast, loads.loadAcquire());
        controller->dvrListNotify()->remove(loadCounter.get(), nullptr);
    }
    // The companion's first 100, added while this store added 100 more.
    companion.waitForFinished(60000);
    const QList<QByteArray> pair = companion.readAll().trimmed().split(' ');
    const double alongside = pair.size() == 2 ? pair[0].toDouble() : 0;
    const double alongsideCpu = pair.size() == 2 ? pair[1].toDouble() : 0;
    if (alongside <= 0) {
        std::fprintf(stderr, "recorder_add_bench: the companion gave no figure\n");
        finish();
        return 1;
    }
    std::printf("ms per added recorder under the same load: a fresh store's first 100 %.2f "
                "(CPU %.2f) while this one's next 100 after %d took %.2f (CPU %.2f), ratio "
                "%.2f (aim >= 0.8)\n",
        alongside, alongsideCpu, count, pairMs, cpuPair.total / 100,
        pairMs > 0 ? alongside / pairMs : 0.0);
    finish();
    return 0;
}
