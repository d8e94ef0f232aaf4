// Mouse moves over the operator screens: 10,000 moves across the layout area
// of one of two main views, each with three undocked panels on screen, sent
// through the application so that the shell's event filter publishes each
// one to both views (edge strips, border hover, hide checks), against the
// same moves with the filter taken off.
//
// Printed at the end: CPU time per move with and without the filter, their
// ratio, and the hide checks pending afterwards (one per shown panel at most).

#include "client/shell/settingsinterface.h"
#include "client/window/kiv.h"
#include "client/window/mainviewbase.h"
#include "client/window/mainviewpanel.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMoves = 10000;
std::map<std::string, double> g_nsPerMove;
tolmarc::test::KivFixture *g_shell = nullptr;
std::vector<std::unique_ptr<QMainViewBase>> *g_views = nullptr;

double cpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

double runMoves()
{
    QMainViewBase &view = *g_views->front();
    const double start = cpuNs();
    for (int i = 0; i < kMoves; ++i) {
        const QPoint at(300 + i % 400, 200 + (i / 400) % 300);
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    return (cpuNs() - start) / kMoves;
}

void BM_MovesThroughTheShell(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state)
        ns += runMoves();
    g_nsPerMove["shell"] = ns / double(state.iterations());
}

void BM_MovesWithoutTheFilter(benchmark::State &state)
{
    qApp->removeEventFilter(&g_shell->shell());
    double ns = 0;
    for (auto _ : state)
        ns += runMoves();
    qApp->installEventFilter(&g_shell->shell());
    g_nsPerMove["plain"] = ns / double(state.iterations());
}

} // namespace

BENCHMARK(BM_MovesThroughTheShell)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovesWithoutTheFilter)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto shell = std::make_unique<tolmarc::test::KivFixture>();
    g_shell = shell.get();
    if (!shell->shell().connection()->connect(QString(), QStringLiteral("Local"))) {
        std::fprintf(stderr, "no local connection\n");
        return 1;
    }
    std::unique_ptr<GlobalSettingsInterface> top(
        shell->shell().settings()->globalSettings(QStringLiteral("bench")));
    QWidget window;
    window.resize(1600, 800);
    std::vector<std::unique_ptr<QMainViewBase>> views;
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("view%1").arg(i);
        views.push_back(std::make_unique<QMainViewBase>(shell->services(), name, nullptr,
            top->group(name), QHash<QString, QVariant>(), 0, &window));
        views.back()->setGeometry(i * 800, 0, 800, 800);
    }
    window.show();
    // Undocked and on screen: docked first, then undocked in place.
    for (auto &view : views) {
        for (QMainViewPanel *panel : {view->leftPanel(), view->rightPanel(), view->bottomPanel()}) {
            panel->dockPanel(true);
            panel->dockPanel(false);
        }
        view->updateWidgetsGeometry();
    }
    g_views = &views;
    benchmark::RunSpecifiedBenchmarks();
    const double with = g_nsPerMove["shell"];
    const double without = g_nsPerMove["plain"];
    std::printf("cpu per move through the shell's filter, two main views: %.0f ns\n", with);
    std::printf("cpu per move without the filter: %.0f ns\n", without);
    if (with > 0 && without > 0)
        std::printf("ratio %-46s %.2f\n", "mouse move with filter / without", with / without);
    for (auto &view : views)
        std::printf(
            "pending hide checks of %s: %d\n", qPrintable(view->name()), view->pendingHideChecks());
    views.clear();
    top.reset();
    shell->shell().connection()->disconnect();
    return 0;
}
