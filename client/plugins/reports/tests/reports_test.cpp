// The report table with its chart, the computed-row dialog and the reports
// configuration page, against a reports object served in the test process.

#include "client/plugins/reports/additionalrowsdialog.h"
#include "client/plugins/reports/kivpluginreports.h"
#include "client/plugins/reports/reportdataview.h"
#include "client/plugins/reports/reportsconfigview.h"
#include "client/plugins/reports/reportsplot.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/tabledoubleitem.h"
#include "client/window/kiv.h"
#include "messages/report_messages/reportmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "tests/support/client/shell/screenshot.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;

namespace {

// The fake server is registered under this path, and the configuration page gets it as the tail of
// its view name.
const char kPath[] = "object.reports..tolmarc";

// An empty recorder or a -1 stands for a dimension the query did not group by. The value is the
// raw number, before the view divides it by the column's divisor.
QReportQueryRow row(
    const QString &dvr, qint32 source, qint32 name, const QString &date, qint64 value)
{
    QReportQueryRow out;
    out.dvr_id = dvr;
    out.source = source;
    out.name_id = name;
    out.date = date;
    out.value = value;
    return out;
}

// The server's reports object: two report types, their configurations, and
// the rows the next query answers. Every command's type name is recorded.
class FakeReports
{
public:
    // The handler captures this, so the fake has to stay where it was constructed.
    explicit FakeReports(IfApp *app)
        : m_object(app, kPath, [this](IfMsgBase *command) { handle(command); })
    {
        registerReportMessages(app->ioManager());
        QReportInfo counts;
        counts.id = 1;
        counts.description = "1. Object counter";
        counts.active = true;
        QReportInfo time;
        time.id = 2;
        time.description = "2. Recording time";
        info.info = {counts, time};
        info.hour = "02:30:00";
        // Both types get the same configuration, so a test can tell them apart only by id and
        // description.
        for (int id : {1, 2}) {
            QReportGetConfigRes config;
            config.groups.sourceDescription = "Camera";
            config.groups.nameDescription = "Zone";
            config.groups.sourceType = 7;
            QReportNameInfo zone;
            zone.id = 4;
            zone.name = "Entrance";
            // Left without a name on purpose: the item list has to make up a label from the
            // description and the id, "Zone 9".
            QReportNameInfo unnamed;
            unnamed.id = 9;
            config.names = {zone, unnamed};
            QReportColumnInfo plain;
            plain.name = "Count";
            QReportColumnInfo minutes;
            minutes.name = "Minutes";
            // Raw values of this column are shown divided by 60, so 90 appears as 1.5.
            minutes.div = 60;
            config.columns = {plain, minutes};
            configs.insert(id, config);
        }
    }

    // The answers are copied from these fields when a command arrives, so a test may change them
    // at any time before the next command.
    QReportGetInfoRes info;
    QHash<int, QReportGetConfigRes> configs;
    QList<QReportQueryRow> rows;
    QReportQueryReq lastQuery;
    QReportSetInfoReq lastSet;
    QReportGetStatusReq lastStatus;
    QList<QReportStatusInfo> status;
    QStringList received;
    // Type names listed here are still recorded but answered as failed.
    QStringList failing;

    // Failed commands count as well, since they are recorded before they are run.
    int count(const QString &type) const { return received.count(type); }

private:
    // Fills the response of a command and returns its result; a type not listed here fails.
    bool run(const QString &type, IfCmd *command)
    {
        if (type == "ReportGetInfo") {
            *qCmdResponse<QReportGetInfo>(command) = info;
            return true;
        }
        if (type == "ReportGetConfig") {
            const int id = qCmdRequest<QReportGetConfig>(command)->reportId;
            // A missing configuration fails the command. A test removes one to play a server that
            // knows a type but cannot describe it.
            if (!configs.contains(id))
                return false;
            *qCmdResponse<QReportGetConfig>(command) = configs.value(id);
            return true;
        }
        if (type == "ReportQuery") {
            // The request is copied, so that a test can examine it after the command is gone.
            lastQuery = *qCmdRequest<QReportQuery>(command);
            qCmdResponse<QReportQuery>(command)->rows = rows;
            return true;
        }
        if (type == "ReportSetInfo") {
            lastSet = *qCmdRequest<QReportSetInfo>(command);
            return true;
        }
        if (type == "ReportGetStatus") {
            lastStatus = *qCmdRequest<QReportGetStatus>(command);
            qCmdResponse<QReportGetStatus>(command)->status = status;
            return true;
        }
        // The update has no answer to fill in; succeeding is all it does.
        return type == "ReportUpdateData";
    }

    void handle(IfMsgBase *message)
    {
        const QString type = message->typeName();
        received.append(type);
        // The list of failing types is asked first, so a command made to fail neither fills its
        // response nor changes the last request kept.
        message->setResult(!failing.contains(type) && run(type, static_cast<IfCmd *>(message)));
    }

    // Declared last: the fields its handler uses are constructed before it and destroyed after it.
    ServedObject m_object;
};

class ReportsTest : public ::testing::Test
{
protected:
    ReportsTest()
    {
        m_fixture.shell().settings()->onConnected("server1");
        // The plug-in ends with this constructor, while the tests create their views later. Its
        // registrations with the shell therefore have to work without it.
        QKivPluginReports plugin;
        // The views come from the plug-in's registrations.
        plugin.initialize(QString(), &m_fixture.shell());
    }

