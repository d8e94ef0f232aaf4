// The video servers' list ("PelkManagerConfig") against a connection manager
// that the bench serves and that answers at once.
//
// 1. State ticks of 500 rows: each tick collects the previous answer (500
//    state texts set on the rows' labels) and hands out the next request.
//    Against it, a bare loop setting the same texts on 500 labels of the
//    same kind (plain text, word wrap) in a shown widget. Both alternate
//    between two sets of texts so that every label changes on every tick, and
//    both let the event loop paint after each tick. Printed: CPU time per
//    tick on each path and the ratio of the bare loop's time to the view's
//    (the aim is 0.8 or more).
// 2. The polling as it runs, with the interval 1000 / n ms (0 above 1,000
//    rows) and one request outstanding, the states staying as they are:
//    requests per second and the process's CPU share over two seconds, for
//    10, 500 and 1,500 servers.

#include "client/plugins/pelk/pelkconfigurationview.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <time.h>

#include <cstdio>
#include <memory>

namespace {

const QString kManager = QStringLiteral("object.PelkConnectionManager..kiv");
constexpr int kRows = 500;
constexpr int kTicks = 60;

double cpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

QStringList texts(int count, const char *word)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("%1 %2").arg(QLatin1String(word)).arg(i);
    return list;
}

// The manager: a list of n servers, states from two prepared lists in turn.
struct Manager
{
    int servers = 0;
    QStringList states[2];
    int requests = 0;
    int outstanding = 0;
    int mostOutstanding = 0;

    void take(IfMsgBase *item)
    {
        auto *command = static_cast<IfCmd *>(item);
        if (item->interfaceId() == IfPelkGetServerList::kId) {
            auto *response = qCmdResponse<QPelkGetServerList>(command);
            for (int i = 0; i < servers; ++i) {
                response->serverIds
                    << QStringLiteral("pelk.%1").arg(i + 1, 3, 10, QLatin1Char('0'));
                response->serverList << QPelkServerInfo {
                    QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250), 9000, "admin", "pw"};
            }
            command->finish(1);
        } else if (item->interfaceId() == IfPelkGetServerStates::kId) {
            ++outstanding;
            mostOutstanding = std::max(mostOutstanding, outstanding);
            qCmdResponse<QPelkGetServerStates>(command)->serverStates = states[requests++ % 2];
            command->finish(1);
            --outstanding;
        } else {
            command->finish(7);
        }
    }
};

std::unique_ptr<QPelkConfigurationView> openList(const QConsoleServices &services)
{
    auto view = std::make_unique<QPelkConfigurationView>(services,
        QStringLiteral("PelkManagerConfig.") + kManager, nullptr, nullptr, QVariantHash(), nullptr);
    view->resize(900, 700);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication application(argc, argv);
    auto fixture = std::make_unique<tolmarc::test::KivFixture>();
    IfApp *app = &fixture->app();
    registerPelkMessages(app->ioManager());
    Manager manager;
    manager.states[0] = texts(kRows, "Connected");
    manager.states[1] = texts(kRows, "Connecting");
    tolmarc::test::ServedObject object(app, kManager, [&](IfMsgBase *item) { manager.take(item); });

    // 1. Ticks by hand.
    manager.servers = kRows;
    std::unique_ptr<QPelkConfigurationView> view = openList(fixture->services());
    if (view->rows().size() != kRows) {
        std::fprintf(stderr, "the view shows %d rows\n", int(view->rows().size()));
        return 1;
    }
    const int timerId = view->stateTimerId();
    const auto tick = [&] {
        QTimerEvent event(timerId);
        QCoreApplication::sendEvent(view.get(), &event);
    };
    tick(); // the first request
    QCoreApplication::processEvents();
    double start = cpuNs();
    for (int i = 0; i < kTicks; ++i) {
        tick();
        QCoreApplication::processEvents();
    }
    const double viewNs = (cpuNs() - start) / kTicks;
    const QString expected = manager.states[(manager.requests - 2) % 2].at(kRows - 1);
    if (view->rows().last()->state() != expected)
        std::fprintf(
            stderr, "the last row shows \"%s\"\n", qPrintable(view->rows().last()->state()));

    QWidget bare;
    auto *layout = new QVBoxLayout(&bare);
    QList<QLabel *> labels;
    for (int i = 0; i < kRows; ++i) {
        auto *label = new QLabel(&bare);
        label->setMinimumWidth(60);
        label->setWordWrap(true);
        label->setMargin(5);
        label->setIndent(20);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        labels << label;
    }
    bare.resize(900, 700);
    bare.show();
    QCoreApplication::processEvents();
    start = cpuNs();
    for (int i = 0; i < kTicks; ++i) {
        const QStringList &states = manager.states[i % 2];
        for (int row = 0; row < kRows; ++row)
            labels.at(row)->setText(states.at(row));
        QCoreApplication::processEvents();
    }
    const double bareNs = (cpuNs() - start) / kTicks;
    bare.hide();
    view.reset();

    std::printf("state tick, %d rows: view %.1f us, bare labels %.1f us, ratio %.2f (aim >= 0.8)\n",
        kRows, viewNs / 1000.0, bareNs / 1000.0, bareNs / viewNs);

    // 2. The polling as it runs.
    for (const int servers : {10, 500, 1500}) {
        manager.servers = servers;
        // States that stay as they are, as they mostly do.
        manager.states[0] = texts(servers, "Connected");
        manager.states[1] = manager.states[0];
        std::unique_ptr<QPelkConfigurationView> polled = openList(fixture->services());
        // Until the first answer has been shown (the rows laid out with it).
        QElapsedTimer warm;
        warm.start();
        while (manager.requests < 3 && warm.elapsed() < 30000)
            QCoreApplication::processEvents();
        // and painted: as long again, at least a second.
        QEventLoop settle;
        QTimer::singleShot(std::max<qint64>(1000, 2 * warm.elapsed()), &settle, &QEventLoop::quit);
        settle.exec();
        manager.requests = 0;
        manager.mostOutstanding = 0;
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuNs();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = wall.nsecsElapsed() / 1e9;
        std::printf("polling, %4d servers: interval %d ms, %.0f requests/s, CPU %.0f %%, at most "
                    "%d outstanding\n",
            servers, polled->stateInterval(), manager.requests / seconds,
            100.0 * (cpuNs() - cpu) / 1e9 / seconds,
            std::max(manager.mostOutstanding, polled->isStateRequestPending() ? 1 : 0));
    }
    return 0;
}
