// The scheduler task editor's two heavy paths against bare Qt doing the same:
// - painting the week grid of the time-table form (672 cells, their
//   outlines, 23 hour lines, the labels and the frame) into an image, against
//   a bare QPainter loop drawing the same rectangles, lines and texts into
//   the same image;
// - the editor reading a scheduler with 2,000 tasks and a factory document of
//   200 item types (loadTasks: the task list and the types from the
//   scheduler's answers, the current events tab showing the event types),
//   against a QTableWidget and a QTreeWidget filled again directly with the
//   same texts.
//
// The ratios (reference time / editor time; 1 is as fast as the reference)
// are printed at the end; the editor's load is timed in rounds taken in turn
// with the reference's, and their medians compared.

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTasks = 2000;
constexpr int kTypes = 200;
const QString kPath = QStringLiteral("object.scheduler..bench");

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

void gridPaintPass(QTimeTableWidget &widget, QImage &image)
{
    QPainter painter(&image);
    widget.paintWeek(painter);
    painter.end();
}

void barePaintPass(const QBitArray &week, QImage &image)
{
    const QColor background(239, 239, 239);
    const QColor foreground(Qt::black);
    const QLocale locale;
    {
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
    }
}

// One pass of each side. The two alternate round by round and the medians
// are compared, so that a change of the machine's load falls on both.
bool editorPass(QSchedulerConfigView *editor)
{
    // The editor opens on the events tab, and loadTasks shows that tab's
    // types itself.
    editor->loadTasks();
    return editor->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount() == kTasks
        && editor->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
               ->findItemByObject(QStringLiteral("Type199"));
}

void plainPass(QTableWidget *table, QTreeWidget *tree)
{
    // Filled again on every pass, as the editor's lists are.
    table->setRowCount(0);
    table->setRowCount(kTasks);
    for (int row = 0; row < kTasks; ++row) {
        const QSchedulerTaskInfo &task = g_scheduler->tasks.at(row);
        table->setItem(row, 0, new QTableWidgetItem(task.name));
        table->setItem(row, 1,
            new QTableWidgetItem(
                task.status ? QStringLiteral("task enabled") : QStringLiteral("task disabled")));
    }
    tree->clear();
    auto *category = new QTreeWidgetItem(tree, QStringList {QStringLiteral("Devices")});
    for (int n = 0; n < kTypes; ++n)
        new QTreeWidgetItem(category, QStringList {QStringLiteral("Type %1").arg(n)});
    tree->expandAll();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the two passes in turn, each first in every other round; the medians in
// milliseconds.
template <typename Ours, typename Reference>
std::pair<double, double> inTurn(int rounds, Ours &&ours, Reference &&reference)
{
    std::vector<double> oursMs, referenceMs;
    const auto timed = [](auto &&pass, std::vector<double> &into) {
        const auto start = Clock::now();
        pass();
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2) {
            timed(ours, oursMs);
            timed(reference, referenceMs);
        } else {
            timed(reference, referenceMs);
            timed(ours, oursMs);
        }
    }
    return {median(oursMs), median(referenceMs)};
}

void comparePaints(int rounds)
{
    QTimeTableWidget widget;
    widget.week = workingWeek();
    const QBitArray week = workingWeek();
    QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
    const auto [oursMs, bareMs] = inTurn(
        rounds, [&] { gridPaintPass(widget, image); }, [&] { barePaintPass(week, image); });
    std::printf("week grid paint (%d rounds in turn, medians): QTimeTableWidget %.3f ms, bare "
                "QPainter loop %.3f ms, ratio %.2f\n",
        rounds, oursMs, bareMs, oursMs > 0 ? bareMs / oursMs : 0.0);
}

// Returns false when the editor did not show what it read.
bool compareLoads(int rounds)
{
    std::unique_ptr<QWidget> view(g_shell->shell().viewManager()->createView(
        nullptr, QStringLiteral("SchedulerConfigView.") + kPath, nullptr, nullptr, {}));
    auto *editor = qobject_cast<QSchedulerConfigView *>(view.get());
    if (!editor)
        return false;
    QWidget holder;
    auto *table = new QTableWidget(0, 2, &holder);
    auto *tree = new QTreeWidget(&holder);
    bool shown = true;
    const auto [oursMs, plainMs] = inTurn(
        rounds, [&] { shown &= editorPass(editor); }, [&] { plainPass(table, tree); });
    std::printf("editor load (2,000 tasks, 200 types; %d rounds in turn, medians): loadTasks"
                " %.2f ms, plain table and tree fill %.2f ms, ratio %.2f (aim >= 0.8)\n",
        rounds, oursMs, plainMs, oursMs > 0 ? plainMs / oursMs : 0.0);
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    comparePaints(301);
    if (!compareLoads(41)) {
        std::fprintf(stderr, "the editor did not show the tasks and types\n");
        return 1;
    }
    return 0;
}
