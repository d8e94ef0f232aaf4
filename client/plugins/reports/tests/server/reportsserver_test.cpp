// The reports views against the real server: a recorder simulator answers the
// server's report requests, the configuration page sets the server's reports
// and runs an update, and the report table reads back what the server keeps
// in its database.

#include "client/plugins/reports/kivpluginreports.h"
#include "client/plugins/reports/reportdataview.h"
#include "client/plugins/reports/reportsconfigview.h"
#include "client/plugins/reports/reportsplot.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include "core/ifapp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// The configuration page is opened with this path behind its view name and a dot. The report table
// is opened without a path and must arrive at the same one.
const char kReports[] = "object.reports..tolmarc";

// Adds nothing to the base fixture, whose m_server is the running server; the class only gives the
// test its group name.
class ReportsAgainstServer : public TolmarcServerTest
{
};

// Rows of the server's own database.
QList<QPair<int, qint64>> storedRows(const QString &home)
{
    // The name stays empty when the server has no database yet; no rows are read then, and the
    // caller's check for an empty list reports it.
    QString file;
    QDirIterator it(home, {"eventDatabase.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext())
        file = it.next();
    QList<QPair<int, qint64>> rows;
    {
        // The inner block ends the life of the query and the connection object before
        // removeDatabase, which Qt requires: a connection still referenced there draws a warning
        // and breaks its queries. The connection has its own name so that it does not replace the
        // process's default one.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reportsserver");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query("SELECT source, value1 FROM reportData ORDER BY source", db);
            while (query.next())
                rows.append({query.value(0).toInt(), query.value(1).toLongLong()});
        }
    }
    QSqlDatabase::removeDatabase("reportsserver");
    return rows;
}

template <class T> T *child(QWidget *view, const char *name)
{
    // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. A missing
    // widget is therefore recorded by name, and the caller still receives the null pointer.
    T *found = view->findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace

// One long scenario, because each stage feeds on the one before: user, recorder, saved
// configuration, finished update, stored rows, table, chart and CSV file. An ASSERT guards the
// results that later stages build on.
TEST_F(ReportsAgainstServer, TheServerComputesAndTheTableShowsTheRecordersReport)
{
    TolmarcServer &server = *m_server;
    {
        // The local session lasts only for this block, long enough to create the user whom the
        // console logs in as below. The id rec.1 is named here before a recorder with that id has
        // been added.
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "reporter", "Rep-pw-1", true, {"rec.1"}));
    }
    nettest::Peer recorder({"recorder", "--login", "admin", "--password", "pw"}, "recorderpeer.py");
    ASSERT_NE(recorder.port(), 0) << recorder.errors().toStdString();

    KivFixture console;
    QKiv &shell = console.shell();
    QKivPluginReports plugin;
    plugin.initialize(QString(), &shell);
    ASSERT_TRUE(logInOnCommandPort(console, server, "reporter", "Rep-pw-1"));

    QDvrInfo dvr;
    dvr.dvrId = "rec.1";
    dvr.name = "Entrance recorder";
    // A recorder whose description offers the recording-time report.
    dvr.schema = "<device name=\"Entrance recorder\" icon=\"pelk\"><config>"
                 "<item object=\"object.report.archive\" view=\"View\" name=\"archive\" "
                 "icon=\"icon\"/></config><types/></device>";
    dvr.address = "127.0.0.1";
    // A simulator listening on 40001 is thus entered with port 40000.
    dvr.port = recorder.port() - 1; // the command port is the recorder's port plus one
    dvr.adminLogin = "admin";
    dvr.adminPassword = "pw";
    ASSERT_TRUE(addServerRecorder(console, dvr));

    // Set up before the pages are used, so that a prompt raised while saving or updating is
    // recorded; none is expected there. Later it also supplies the file name for the export.
    PromptRecorder prompts;
    // Gives a fresh page on each call, owned by the caller. A view of another class turns into
    // null through qobject_cast and fails the ASSERT after the call.
    auto openConfig = [&] {
        return std::unique_ptr<QReportsConfigView>(
            qobject_cast<QReportsConfigView *>(shell.viewManager()->createView(
                nullptr, QStringLiteral("ReportsConfigView.") + kReports, nullptr, nullptr, {})));
    };
    auto config = openConfig();
    ASSERT_TRUE(config);
    auto *types = child<QListWidget>(config.get(), "reportsWidget");
    ASSERT_GE(types->count(), 2);
    // Found by its text, so the test does not depend on the order of the list.
    QListWidgetItem *recording = nullptr;
    for (int i = 0; i < types->count(); ++i)
        if (types->item(i)->text() == "2. Recording time")
            recording = types->item(i);
    ASSERT_NE(recording, nullptr);
    recording->setCheckState(Qt::Checked);
    const QTime hour = QTime(3, 15);
    child<QTimeEdit>(config.get(), "hourTimeEdit")->setTime(hour);
    child<QPushButton>(config.get(), "saveButton")->click();
    {
        // A second page has to get its values from what was saved, while the first would merely
        // show its own widgets' state. The first page stays open for the update.
        auto again = openConfig();
        ASSERT_TRUE(again);
        EXPECT_EQ(child<QTimeEdit>(again.get(), "hourTimeEdit")->time(), hour);
        auto *list = child<QListWidget>(again.get(), "reportsWidget");
        // Stays false when the report is absent from the list, so a missing entry fails the check
        // as well.
        bool checked = false;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == "2. Recording time")
                checked = list->item(i)->checkState() == Qt::Checked;
        EXPECT_TRUE(checked);
    }

    child<QPushButton>(config.get(), "updateButton")->click();
    auto *status = child<QTableWidget>(config.get(), "tableWidget");
    // Starting the update does not fill the status table; its rows come with the other button,
    // which statusTexts presses.
    EXPECT_EQ(status->rowCount(), 0);
    child<QCheckBox>(config.get(), "errorsCheckBox")->setChecked(false);
    child<QSpinBox>(config.get(), "rangeSpinBox")->setValue(3);
    // Each call asks for the status again and reads the table straight after the click, joining
    // columns 2 and 3 with a space: "Entrance recorder" and "OK" become "Entrance recorder OK".
    auto statusTexts = [&] {
        child<QPushButton>(config.get(), "pushButton")->click();
        QStringList texts;
        for (int r = 0; r < status->rowCount(); ++r)
            texts.append(status->item(r, 2)->text() + " " + status->item(r, 3)->text());
        return texts;
    };
    // The update goes on after the click has returned, so the status is polled until it appears.
    // contains compares whole entries, so a row with a different result text does not match.
    ASSERT_TRUE(waitFor([&] { return statusTexts().contains("Entrance recorder OK"); }, 30000))
        << statusTexts().join("; ").toStdString();
    EXPECT_TRUE(prompts.requests().isEmpty());

    // The stored rows, as the server's database has them.
    const QList<QPair<int, qint64>> stored = storedRows(server.homePath());
    // Read only after the status is OK, when the rows have been written. An empty list must stop
    // the test, or the loop over the rows would compare nothing and pass.
    ASSERT_FALSE(stored.isEmpty());

    std::unique_ptr<QReportDataView> view(qobject_cast<QReportDataView *>(
        shell.viewManager()->createView(nullptr, "ReportDataView", nullptr, nullptr, {})));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->objectPath(), kReports);
    view->resize(1182, 761);
    view->show();
    auto *reports = child<QComboBox>(view.get(), "reportComboBox");
    // Selects by the entry's data, not its position. If no entry carries 2, findData gives -1,
    // currentData converts to 0 and the ASSERT below stops the test.
    reports->setCurrentIndex(reports->findData(2));
    ASSERT_EQ(reports->currentData().toInt(), 2);
    auto *groups = child<QListWidget>(view.get(), "groupWidget");
    // Only the second of these four groupings stays checked, which yields the one row per source
    // that the comparison below relies on.
    groups->item(0)->setCheckState(Qt::Unchecked);
    groups->item(1)->setCheckState(Qt::Checked);
    groups->item(2)->setCheckState(Qt::Unchecked);
    groups->item(3)->setCheckState(Qt::Unchecked);
    child<QComboBox>(view.get(), "columnComboBox")->setCurrentIndex(0);
    child<QComboBox>(view.get(), "scaleComboBox")->setCurrentIndex(3); // day of month
    // Goes back three days, the same number as the range set on the configuration page.
    child<QDateEdit>(view.get(), "dateEdit1")->setDate(QDate::currentDate().addDays(-3));
    child<QPushButton>(view.get(), "refreshButton")->click();

    QTableWidget *table = view->table();
    // Holds only while the database has a single row per source, since the table has one line for
    // each source.
    ASSERT_EQ(table->rowCount(), stored.size());
    const int columns = table->columnCount();
    for (int r = 0; r < stored.size(); ++r) {
        SCOPED_TRACE(r);
        // Rows in the order of the result: one per source, labelled by the
        // configuration's source description.
        const int source = stored.at(r).first;
        // Sources count from 0 and labels from 1, so source 0 is looked up as "Camera 1". Without
        // a match row stays -1, and the ASSERT stops before it is used as an index.
        int row = -1;
        for (int i = 0; i < table->rowCount(); ++i)
            if (table->item(i, 0)->text() == QString("Camera %1").arg(source + 1))
                row = i;
        ASSERT_GE(row, 0);
        // Dividing by 60.0 keeps the fraction: a stored 90 gives 1.5, not 1. The view's own
        // formatter makes the text, so both sides are rounded alike.
        const QString expected = QReportDataView::numericText(stored.at(r).second / 60.0);
        EXPECT_EQ(table->item(row, 1)->text(), expected);
        // Counted from the right, because the number of day columns varies: with 8 columns Total
        // is column 4 and Average column 7. With one stored value per source, the first day column
        // and the total are equal.
        EXPECT_EQ(table->item(row, columns - 4)->text(), expected); // Total
        EXPECT_EQ(table->horizontalHeaderItem(columns - 1)->text(), "Average");
    }
    // The chart: one bar series per row.
    EXPECT_EQ(view->findChild<QReportsPlot *>(QStringLiteral("plotWidget"))->plottableCount(),
        table->rowCount());

    // The CSV file holds the table.
    QTemporaryDir folder;
    // Queued before the call, because exportCSV asks for the file name while it runs.
    prompts.queueText(folder.filePath("report.csv"));
    view->exportCSV();
    QFile csv(folder.filePath("report.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Trimming removes the final line break, which split would otherwise turn into an extra empty
    // line. Two table rows give three lines, the header included.
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), table->rowCount() + 1);
    EXPECT_TRUE(lines.at(0).contains("\"Total\""));

    // What the operator sees: the table, then the chart as bars and as lines
    // with one row selected.
    keepScreenshot(view.get(), "reports_table");
    child<QTabWidget>(view.get(), "tabWidget")->setCurrentIndex(1);
    // Selected after the change to the chart tab, so both chart pictures show the selection.
    table->selectRow(0);
    keepScreenshot(view.get(), "reports_chart_bars");
    view->findChild<QReportsPlot *>(QStringLiteral("plotWidget"))->switchGraphType();
    keepScreenshot(view.get(), "reports_chart_lines");
    keepScreenshot(config.get(), "reports_config");
}
