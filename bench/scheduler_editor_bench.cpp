// The scheduler task editor's two heavy paths against bare Qt doing the same:
// - painting the week grid of the time-table form (672 cells, their
//   outlines, 23 hour lines, the labels and the frame) into an image, against
//   a bare QPainter loop drawing the same rectangles, lines and texts into
//   the same image;
// - the editor reading a scheduler with 2,000 tasks and a factory document of
//   200 item types (loadTasks: the task list and the types from the
//   scheduler's answers, then tabChanged showing the event types), against a
//   QTableWidget and a QTreeWidget filled again directly with the same texts.
//
// The ratios (reference time / editor time; 1 is as fast as the reference)
// are printed at the end.

#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/scheduler/timetablewidget.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/scheduler/fakescheduler.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTableWidget>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTasks = 2000;
constexpr int kTypes = 200;
const QString kPath = QStringLiteral("object.scheduler..bench");
std::map<std::string, double> g_ns;

tolmarc::test::KivFixture *g_shell = nullptr;
tolmarc::test::FakeScheduler *g_scheduler = nullptr;

QBitArray workingWeek()
{
    QBitArray week(672);
    for (int day = 0; day < 5; ++day)
        for (int quarter = 32; quarter < 72; ++quarter)
            week.setBit(day * 96 + quarter);
    return week;
}

void BM_TimeTablePaint(benchmark::State &state)
{
    QTimeTableWidget widget;
    widget.week = workingWeek();
    QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
    double ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QPainter painter(&image);
        widget.paintWeek(painter);
        painter.end();
        ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    g_ns["grid"] = ns / double(state.iterations());
}

void BM_BarePaint(benchmark::State &state)
{
    const QBitArray week = workingWeek();
    QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
    const QColor background(239, 239, 239);
    const QColor foreground(Qt::black);
    const QLocale locale;
    double ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QPainter painter(&image);
        for (int day = 0; day < 7; ++day)
            for (int quarter = 0; quarter < 96; ++quarter)
                painter.fillRect(20 + 6 * quarter, 20 + 40 * day, 6, 40,
                    week.testBit(day * 96 + quarter) ? QColor(Qt::darkGreen) : background);
        painter.setPen(foreground);
        for (int day = 0; day < 7; ++day)
            painter.drawText(1, 40 * (day + 1), locale.dayName(day + 1, QLocale::ShortFormat));
        for (int k = 0; k <= 10; ++k)
            painter.drawText(56 + 48 * k, 15, QStringLiteral("%1:00").arg(2 + 2 * k));
        painter.setOpacity(0.2);
        for (int day = 0; day < 7; ++day)
            for (int quarter = 0; quarter < 96; ++quarter)
                painter.drawRect(20 + 6 * quarter, 20 + 40 * day, 6, 40);
        painter.setOpacity(0.3);
        painter.setPen(QPen(foreground, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        for (int hour = 1; hour <= 23; ++hour)
            painter.drawLine(20 + 24 * hour, 20, 20 + 24 * hour, 300);
        painter.setOpacity(0.5);
        painter.setPen(foreground);
        painter.drawRect(20, 20, 576, 280);
        painter.end();
        ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    g_ns["bare"] = ns / double(state.iterations());
}

void BM_EditorLoad(benchmark::State &state)
{
    std::unique_ptr<QWidget> view(g_shell->shell().viewManager()->createView(
        nullptr, QStringLiteral("SchedulerConfigView.") + kPath, nullptr, nullptr, {}));
    auto *editor = qobject_cast<QSchedulerConfigView *>(view.get());
    if (!editor) {
        state.SkipWithError("no editor");
        return;
    }
    double ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        editor->loadTasks();
        editor->tabChanged(1);
        ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        if (editor->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount() != kTasks
            || !editor->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
                    ->findItemByObject(QStringLiteral("Type199")))
            state.SkipWithError("the editor did not show the tasks and types");
    }
    g_ns["editor"] = ns / double(state.iterations());
}

void BM_PlainWidgetsFill(benchmark::State &state)
{
    // Filled again on every pass, as the editor's lists are.
    QWidget holder;
    auto *table = new QTableWidget(0, 2, &holder);
    auto *tree = new QTreeWidget(&holder);
    double ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        table->setRowCount(0);
        table->setRowCount(kTasks);
        for (int row = 0; row < kTasks; ++row) {
            const QSchedulerTaskInfo &task = g_scheduler->tasks.at(row);
            table->setItem(row, 0, new QTableWidgetItem(task.name));
            table->setItem(row, 1,
                new QTableWidgetItem(task.status ? QStringLiteral("task enabled")
                                                 : QStringLiteral("task disabled")));
        }
        tree->clear();
        auto *category = new QTreeWidgetItem(tree, QStringList {QStringLiteral("Devices")});
        for (int n = 0; n < kTypes; ++n)
            new QTreeWidgetItem(category, QStringList {QStringLiteral("Type %1").arg(n)});
        tree->expandAll();
        ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    g_ns["plain"] = ns / double(state.iterations());
}

} // namespace

BENCHMARK(BM_TimeTablePaint)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePaint)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWidgetsFill)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QKivModules modules({qSchedulerKivModule()});
    auto shell = std::make_unique<tolmarc::test::KivFixture>();
    g_shell = shell.get();
    tolmarc::test::FakeScheduler scheduler(&shell->app(), kPath);
    for (int n = 1; n <= kTasks; ++n)
        scheduler.tasks.append({QStringLiteral("task.%1").arg(n, 3, 10, QLatin1Char('0')),
            QStringLiteral("Task number %1").arg(n), n % 2 == 0});
    QString types = QStringLiteral("<item><item text=\"Devices\">");
    for (int n = 0; n < kTypes; ++n)
        types += QStringLiteral("<item text=\"Type %1\" object=\"Type%1\" config=\"Form%1\"/>")
                     .arg(n);
    types += QStringLiteral("</item></item>");
    scheduler.factory[0] = types;
    g_scheduler = &scheduler;
    benchmark::RunSpecifiedBenchmarks();
    if (g_ns["grid"] > 0 && g_ns["bare"] > 0)
        std::printf("ratio %-52s %.2f\n", "bare QPainter loop / QTimeTableWidget paint",
            g_ns["bare"] / g_ns["grid"]);
    if (g_ns["editor"] > 0 && g_ns["plain"] > 0)
        std::printf("ratio %-52s %.2f\n", "plain table and tree fill / loadTasks and tabChanged",
            g_ns["plain"] / g_ns["editor"]);
    return 0;
}
