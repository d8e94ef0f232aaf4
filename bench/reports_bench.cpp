// The report table and its chart on a month of data: a ReportQuery answer for
// 30 days at the quarter-hour scale without time grouping (2,880 time
// columns) for 16 sources, 46,080 rows, answered by a reports object served
// in the process.
//
// Measured, each against bare Qt in the same run, rounds alternating:
// - the table fill of the view (rows, headers, divisor, statistics, column
//   widths) against a bare QTableWidget given the same item texts;
// - the chart's refreshPlot with its replot against a bare QCustomPlot with
//   the same 16 QCPBars and a text ticker;
// - resident memory per 100,000 cells of both tables.
//
// Printed: milliseconds of each, speed ratios (reference time / our time;
// aims 0.7 for the table, 0.8 for the chart) and the memory ratio (ours /
// bare; aim at most 1.3).
#include "client/plugins/reports/reportdataview.h"
#include "client/plugins/reports/reportsplot.h"
#include "client/shell/settingsmanager.h"
#include "client/window/kiv.h"
#include "messages/report_messages/reportmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include "bench/residentmemory.h"
#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>

#include <qcustomplot.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSources = 16;
constexpr int kDays = 30;
constexpr int kColumns = kDays * 96;
constexpr int kRounds = 3;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QList<QReportQueryRow> monthOfRows()
{
    QList<QReportQueryRow> rows;
    rows.reserve(kSources * kColumns);
    const QDateTime first(QDate(2026, 11, 1), QTime(0, 0));
    for (int c = 0; c < kColumns; ++c) {
        const QString date = first.addSecs(c * 900).toString("yyyy:MM:dd:HH:mm");
        for (int s = 0; s < kSources; ++s) {
            QReportQueryRow row;
            row.dvr_id = QString();
            row.name_id = -1;
            row.source = s;
            row.date = date;
            row.value = (c * 7 + s * 13) % 900;
            rows.append(row);
        }
    }
    return rows;
}

// The texts the view shows, for the bare table: the row labels, the time
// headers, the values and four statistics per row.
struct Texts
{
    QStringList headers;
    QStringList labels;
    std::vector<QStringList> cells;
};

Texts textsOf(QTableWidget *table)
{
    Texts texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts.headers.append(table->horizontalHeaderItem(c)->text());
    for (int r = 0; r < table->rowCount(); ++r) {
        texts.labels.append(table->item(r, 0)->text());
        QStringList row;
        for (int c = 1; c < table->columnCount(); ++c)
            row.append(table->item(r, c) ? table->item(r, c)->text() : QString());
        texts.cells.push_back(row);
    }
    return texts;
}

void fillBare(QTableWidget &table, const Texts &texts)
{
    table.clear();
    table.setSortingEnabled(false);
    table.setRowCount(texts.labels.size());
    table.setColumnCount(texts.headers.size());
    table.setHorizontalHeaderLabels(texts.headers);
    for (int r = 0; r < texts.labels.size(); ++r) {
        table.setItem(r, 0, new QTableWidgetItem(texts.labels.at(r)));
        const QStringList &row = texts.cells.at(r);
        for (int c = 0; c < row.size(); ++c) {
            auto *cell = new QTableWidgetItem(row.at(c));
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table.setItem(r, c + 1, cell);
        }
    }
    table.setSortingEnabled(true);
    table.resizeColumnsToContents();
}