    std::unique_ptr<QReportDataView> openData()
    {
        // The cast yields null if the view manager made no view or one of another type, so each
        // test asserts the result before using it.
        auto view = std::unique_ptr<QReportDataView>(
            qobject_cast<QReportDataView *>(m_fixture.shell().viewManager()->createView(
                nullptr, "ReportDataView", nullptr, nullptr, {})));
        if (view) {
            // A fixed size and a real show give the view the layout it has on screen.
            view->resize(1182, 761);
            view->show();
        }
        return view;
    }

    template <class T> T *child(QWidget *view, const char *name)
    {
        T *found = view->findChild<T *>(name);
        // Not an ASSERT, which cannot be used in a function that returns a value. The name in the
        // message tells which widget was not found.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Hidden columns are left out, so the result also tells whether the name column is shown.
    // Every visible column needs a header item.
    QStringList headers(QTableWidget *table)
    {
        QStringList texts;
        for (int c = 0; c < table->columnCount(); ++c)
            if (!table->isColumnHidden(c))
                texts.append(table->horizontalHeaderItem(c)->text());
        return texts;
    }

    // A missing cell reads as an empty string, so "" in an expected row means either no cell or a
    // cell without text.
    QStringList rowTexts(QTableWidget *table, int r)
    {
        QStringList texts;
        for (int c = 0; c < table->columnCount(); ++c)
            if (!table->isColumnHidden(c))
                texts.append(table->item(r, c) ? table->item(r, c)->text() : QString());
        return texts;
    }

    // Declared before the fake server, whose constructor takes the app from it, and so destroyed
    // after it.
    KivFixture m_fixture;
    FakeReports m_server {m_fixture.shell().app()};
};

} // namespace

TEST(ReportFormats, NumbersAndTimeHeaders)
{
    // Fractions are cut to six significant digits, so 2 / 3 ends in a rounded 7 and 999999.4 loses
    // its fraction. Whole numbers keep all their digits instead of turning to an exponent.
    EXPECT_EQ(QReportDataView::numericText(1.5), "1.5");
    EXPECT_EQ(QReportDataView::numericText(2.0 / 3), "0.666667");
    EXPECT_EQ(QReportDataView::numericText(1234567), "1234567");
    EXPECT_EQ(QReportDataView::numericText(999999.4), "999999");
    EXPECT_EQ(QReportDataView::numericText(123456789012345), "123456789012345");

    // A default-constructed locale is a copy of the current default. It is put back after the
    // loop, which uses only EXPECT and so always gets there, and later tests are not affected.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    struct Case
    {
        const char *key;
        const char *scale;
        bool byTime;
        QString expected;
    };
    // With byTime the key is a bucket number counted from 0: minute bucket 37 is 37 * 15 = 555
    // minutes, 09:15, while weekday 0 is Monday and month 11 December. Without it the key is a
    // full date, cut to what the scale needs. An unknown scale or an unreadable key comes back
    // unchanged.
    const Case cases[] = {
        {"37", "minute", true, "09:15"},
        {"0", "minute", true, "00:00"},
        {"23", "hour", true, "23"},
        {"0", "weekday", true, QLocale::system().standaloneDayName(1)},
        {"0", "day", true, "1"},
        {"11", "month", true, QLocale::system().standaloneMonthName(12)},
        {"5", "other", true, "5"},
        {"2014:03:15:09:45", "minute", false, "2014.03.15 09:45"},
        {"2014:03:15:09:00", "hour", false, "2014.03.15 09:00"},
        {"2014:03:15:00:00", "day", false,
            QLocale::system().toString(QDate(2014, 3, 15), "yyyy.MM.dd ddd")},
        {"broken", "day", false, "broken"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QReportDataView::timeHeaderText(c.key, c.scale, c.byTime), c.expected)
            << c.key << " " << c.scale;
    QLocale::setDefault(previous);

    // The stored form of a query with every default.
    const QByteArray bytes = QReportDataView::encodeQuery(QReportQueryReq());
    // Pins the stored layout: adding, removing or widening a field changes the size, and queries
    // already stored would be read differently.
    EXPECT_EQ(bytes.size(), 52);
    QReportQueryReq decoded;
    EXPECT_TRUE(QReportDataView::decodeQuery(bytes, decoded));
    // A query cut short is refused instead of being filled up with defaults.
    EXPECT_FALSE(QReportDataView::decodeQuery(bytes.left(40), decoded));
    EXPECT_TRUE(decoded.scale.isEmpty());
}

TEST(ReportTableCells, SortByTheNumberShown)
{
    QTableWidget table(3, 1);
    table.setItem(0, 0, new QTableDoubleItem("10"));
    table.setItem(1, 0, new QTableDoubleItem("9.5"));
    table.setItem(2, 0, new QTableDoubleItem("-2"));
    // Compared as text, "9.5" would come after "10"; as numbers the order is -2, 9.5, 10.
    table.sortItems(0);
    EXPECT_EQ(table.item(0, 0)->text(), "-2");
    EXPECT_EQ(table.item(1, 0)->text(), "9.5");
    EXPECT_EQ(table.item(2, 0)->text(), "10");
    table.item(0, 0)->setText("100");
    // The number follows the text, so a cell edited later still sorts correctly.
    EXPECT_EQ(static_cast<QTableDoubleItem *>(table.item(0, 0))->value(), 100);
}

TEST(ReportsPlot, DrawsOneGroupPerTimeColumnAndKeepsTheSelectionInStep)
{
    // Rows x time columns, then the four statistics columns.
    auto makeTable = [](int rows, int timeColumns) {
        // One name column, the time columns and four statistics. The statistics cells stay empty,
        // as the chart does not read them.
        auto table = std::make_unique<QTableWidget>(rows, timeColumns + 5);
        // Column 2 gets no header item, which the chart has to label "?".
        for (int c = 1; c <= timeColumns; ++c)
            if (c != 2)
                table->setHorizontalHeaderItem(c, new QTableWidgetItem(QString("T%1").arg(c)));
        for (int r = 0; r < rows; ++r) {
            table->setItem(r, 0, new QTableWidgetItem(QString("row%1").arg(r)));
            for (int c = 1; c <= timeColumns; ++c)
                table->setItem(r, c, new QTableDoubleItem(QString::number((r + 1) * c)));
        }
        return table;
    };

    {
        auto table = makeTable(4, 3);
        // Two cells leave the pattern: a negative value that must lower the axis, and a text that
        // must count as 0.
        table->item(1, 3)->setText("-8");
        table->item(2, 1)->setText("n/a");
        QReportsPlot plot;
        plot.setSourceTable(table.get());
        EXPECT_TRUE(plot.isHidden());
        plot.refreshPlot();
        EXPECT_FALSE(plot.isHidden());
        EXPECT_EQ(plot.tickLabels(), (QVector<QString> {"T1", "?", "T3"}));
        plot.resize(640, 360);
        plot.replot();
        tolmarc::test::keepScreenshot(&plot, QStringLiteral("report_chart_bars"));
        EXPECT_EQ(plot.tickPositions(), (QVector<double> {0.5, 1.5, 2.5}));
        // Without this count the indexed access below could reach past the plottables.
        ASSERT_EQ(plot.plottableCount(), 4);
        auto *bars = qobject_cast<QCPBars *>(plot.plottable(2));
        ASSERT_NE(bars, nullptr);
        EXPECT_DOUBLE_EQ(bars->width(), 0.25);
        // Row 2 of four in the second time column: its bar is centred at 1.625, while the tick of
        // the column is at 1.5.
        EXPECT_DOUBLE_EQ(plot.keys()[2][1], 1 + 2.5 / 4);
        EXPECT_EQ(plot.values()[2][0], 0); // not a number
        EXPECT_EQ(plot.xAxis->tickLabelRotation(), 0);
        EXPECT_DOUBLE_EQ(plot.xAxis->range().upper, 3);
        // The negative bar lies inside the value axis.
        EXPECT_LT(plot.yAxis->range().lower, -8 + 0.001);
        // The upper end comes from the 12 in the last row with 5 percent added, and the -8 does
        // not change it.
        EXPECT_DOUBLE_EQ(plot.yAxis->range().upper, 12 * 1.05);

        // Table to chart: the row's bars and legend entry.
        table->selectRow(1);
        // Nothing is called on the chart here: the table's own selection signal has to reach
        // rowSelected.
        EXPECT_TRUE(plot.plottable(1)->selected());
        EXPECT_FALSE(plot.plottable(0)->selected());
        EXPECT_TRUE(plot.legend->itemWithPlottable(plot.plottable(1))->selected());
        // Chart to table.
        plot.legend->itemWithPlottable(plot.plottable(1))->setSelected(false);
        // The highlights from the first direction are removed, because a plottable or legend entry
        // left selected would make the chart pick row 1 as well.
        for (int i = 0; i < plot.plottableCount(); ++i)
            plot.plottable(i)->setSelection(QCPDataSelection());
        plot.plottable(3)->setSelection(QCPDataSelection(QCPDataRange(0, 3)));
        // A selection made in code does not send the signal of a user's click, so the slot is
        // called by hand.
        plot.plotSelectionChanged();
        EXPECT_EQ(table->currentRow(), 3);

        // The key axis stays within 0 .. (C - 4) x 1.25.
        plot.xAxis->setRange(-1, 1);
        // The range is moved, not cut: -1 to 1 becomes 0 to 2, with its width of 2 kept.
        EXPECT_DOUBLE_EQ(plot.xAxis->range().lower, 0);
        EXPECT_DOUBLE_EQ(plot.xAxis->range().upper, 2);
        plot.xAxis->setRange(4, 6);
        // Eight columns give a limit of 4 * 1.25 = 5, so 4 to 6 is moved back to 3 to 5.
        EXPECT_DOUBLE_EQ(plot.xAxis->range().upper, 4 * 1.25);
        EXPECT_DOUBLE_EQ(plot.xAxis->range().lower, 3);

        // Every row has a colour of its own, in bars and in lines.
        QSet<QRgb> colours;
        // rgb() leaves out the transparency of the bars, so only the base colours are compared.
        for (int i = 0; i < plot.plottableCount(); ++i)
            colours.insert(plot.plottable(i)->brush().color().rgb());
        EXPECT_EQ(colours.size(), 4);

        plot.switchGraphType();
        EXPECT_FALSE(plot.barMode());
        // graphCount counts lines only and the bars are no graphs, so four means that each row was
        // redrawn as a line.
        ASSERT_EQ(plot.graphCount(), 4);
        colours.clear();
        for (int i = 0; i < plot.graphCount(); ++i)
            colours.insert(plot.graph(i)->pen().color().rgb());
        EXPECT_EQ(colours.size(), 4);
        // One point per time column; the name and the statistics add none.
        EXPECT_EQ(plot.graph(0)->dataCount(), 3);
        plot.refreshPlot();
        EXPECT_EQ(plot.graphCount(), 4); // the mode survives a redraw

        plot.switchZoomType();
        EXPECT_EQ(plot.axisRect()->rangeZoom(), Qt::Horizontal | Qt::Vertical);
        plot.switchZoomType();
        EXPECT_EQ(plot.axisRect()->rangeZoom(), Qt::Horizontal);
    }
    {
        // One row fills its groups; from 11 columns the labels turn.
        auto table = makeTable(1, 6);
        QReportsPlot plot;
        plot.setSourceTable(table.get());
        plot.refreshPlot();
        EXPECT_DOUBLE_EQ(qobject_cast<QCPBars *>(plot.plottable(0))->width(), 1);
        // Six time columns and five others make 11, the first width at which the labels turn.
        EXPECT_EQ(plot.xAxis->tickLabelRotation(), 90);
    }
    {
        auto table = makeTable(2, 5); // 10 columns
        QReportsPlot plot;
        plot.setSourceTable(table.get());
        plot.refreshPlot();
        // The other side of the limit: exactly ten columns leave the labels level.
        EXPECT_EQ(plot.xAxis->tickLabelRotation(), 0);
    }
    {
        // Without rows: an empty, still hidden chart.
        QTableWidget table(0, 3);
        QReportsPlot plot;
        plot.setSourceTable(&table);
        // With no rows refreshPlot skips the step that shows the widget.
        plot.refreshPlot();
        EXPECT_TRUE(plot.isHidden());
        EXPECT_EQ(plot.plottableCount(), 0);
    }
}

TEST(AdditionalRowsDialog, KeepsTheTwoRowsApartAndDefinesTheRow)
{
    // The keys have the form recorder|source|name, here with an empty recorder and no name. A hash
    // has no fixed order, so the test compares positions and the data of the boxes, never the
    // labels.
    const QHash<QString, QString> rows {{"|0|-1", "A"}, {"|1|-1", "B"}, {"|2|-1", "C"}};
    QAdditionalRowsDialog dialog(rows);
    QComboBox *left = dialog.findChild<QComboBox *>(QStringLiteral("row1Box"));
    QComboBox *right = dialog.findChild<QComboBox *>(QStringLiteral("row2Box"));
    ASSERT_EQ(left->count(), 3);
    EXPECT_EQ(left->currentIndex(), 0);
    EXPECT_EQ(right->currentIndex(), 1);
    // Choosing the row the other box holds pushes that box one further, from the last entry back
    // to the first. So 1 moves the right box to 2, and then 2 moves it to 0. The last step shows
    // the same from right to left.
    left->setCurrentIndex(1);
    EXPECT_EQ(right->currentIndex(), 2);
    left->setCurrentIndex(2);
    EXPECT_EQ(right->currentIndex(), 0);
    right->setCurrentIndex(2);
    EXPECT_EQ(left->currentIndex(), 0);
    dialog.findChild<QComboBox *>(QStringLiteral("operationBox"))->setCurrentIndex(3);
    // The definition is first key, operator and second key joined by semicolons; entry 3 of the
    // operations is the division.
    EXPECT_EQ(dialog.rowDefinition(),
        left->currentData().toString() + ";/;" + right->currentData().toString());
    // The name may be left empty; the dialog then makes none up.
    EXPECT_EQ(dialog.rowName(), "");
    dialog.findChild<QLineEdit *>(QStringLiteral("rowNameLineEdit"))->setText("ratio");
    EXPECT_EQ(dialog.rowName(), "ratio");
}

TEST_F(ReportsTest, QueryFillsTheTableWithStatisticsAndComputedRows)
{
    // Values are in seconds of the minutes column: 90 and 30 become 1.5 and 0.5. The second source
    // is negative, and the third has no value on the first day, so its row gets a gap.
    m_server.rows = {
        row("", 0, -1, "2014:03:15:00:00", 90),
        row("", 0, -1, "2014:03:16:00:00", 30),
        row("", 1, -1, "2014:03:15:00:00", -120),
        row("", 1, -1, "2014:03:16:00:00", -60),
        row("", 2, -1, "2014:03:16:00:00", 0),
    };
    auto view = openData();
    ASSERT_TRUE(view);
    EXPECT_EQ(m_server.count("ReportGetInfo"), 1);
    auto *reports = child<QComboBox>(view.get(), "reportComboBox");
    ASSERT_EQ(reports->count(), 2);
    EXPECT_EQ(reports->itemData(1).toInt(), 2);
    // One default predefined report per type and column, none stored.
    auto *predefined = child<QComboBox>(view.get(), "predefinedReportComboBox");
    // Two types with two columns each make four entries, named after the description and the
    // column.
    ASSERT_EQ(predefined->count(), 4);
    EXPECT_EQ(predefined->itemText(1), "1. Object counter - Minutes");
    // Opening the view only fetches the report types and the configuration; the first query waits
    // for the user.
    EXPECT_EQ(m_server.count("ReportQuery"), 0);
    auto *items = child<QListWidget>(view.get(), "itemWidget");
    ASSERT_EQ(items->count(), 2);
    EXPECT_EQ(items->item(1)->text(), "Zone 9");

    // The minutes column divides by 60; grouped by source only.
    auto *groups = child<QListWidget>(view.get(), "groupWidget");
    // The source entry takes its text from the configuration instead of a fixed word.
    EXPECT_EQ(groups->item(1)->text(), "Camera");
    // The entries stand for recorder, source, name and time, in that order, so only the source
    // stays checked.
    for (int i : {0, 2, 3})
        groups->item(i)->setCheckState(Qt::Unchecked);
    child<QComboBox>(view.get(), "columnComboBox")->setCurrentIndex(1);
    child<QDateEdit>(view.get(), "dateEdit1")->setDate(QDate(2014, 3, 15));
    child<QDateEdit>(view.get(), "dateEdit2")->setDate(QDate(2014, 3, 16));
    child<QPushButton>(view.get(), "refreshButton")->click();
    ASSERT_EQ(m_server.count("ReportQuery"), 1);
    const QReportQueryReq &query = m_server.lastQuery;
    EXPECT_TRUE(query.groupBySource);
    EXPECT_FALSE(query.groupByDvr || query.groupByName || query.groupByTime);
    EXPECT_EQ(query.column, 1);
    EXPECT_EQ(query.date1.day, 15);
    // The end date is exclusive in the query: the 16th chosen on the page is sent as the 17th, so
    // that the whole last day is included.
    EXPECT_EQ(query.date2.day, 17);
    // The first default report was applied: by day, no item chosen (all).
    EXPECT_EQ(query.scale, "day");
    EXPECT_EQ(query.aggregateFunction, "sum");
    EXPECT_TRUE(query.nameIds.isEmpty());
    items->item(0)->setCheckState(Qt::Checked);
    // Read from the controls without sending, which shows that a checked item becomes its id, here
    // 4, and not its position.
    EXPECT_EQ(view->queryFromControls().nameIds, QList<qint32> {4});

    QTableWidget *table = view->table();
    ASSERT_EQ(table->rowCount(), 3);
    // The name, two days and the four statistics.
    EXPECT_EQ(table->columnCount(), 7);
    // Source 0 is shown as "Camera 1", counted from 1. The day values are followed by total 2,
    // minimum 0.5, maximum 1.5 and average 1.
    EXPECT_EQ(rowTexts(table, 0), (QStringList {"Camera 1", "1.5", "0.5", "2", "0.5", "1.5", "1"}));
    // A row of negative values: its maximum is its largest value.
    EXPECT_EQ(rowTexts(table, 1), (QStringList {"Camera 2", "-2", "-1", "-3", "-2", "-1", "-1.5"}));
    // The day without a value stays empty rather than showing 0, and the statistics still come out
    // as 0.
    EXPECT_EQ(rowTexts(table, 2), (QStringList {"Camera 3", "", "0", "0", "0", "0", "0"}));
    // The name cell carries the row's key, which the definitions of computed rows refer to.
    EXPECT_EQ(table->item(0, 0)->data(Qt::UserRole).toString(), "|0|-1");
    // The cell shows -2 but keeps the raw -120 from the server beside it.
    EXPECT_EQ(table->item(1, 1)->data(Qt::UserRole).toLongLong(), -120);
    EXPECT_EQ(view->rowMap().size(), 3);

    // Computed rows from the display values, each operator once.
    struct Case
    {
        const char *definition;
        QStringList expected;
    };
    // The statistics are taken from the new cells, not combined from those of the two rows: the
    // product gives -3 and -0.5, so its total is -3.5 and its average -1.75. When every division
    // fails, the total is 0 and the other three stay empty.
    const Case cases[] = {
        {"|0|-1;+;|1|-1", {"sum", "-0.5", "-0.5", "-1", "-0.5", "-0.5", "-0.5"}},
        {"|0|-1;-;|1|-1", {"sum", "3.5", "1.5", "5", "1.5", "3.5", "2.5"}},
        {"|0|-1;*;|1|-1", {"sum", "-3", "-0.5", "-3.5", "-3", "-0.5", "-1.75"}},
        // Camera 3 has no cell on the first day: 0 there, so 1.5 / 0 fails.
        {"|0|-1;/;|2|-1", {"sum", "Error!", "Error!", "0", "", "", ""}},
        {"|2|-1;/;|0|-1", {"sum", "0", "0", "0", "0", "0", "0"}},
    };
    for (const Case &c : cases) {
        // A computed row is appended, so the old row count is the index of the new row. The table
        // grows with each case, but the keys still name the same source rows.
        const int before = table->rowCount();
        ASSERT_TRUE(view->evaluateAdditionalRow(c.definition, "sum")) << c.definition;
        ASSERT_EQ(table->rowCount(), before + 1);
        EXPECT_EQ(rowTexts(table, before), c.expected) << c.definition;
    }
    // Refused in turn: a missing second row, a row combined with itself, a key that is not in the
    // table, and four parts instead of three.
    for (const char *bad : {"|0|-1;+", "|0|-1;+;|0|-1", "|0|-1;+;|7|-1", "a;b;c;d"})
        EXPECT_FALSE(view->evaluateAdditionalRow(bad, "x")) << bad;

    // Sorting by a value column compares numbers.
    table->sortItems(1, Qt::AscendingOrder);
    // As text "-0.5" would come before "-3"; by number the product row with -3 comes first.
    EXPECT_EQ(table->item(0, 1)->text(), "-3");

    // The chart draws one series per table row.
    EXPECT_EQ(view->findChild<QReportsPlot *>(QStringLiteral("plotWidget"))->plottableCount(),
        table->rowCount());
}

TEST_F(ReportsTest, ProfileModeHeadsBucketsAndEmptyResultsHideTheNameColumn)
{
    // The dates are bucket numbers here: 37 and 38 are the quarters of an hour starting at 09:15
    // and 09:30.
    m_server.rows = {row("", -1, -1, "37", 5), row("", -1, -1, "38", 6)};
    auto view = openData();
    ASSERT_TRUE(view);
    auto *groups = child<QListWidget>(view.get(), "groupWidget");
    // With recorder, source and name off, all values fall into one row that has nothing to be
    // named after.
    for (int i : {0, 1, 2})
        groups->item(i)->setCheckState(Qt::Unchecked);
    groups->item(3)->setCheckState(Qt::Checked);
    // The first scale is the minute, which has buckets of 15 minutes.
    child<QComboBox>(view.get(), "scaleComboBox")->setCurrentIndex(0);
    view->sendQuery();
    QTableWidget *table = view->table();
    ASSERT_EQ(table->rowCount(), 1);
    // A single row with an empty label: the name column is hidden.
    EXPECT_TRUE(table->isColumnHidden(0));
    EXPECT_EQ(
        headers(table), (QStringList {"09:15", "09:30", "Total", "Minimum", "Maximum", "Average"}));

    m_server.rows.clear();
    view->sendQuery();
    EXPECT_EQ(table->rowCount(), 0);
    // An empty answer leaves no time columns, only the statistics. The name column is missing from
    // this list because it is still hidden.
    EXPECT_EQ(headers(table), (QStringList {"Total", "Minimum", "Maximum", "Average"}));
    view->showOrHideEmptyColumns();
    // Called on a table without rows, the method brings the name column back.
    EXPECT_FALSE(table->isColumnHidden(0));
}

TEST_F(ReportsTest, DateRangesFollowTheRangeMode)
{
    auto view = openData();
    ASSERT_TRUE(view);
    child<QDateEdit>(view.get(), "dateEdit1")->setDate(QDate(2014, 3, 15));
    child<QDateEdit>(view.get(), "dateEdit2")->setDate(QDate(2014, 5, 2));
    // Reads the controls anew at each call, so every change of the range mode shows in the next
    // result.
    auto dates = [&] {
        const QReportQueryReq query = view->queryFromControls();
        return QString("%1-%2-%3 %4-%5-%6")
            .arg(query.date1.year)
            .arg(query.date1.month)
            .arg(query.date1.day)
            .arg(query.date2.year)
            .arg(query.date2.month)
            .arg(query.date2.day);
    };
    // By day both dates are used as chosen, with the end moved one day on because it is exclusive.
    EXPECT_EQ(dates(), "2014-3-15 2014-5-3");
    view->setRangeMonth();
    // By month the range grows to whole months: from the first of March to the first of June,
    // which takes in all of May.
    EXPECT_EQ(dates(), "2014-3-1 2014-6-1");
    view->setRangeYear();
    // By year both dates lie in 2014, so the range is that one year, up to the first of January
    // 2015.
    EXPECT_EQ(dates(), "2014-1-1 2015-1-1");
    view->nextDate();
    // The step is one year, as the range mode is. The edit keeps the 15th of March, since the
    // rounding to whole years happens only in the query.
    EXPECT_EQ(child<QDateEdit>(view.get(), "dateEdit1")->date(), QDate(2015, 3, 15));
    // Stepping on also sends the query, without a click on refresh.
    EXPECT_EQ(m_server.lastQuery.date1.year, 2015);
}

TEST_F(ReportsTest, PredefinedReportsAndComputedRowsPersist)
{
    // Two sources with one value each on the same day, so that their difference, 4 - 2, is easy to
    // recognise later.
    m_server.rows = {row("", 0, -1, "2014:03:15:00:00", 4), row("", 1, -1, "2014:03:15:00:00", 2)};
    PromptRecorder prompts;
    {
        auto view = openData();
        ASSERT_TRUE(view);
        auto *groups = child<QListWidget>(view.get(), "groupWidget");
        // Grouping by time and the hourly scale differ from the default reports, so finding them
        // again later proves that they were stored.
        groups->item(3)->setCheckState(Qt::Checked);
        child<QComboBox>(view.get(), "scaleComboBox")->setCurrentIndex(1);
        auto *reports = child<QComboBox>(view.get(), "reportComboBox");
        reports->setCurrentIndex(1); // fetches type 2's configuration and queries
        // One fetch when the view opened and one for the second type.
        EXPECT_EQ(m_server.count("ReportGetConfig"), 2);
        reports->setCurrentIndex(0);
        reports->setCurrentIndex(1);
        EXPECT_EQ(m_server.count("ReportGetConfig"), 2); // cached
        // The answer has to be queued first, because addPredefined asks for the name and waits for
        // it.
        prompts.queueText("Hourly");
        view->addPredefined();
        // The new entry follows the defaults and is applied and queried.
        auto *predefined = child<QComboBox>(view.get(), "predefinedReportComboBox");
        ASSERT_EQ(predefined->count(), 5);
        EXPECT_EQ(predefined->currentIndex(), 4);
        EXPECT_EQ(predefined->currentText(), "Hourly");
        EXPECT_EQ(m_server.lastQuery.reportId, 2);
        EXPECT_EQ(m_server.lastQuery.scale, "hour");
        // The computed rows below refer to these two rows, so they have to be in the table.
        ASSERT_EQ(view->table()->rowCount(), 2);

        // A computed row is kept for its report type.
        EXPECT_FALSE(view->addAdditionalRow("|0|-1;-;|5|-1", "nothing"));
        ASSERT_TRUE(view->addAdditionalRow("|0|-1;-;|1|-1", "difference"));
        EXPECT_EQ(child<QListWidget>(view.get(), "additionalRowsWidget")->count(), 1);
    }
    {
        // The first view is gone by now, so whatever this one finds comes from the settings of the
        // shell that both share.
        auto view = openData();
        ASSERT_TRUE(view);
        auto *predefined = child<QComboBox>(view.get(), "predefinedReportComboBox");
        ASSERT_EQ(predefined->count(), 5);
        // Selecting the entry has to bring back the report type, the scale and the grouping
        // together.
        predefined->setCurrentIndex(4);
        EXPECT_EQ(child<QComboBox>(view.get(), "reportComboBox")->currentData().toInt(), 2);
        EXPECT_EQ(child<QComboBox>(view.get(), "scaleComboBox")->currentData().toString(), "hour");
        EXPECT_EQ(
            child<QListWidget>(view.get(), "groupWidget")->item(3)->checkState(), Qt::Checked);
        // The computed row of the type comes back checked and is evaluated.
        auto *additional = child<QListWidget>(view.get(), "additionalRowsWidget");
        ASSERT_EQ(additional->count(), 1);
        EXPECT_EQ(additional->item(0)->text(), "difference");
        // Two rows from the server and the computed one, which is evaluated without being added
        // again.
        ASSERT_EQ(view->table()->rowCount(), 3);
        EXPECT_EQ(view->table()->item(2, 1)->text(), "2");
        // Deleting an entry in the middle makes the next one current and
        // queries it.
        predefined->setCurrentIndex(1);
        // Counted after the selection above has sent its own query, so that only a query caused by
        // the deletion can raise the number.
        const int queries = m_server.count("ReportQuery");
        QPromptAnswer yes;
        yes.button = QMessageBox::Yes;
        // Queued before the call, because deleting asks for confirmation.
        prompts.queue(yes);
        view->delPredefined();
        EXPECT_EQ(predefined->count(), 4);
        // The entry after the deleted one moves up to its place: the second type's first column
        // follows the first type's minutes.
        EXPECT_EQ(predefined->currentText(), "2. Recording time - Count");
        EXPECT_GT(m_server.count("ReportQuery"), queries);
        EXPECT_EQ(m_server.lastQuery.reportId, 2);
        EXPECT_EQ(m_server.lastQuery.column, 0);
    }
    {
        auto view = openData();
        ASSERT_TRUE(view);
        auto *predefined = child<QComboBox>(view.get(), "predefinedReportComboBox");
        // A deleted default stays deleted. It is not created again when the view opens, and the
        // stored report moves from position 4 to 3.
        ASSERT_EQ(predefined->count(), 4);
        EXPECT_EQ(predefined->itemText(3), "Hourly");
    }
}

TEST_F(ReportsTest, AFailedConfigurationKeepsTheShownReportSelected)
{
    // The type is still offered in the list, but fetching its configuration now fails.
    m_server.configs.remove(2);
    // Takes the message about the failure, which is checked at the end.
    PromptRecorder prompts;
    auto view = openData();
    ASSERT_TRUE(view);
    auto *reports = child<QComboBox>(view.get(), "reportComboBox");
    reports->setCurrentIndex(1);
    // The box returns to the type whose configuration is loaded, so that it cannot show one report
    // while the query asks for another.
    EXPECT_EQ(reports->currentIndex(), 0);
    view->sendQuery();
    EXPECT_EQ(m_server.lastQuery.reportId, 1);
    EXPECT_FALSE(prompts.requests().isEmpty());
}

TEST_F(ReportsTest, ExportWritesTheTableAsCsv)
{
    m_server.rows = {row("", 0, -1, "2014:03:15:00:00", 4)};
    auto view = openData();
    ASSERT_TRUE(view);
    view->sendQuery();
    QTemporaryDir folder;
    PromptRecorder prompts;
    // Answers the dialog that asks for the file name.
    prompts.queueText(folder.filePath("report.csv"));
    view->exportCSV();
    // The file dialog comes first and the message about the end second; the checks below rely on
    // that order.
    ASSERT_GE(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests().at(0).kind, QPromptRequest::SaveFile);
    EXPECT_EQ(prompts.requests().at(0).filter, "CSV files (*.csv)");
    EXPECT_EQ(prompts.requests().at(1).text, "Export finnished!");
    QFile file(folder.filePath("report.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    // Only the start of each line is compared, because the day headers contain a weekday name in
    // the system's language.
    EXPECT_TRUE(lines.at(0).startsWith("\"Name\""));
    EXPECT_TRUE(lines.at(1).startsWith("\"Camera 1\""));

    // A file that cannot be opened is told and nothing else happens.
    prompts.clear();
    // The folder in this path does not exist, so the file cannot be created.
    prompts.queueText(folder.filePath("missing/report.csv"));
    view->exportCSV();
    // Exactly two prompts, the file dialog and the error, so no message of success follows.
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_TRUE(prompts.requests().at(1).text.startsWith("Unable to open file: "));
}

TEST_F(ReportsTest, ConfigurationPageReadsAppliesAndBrowsesStatus)
{
    QReportStatusInfo done;
    done.date = QDateTime(QDate(2014, 3, 15), QTime(12, 0)).toMSecsSinceEpoch();
    done.reportName = "Recording time";
    done.deviceName = "rec1";
    done.status = true;
    // A copy that differs only in its date and error text. The status flag stays true, yet the
    // table has to show the error.
    QReportStatusInfo failed = done;
    failed.date = 0;
    failed.error = "unreachable";
    m_server.status = {done, failed};

    // The view name joins the type of the page and the path of the object it configures.
    std::unique_ptr<QWidget> made(m_fixture.shell().viewManager()->createView(
        nullptr, QString("ReportsConfigView.") + kPath, nullptr, nullptr, {}));
    auto *view = qobject_cast<QReportsConfigView *>(made.get());
    ASSERT_NE(view, nullptr);
    auto *list = child<QListWidget>(view, "reportsWidget");
    ASSERT_EQ(list->count(), 2);
    // The page puts the id in front of the description, which in this fixture starts with a number
    // of its own.
    EXPECT_EQ(list->item(1)->text(), "2. 2. Recording time");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    auto *hour = child<QTimeEdit>(view, "hourTimeEdit");
    // Parsed from the "02:30:00" in the server's answer.
    EXPECT_EQ(hour->time(), QTime(2, 30));
    EXPECT_TRUE(child<QCheckBox>(view, "errorsCheckBox")->isChecked());

    // Nothing is sent by changing the controls; the save button collects them all.
    list->item(1)->setCheckState(Qt::Checked);
    hour->setTime(QTime(4, 5, 6));
    child<QPushButton>(view, "saveButton")->click();
    EXPECT_EQ(m_server.lastSet.hour, "04:05:06");
    // Both types are sent with their flags, not only the one that was changed.
    ASSERT_EQ(m_server.lastSet.active.size(), 2);
    EXPECT_TRUE(m_server.lastSet.active.at(1).active);
    EXPECT_EQ(m_server.lastSet.active.at(1).id, 2);

    child<QSpinBox>(view, "rangeSpinBox")->setValue(3);
    child<QCheckBox>(view, "errorsCheckBox")->setChecked(false);
    child<QPushButton>(view, "pushButton")->click();
    // The period starts three days ago at the time of the daily update as it stands in the edit,
    // not at midnight.
    EXPECT_EQ(m_server.lastStatus.from,
        QDateTime(QDate::currentDate().addDays(-3), QTime(4, 5, 6)).toMSecsSinceEpoch());
    EXPECT_FALSE(m_server.lastStatus.errorsOnly);
    auto *table = child<QTableWidget>(view, "tableWidget");
    ASSERT_EQ(table->rowCount(), 2);
    QStringList statuses;
    for (int r = 0; r < 2; ++r)
        statuses.append(table->item(r, 3)->text());
    // Sorted because the order of the rows is not what this test checks.
    statuses.sort();
    EXPECT_EQ(statuses, (QStringList {"OK", "unreachable"}));

    // Update now empties the status table even when it fails.
    PromptRecorder prompts;
    // Set only now, so that the commands before it succeed and just the update fails.
    m_server.failing = QStringList {"ReportUpdateData"};
    child<QPushButton>(view, "updateButton")->click();
    EXPECT_EQ(table->rowCount(), 0);
    // The command did reach the server, so the table was not emptied in place of sending it.
    EXPECT_EQ(m_server.count("ReportUpdateData"), 1);
}