void drawBare(QCustomPlot &plot, const QReportsPlot &ours)
{
    plot.clearPlottables();
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    ticker->setTicks(ours.tickPositions(), ours.tickLabels());
    plot.xAxis->setTicker(ticker);
    plot.xAxis->setTickLabelRotation(ours.xAxis->tickLabelRotation());
    plot.xAxis->setRange(0, ours.tickPositions().size());
    for (int j = 0; j < ours.keys().size(); ++j) {
        auto *bars = new QCPBars(plot.xAxis, plot.yAxis);
        bars->setWidth(1.0 / ours.keys().size());
        bars->setData(ours.keys()[j], ours.values()[j], true);
    }
    plot.replot();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    tolmarc::test::KivFixture fixture;
    fixture.shell().settings()->onConnected("bench");
    IfApp *app = fixture.shell().app();
    registerReportMessages(app->ioManager());

    const QList<QReportQueryRow> rows = monthOfRows();
    tolmarc::test::ServedObject served(app, "object.reports..tolmarc", [&rows](IfMsgBase *message) {
        auto *command = static_cast<IfCmd *>(message);
        const QString type = message->typeName();
        if (type == "ReportGetInfo") {
            QReportInfo info;
            info.id = 1;
            info.description = "Counter";
            qCmdResponse<QReportGetInfo>(command)->info = {info};
        } else if (type == "ReportGetConfig") {
            QReportColumnInfo column;
            column.name = "Minutes";
            column.div = 60;
            qCmdResponse<QReportGetConfig>(command)->columns = {column};
            qCmdResponse<QReportGetConfig>(command)->groups.sourceDescription = "Camera";
        } else if (type == "ReportQuery") {
            qCmdResponse<QReportQuery>(command)->rows = rows;
        }
        message->setResult(true);
    });

    QReportDataView view(fixture.services(), "ReportDataView", nullptr, nullptr, {}, nullptr);
    view.resize(1182, 761);
    view.show();
    auto *groups = view.findChild<QListWidget *>("groupWidget");
    for (int i : {0, 2, 3})
        groups->item(i)->setCheckState(Qt::Unchecked);
    groups->item(1)->setCheckState(Qt::Checked);
    view.findChild<QComboBox *>("scaleComboBox")->setCurrentIndex(0);
    view.findChild<QDateEdit *>("dateEdit1")->setDate(QDate(2026, 11, 1));
    view.findChild<QDateEdit *>("dateEdit2")->setDate(QDate(2026, 11, 30));

    // The chart is drawn where the user sees it.
    view.findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    QTableWidget bare;
    bare.resize(1100, 500);
    bare.show();
    QCustomPlot barePlot;
    barePlot.resize(view.findChild<QReportsPlot *>(QStringLiteral("plotWidget"))->size());
    barePlot.show();

    std::vector<double> ourTable, bareTable, ourChart, bareChart;
    Texts texts;
    qint64 ourKb = 0;
    qint64 bareKb = 0;
    int cells = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Ours: the whole query, then the chart alone; the table is the rest.
        view.table()->clear();
        view.table()->setRowCount(0);
        malloc_trim(0);
        const qint64 before = residentKb();
        QElapsedTimer timer;
        timer.start();
        view.sendQuery();
        const double query = timer.nsecsElapsed() / 1e6;
        ourKb = residentKb() - before;
        barePlot.resize(view.findChild<QReportsPlot *>(QStringLiteral("plotWidget"))->size());
        timer.restart();
        view.findChild<QReportsPlot *>(QStringLiteral("plotWidget"))->refreshPlot();
        const double chart = timer.nsecsElapsed() / 1e6;
        ourChart.push_back(chart);
        ourTable.push_back(query - chart);
        if (round == 0) {
            texts = textsOf(view.table());
            cells = view.table()->rowCount() * view.table()->columnCount();
        }

        bare.clear();
        bare.setRowCount(0);
        malloc_trim(0);
        const qint64 bareBefore = residentKb();
        timer.restart();
        fillBare(bare, texts);
        bareTable.push_back(timer.nsecsElapsed() / 1e6);
        bareKb = residentKb() - bareBefore;
        timer.restart();
        drawBare(barePlot, *view.findChild<QReportsPlot *>(QStringLiteral("plotWidget")));
        bareChart.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double ot = median(ourTable), bt = median(bareTable);
    const double oc = median(ourChart), bc = median(bareChart);
    std::printf("rows %d, columns %d (%d cells)\n", view.table()->rowCount(),
        view.table()->columnCount(), cells);
    std::printf("table fill: ours %.1f ms, bare QTableWidget %.1f ms, ratio %.2f (aim 0.7)\n", ot,
        bt, bt / ot);
    std::printf(
        "chart: ours %.1f ms, bare QCustomPlot %.1f ms, ratio %.2f (aim 0.8)\n", oc, bc, bc / oc);
    std::printf("resident per 100,000 cells: ours %.0f KiB, bare %.0f KiB, ratio %.2f (aim 1.3)\n",
        ourKb * 100000.0 / cells, bareKb * 100000.0 / cells, double(ourKb) / double(bareKb));
    return 0;
}
