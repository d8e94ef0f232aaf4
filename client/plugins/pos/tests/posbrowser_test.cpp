// The POS event browser against the recorder peer: configuration, searches
// and pages, columns, transactions, marks, saved searches, export, layout.

#include "client/plugins/pos/posbrowserview.h"
#include "client/plugins/pos/posimagesclient.h"
#include "client/plugins/pos/tests/posrecorder.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/tableexport.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// Drives the browser view through its public methods and its child widgets, found by object name,
// and checks both what the view shows and what reaches the other end. A typical test starts a
// recorder with a list of events, opens a view on it with open(), fills the form, runs searchDay()
// and then compares the table, the page label and the query lines the recorder logged. Marks and
// seeks land in archive, and message boxes and text questions in prompts. The tests that only need
// the form or the rows build a view without a recorder and hand it a configuration directly.
class PosBrowser : public ::testing::Test
{
protected:
    // The archive is installed before a view is opened, so the marks of a view's first search
    // already reach it.
    PosBrowser()
    {
        fixture.shell().settings()->onConnected(QStringLiteral("srv"));
        fixture.shell().setArchiveService(nullptr, nullptr, &archive);
    }
    // Members are destroyed in reverse order, so archive goes before fixture. The shell has to let
    // go of the pointer here, or it would hold a destroyed archive during its own teardown.
    ~PosBrowser() override { fixture.shell().setArchiveService(nullptr, nullptr, nullptr); }

    // The part after ".." names the device the view works on. Tests that pass a bare
    // "PosBrowserView" get a view without a recorder.
    std::unique_ptr<QPosBrowserView> open(const QString &name = "PosBrowserView..pos.rec")
    {
        auto view = std::make_unique<QPosBrowserView>(
            "tolmarc", fixture.services(), name, nullptr, nullptr, context, nullptr);
        // 1222 pixels is well above the 650 at which the layout changes, so tests start with the
        // page label and all the search panels in place.
        view->resize(1222, 634);
        return view;
    }
    // Searches from one hour before kPosDay to 24 hours after it, which takes in every event the
    // tests create. Callers read the table straight after this without waiting, so they rely on
    // the search having filled the page when it returns.
    void searchDay(QPosBrowserView &view)
    {
        view.findChild<QDateTimeEdit *>(QStringLiteral("beginDateTimeEdit"))
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(kPosDay - 3600000));
        view.findChild<QDateTimeEdit *>(QStringLiteral("endDateTimeEdit"))
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(kPosDay + 24 * 3600000));
        view.searchEvents();
    }
    // Collects the titles in column index order, whatever order the header shows them in, so
    // comparisons with a fixed list hold even if columns are moved.
    QStringList shownHeaders(QPosBrowserView &view)
    {
        QStringList headers;
        for (int c = 0; c < QPosBrowserView::ColumnCount; ++c)
            if (!view.treeWidget()->isColumnHidden(c))
                headers << view.treeWidget()->headerItem()->text(c);
        return headers;
    }

    // Declared before fixture because the initializer of fixture reads cache.path(). It also
    // outlives the fixture, so the picture folder exists for as long as the shell does.
    QTemporaryDir cache;
    // The offset of 5000 ms is what the tests later see added to the times of marks and seeks.
    KivFixture fixture {{"-pos.imagesPath", cache.path(), "-pos.timeOffset", "5000"}};
    PosArchive archive;
    QHash<QString, QVariant> context {{"archnum", 0}};
    // Records each message box and hands out the texts queued with queueText(), so no dialog waits
    // for a user.
    PromptRecorder prompts;
};

} // namespace

// Walks one view through a whole session, and each part depends on the state the one before left.
// The peer logs a query as start index, page size, transaction, total and events returned, so the
// waitForLine() checks show exactly what was asked and answered.
TEST_F(PosBrowser, LoadsTheRecordersConfigurationAndPagesThroughASearch)
{
    // 75 receipts of 4 lines: 450 events, three pages.
    PosRecorder recorder(fixture, posReceipts(75, 4));
    ASSERT_TRUE(recorder.start()) << recorder.peer().errors().toStdString();
    auto view = open();
    view->show();
    ASSERT_TRUE(view->isLoaded());
    // The cashiers are a request of their own, so its line is awaited before the cashier list is
    // read.
    ASSERT_TRUE(recorder.peer().waitForLine("c1 pos-cashiers"));
    // Types by the supported flags ("(?)" past the names), POS channels,
    // cashiers with their last login.
    QStringList types;
    for (int i = 0; i < view->findChild<QListWidget *>(QStringLiteral("eventTypeWidget"))->count();
         ++i)
        types << view->findChild<QListWidget *>(QStringLiteral("eventTypeWidget"))->item(i)->text();
    // The list holds only supported types, so its row numbers need not equal the type numbers.
    EXPECT_EQ(types.size(), 12);
    EXPECT_TRUE(types.contains("Sale"));
    EXPECT_FALSE(types.contains("Note")); // not supported
    EXPECT_EQ(view->findChild<QListWidget *>(QStringLiteral("posWidget"))->count(), 3);
    EXPECT_EQ(view->findChild<QListWidget *>(QStringLiteral("posWidget"))->item(2)->text(),
        QStringLiteral("POS 3: Till 3"));
    ASSERT_EQ(view->findChild<QListWidget *>(QStringLiteral("cashiersWidget"))->count(), 2);
    EXPECT_TRUE(view->findChild<QListWidget *>(QStringLiteral("cashiersWidget"))
                    ->item(0)
                    ->toolTip()
                    .contains("on POS 2"));
    EXPECT_TRUE(view->findChild<QListWidget *>(QStringLiteral("cashiersWidget"))
                    ->item(1)
                    ->toolTip()
                    .isEmpty());
    // Index 8 is where the names set on the recorder begin. The entry shows the configured title,
    // while its item data keeps the internal column name, as the data2 check below shows.
    EXPECT_EQ(view->findChild<QComboBox *>(QStringLiteral("colNameBox1"))->itemText(8),
        QStringLiteral("Weight"));
    EXPECT_EQ(view->findChild<QComboBox *>(QStringLiteral("colNameBox3"))->itemData(4).toString(),
        QStringLiteral("data2"));
    EXPECT_EQ(view->findChild<QComboBox *>(QStringLiteral("compareBox1"))->currentText(),
        QStringLiteral("="));
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("headerWidget"))->isHidden());

    searchDay(*view);
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("pageLabel"))->text(), QStringLiteral("1/3"));
    EXPECT_EQ(view->treeWidget()->topLevelItemCount(), 200);
    // The first page is asked for with start -1, no transaction (-1) and 200 events at most. The
    // answer reports 450 in total and 200 sent, which gives three pages of 200, 200 and 50.
    EXPECT_TRUE(recorder.peer().waitForLine("c1 pos-query -1 200 -1 450 200"));
    EXPECT_FALSE(view->findChild<QToolButton *>(QStringLiteral("prevButton"))->isEnabled());
    // Simplified: Overview, POS camera, Time.
    EXPECT_EQ(shownHeaders(*view), QStringList({"Overview", "POS camera", "Time"}));
    // Switches from the simplified to the full view, which adds the columns named in the
    // recorder's configuration.
    view->changeViewType();
    EXPECT_TRUE(shownHeaders(*view).contains("Weight"));
    EXPECT_TRUE(shownHeaders(*view).contains("Shelf"));
    EXPECT_TRUE(shownHeaders(*view).contains("Tax"));
    // Marks 5 s after each event, on the camera's archive band.
    ASSERT_EQ(archive.the().marks.size(), 200);
    EXPECT_EQ(archive.the().marks.at(0).begin, kPosDay + 5000);
    EXPECT_EQ(archive.the().marks.at(0).channel, QStringLiteral("video..arch..0..pos.rec..2"));
    EXPECT_EQ(archive.the().marks.at(1).text, QStringLiteral("Sale : Cola"));

    view->nextPage();
    view->nextPage();
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("pageLabel"))->text(), QStringLiteral("3/3"));
    // The start is the index of the last event already passed: two pages of 200 end at index 399,
    // and the remaining 50 events follow.
    EXPECT_TRUE(recorder.peer().waitForLine("c1 pos-query 399 200 -1 450 50"));
    // Taken as a base, since only the difference counts. Of the four calls that follow, the first
    // and the last have no page to go to, so exactly two queries may be added.
    const int queries = recorder.count("c1 pos-query");
    view->nextPage(); // on the last page: nothing is sent
    view->prevPage();
    view->prevPage();
    view->prevPage(); // on the first
    EXPECT_TRUE(waitFor([&] { return recorder.count("c1 pos-query") == queries + 2; }));
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("pageLabel"))->text(), QStringLiteral("1/3"));

    // A row unfolds into its transaction once, in the order received,
    // whatever the sort; its own line is highlighted.
    view->treeWidget()->sortByColumn(QPosBrowserView::OverviewColumn, Qt::DescendingOrder);
    QTreeWidgetItem *row = nullptr;
    // The row's position depends on the sort, so it is found by the event number kept in column 1.
    // Number 3 is the third event of the first receipt, which is why child 2 is the highlighted
    // one below.
    for (int i = 0; i < view->treeWidget()->topLevelItemCount() && !row; ++i)
        if (view->treeWidget()->topLevelItem(i)->data(1, Qt::DisplayRole).toLongLong() == 3)
            row = view->treeWidget()->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    row->setExpanded(true);
    // Receipt, four lines and Total make six children. The placeholder that made the row
    // expandable is gone by now.
    ASSERT_EQ(row->childCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(row->child(i)->data(1, Qt::UserRole).toLongLong(), 1001);
    EXPECT_TRUE(row->child(0)->text(0).startsWith(" Receipt"));
    EXPECT_TRUE(row->child(5)->text(0).startsWith(" Total"));
    EXPECT_EQ(row->child(2)->background(0).color(), QColor(Qt::lightGray));
    EXPECT_EQ(row->child(1)->background(0).color(), QColor(Qt::white));
    EXPECT_TRUE(row->child(2)->text(QPosBrowserView::NameColumn).isEmpty());
    EXPECT_FALSE(row->child(2)->text(QPosBrowserView::TimeColumn).isEmpty());
    // Unfolding asks for transaction 1001 alone with a limit of 1000, not the page size of 200, so
    // a long transaction is not cut at a page's length.
    EXPECT_TRUE(recorder.peer().waitForLine("c1 pos-query 0 1000 1001 6 6"));
    // Folding and unfolding again must reuse the loaded children. The page change afterwards gives
    // a line to wait for: once it has arrived, a second transaction query would have been counted
    // too, and the total would be more than one higher.
    const int expanded = recorder.count("c1 pos-query");
    row->setExpanded(false);
    row->setExpanded(true);
    view->nextPage(); // a query that shows in the peer's lines after any other
    EXPECT_TRUE(recorder.peer().waitForLine("c1 pos-query 199 200 -1 450 200"));
    EXPECT_TRUE(waitFor([&] { return recorder.count("c1 pos-query") == expanded + 1; }));
    view->prevPage();
    // The table has been filled anew by the two page changes, so the earlier pointer may no longer
    // be used. It is also reset to null because the loop stops as soon as row is set.
    row = nullptr;
    for (int i = 0; i < view->treeWidget()->topLevelItemCount() && !row; ++i)
        if (view->treeWidget()->topLevelItem(i)->data(1, Qt::DisplayRole).toLongLong() == 3)
            row = view->treeWidget()->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    row->setExpanded(true);
    view->treeWidget()->setCurrentItem(row->child(2));
    view->treeWidget()->scrollToItem(row->child(5));
    keepScreenshot(view.get(), "pos_browser_transaction");

    // A double click seeks 5 s after the event; the drag carries the POS
    // camera's path, for administrators only.
    view->doubleClicked(row, 0);
    ASSERT_EQ(archive.the().seeks.size(), 1);
    // The third event lies 2000 ms into the day, and the configured offset adds 5000 ms.
    EXPECT_EQ(archive.the().seeks.at(0), kPosDay + 2000 + 5000);
    // "Show camera for this event" shows the camera in the current window
    // and seeks; outside administrator mode it is the menu's only entry.
    view->treeWidget()->setCurrentItem(row);
    QStringList offered;
    // Answers the context menu in place of a user: it notes the entries that are not separators
    // and picks the first action.
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                offered << action->text();
        return menu->actions().value(0);
    });
    view->showTableContextMenu(QPoint(5, 5));
    // Removed at once, because the responder refers to the local variable offered and must not be
    // called after this test ends.
    QPopupRunner::setMenuResponder({});
    EXPECT_EQ(offered, QStringList({"Show camera for this event"}));
    EXPECT_EQ(fixture.shell().current()->videoChannel(), "video..live..0..pos.rec..2");
    WindowManagerInterface *windows = fixture.shell().windowManager();
    if (WindowStateInterface *state = windows->windowState(windows->currentWindow()))
        EXPECT_EQ(state->view(), "video..live..0..pos.rec..2");
    // One seek came from the double click and one from the menu entry.
    ASSERT_EQ(archive.the().seeks.size(), 2);
    // Before the login no drag data is made, even from the camera column. After it, only the
    // camera column gives some, and the time column still returns null.
    EXPECT_EQ(view->dragMimeData(row, QPosBrowserView::PosColumn), nullptr);
    ASSERT_TRUE(fixture.shell().adminManager()->logInInteractive(nullptr));
    // The caller owns the returned data, so it is held in a unique_ptr.
    std::unique_ptr<QMimeData> drag(view->dragMimeData(row, QPosBrowserView::PosColumn));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->text(), QStringLiteral("video..live..0..pos.rec..2"));
    EXPECT_EQ(view->dragMimeData(row, QPosBrowserView::TimeColumn), nullptr);
    EXPECT_TRUE(prompts.requests().isEmpty());
}

// Covers the page count at its edge and then one filter at a time against the same 200 events.
// Each receipt holds a head, two lines and a total, so 50 receipts fill exactly one page.
TEST_F(PosBrowser, SearchesWithEveryKindOfConditionAndPagesFullTotalsRight)
{
    QJsonArray events = posReceipts(50, 2); // 200 events
    PosRecorder recorder(fixture, events);
    ASSERT_TRUE(recorder.start());
    auto view = open();
    view->show();
    // A total of 200 is one page: no empty second page.
    searchDay(*view);
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("pageLabel"))->text(), QStringLiteral("1/1"));
    EXPECT_FALSE(view->findChild<QToolButton *>(QStringLiteral("nextButton"))->isEnabled());
    EXPECT_TRUE(prompts.requests().isEmpty());

    // Each case fills in one condition and names the number of rows it must leave. 50 means one
    // event from each receipt, 4 means one whole receipt.
    struct Case
    {
        const char *what;
        std::function<void()> fill;
        int found;
    } cases[] = {
        {"name cola", [&] { view->nameEdit()->setText("cola"); }, 50},
        {"name c_la kept", [&] { view->nameEdit()->setText("c_la"); }, 50},
        {"min price 1.6",
            [&] { view->findChild<QLineEdit *>(QStringLiteral("minPriceEdit"))->setText("1.6"); },
            50},
        {"transaction",
            [&] {
                view->findChild<QLineEdit *>(QStringLiteral("transactionEdit"))->setText("1003");
            },
            4},
        {"column unitPrice > 1.5",
            [&] {
                view->findChild<QComboBox *>(QStringLiteral("colNameBox1"))->setCurrentIndex(2);
                view->findChild<QComboBox *>(QStringLiteral("compareBox1"))->setCurrentIndex(1);
                view->findChild<QLineEdit *>(QStringLiteral("colDataEdit1"))->setText("1.5");
            },
            50},
        {"column transactionId = 1010",
            [&] {
                view->findChild<QComboBox *>(QStringLiteral("colNameBox2"))->setCurrentIndex(0);
                view->findChild<QLineEdit *>(QStringLiteral("colDataEdit2"))->setText("1010");
            },
            4},
        {"pos 1 only",
            [&] {
                // All the receipts are on the channel of the third entry, so leaving only the
                // other two checked finds nothing.
                view->findChild<QListWidget *>(QStringLiteral("posWidget"))
                    ->item(2)
                    ->setCheckState(Qt::Unchecked);
            },
            0},
    };
    // All the fields are emptied and the channels checked again, so no condition leaks into the
    // next case. The column and comparison boxes keep their choice, which does no harm because a
    // column without a value does not filter.
    for (const Case &c : cases) {
        for (QLineEdit *edit :
            {view->nameEdit(), view->findChild<QLineEdit *>(QStringLiteral("minPriceEdit")),
                view->findChild<QLineEdit *>(QStringLiteral("transactionEdit")),
                view->findChild<QLineEdit *>(QStringLiteral("colDataEdit1")),
                view->findChild<QLineEdit *>(QStringLiteral("colDataEdit2"))})
            edit->clear();
        for (int i = 0; i < view->findChild<QListWidget *>(QStringLiteral("posWidget"))->count();
             ++i)
            view->findChild<QListWidget *>(QStringLiteral("posWidget"))
                ->item(i)
                ->setCheckState(Qt::Checked);
        c.fill();
        // Cleared before each search, so the count below belongs to this case only.
        prompts.clear();
        searchDay(*view);
        EXPECT_EQ(view->treeWidget()->topLevelItemCount(), c.found) << c.what;
        // A search that finds nothing still reads 1/1, not 1/0 or 0/0.
        EXPECT_EQ(
            view->findChild<QLabel *>(QStringLiteral("pageLabel"))->text(), QStringLiteral("1/1"))
            << c.what;
        EXPECT_EQ(prompts.requests().size(), c.found == 0 ? 1 : 0) << c.what;
    }
    // The last case is the one without results, so its message is still recorded here.
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests().at(0).text,
        QStringLiteral("No POS event found matching these criteria!"));
}

// Checks the translation from form text to request fields without any recorder. Prices and most
// column values are sent as whole thousandths, so 1.5 becomes 1500, and -1 stands for an empty
// field.
TEST(PosBrowserRequest, BuildsTheRequestFromTheForm)
{
    KivFixture fixture;
    QPosBrowserView view("tolmarc", fixture.services(), "PosBrowserView", nullptr, nullptr, {});
    QPosConfigResponse config;
    config.events.eventTypes = {QPosEventType(), QPosEventType()};
    // Only the second type is supported, so an untouched form must ask for type 1 alone. The
    // request carries the type's index in this list.
    config.events.eventTypes[1].supported = true;
    // Gives the first free value column a title. It then appears in the column box at index 8 and
    // is sent as value1, not under its title.
    config.columns.valueNames[0] = QStringLiteral("Weight");
    view.setPosConfig(config);
    struct Case
    {
        const char *name;
        const char *value;
        // Index to choose in the first column box, or -1 for the cases that do not use it.
        int box;
        std::function<void(const QPosEventQueryRequest &)> check;
    } cases[] = {
        {"name", "cola", -1, [](auto &r) { EXPECT_EQ(r.name, "%cola%"); }},
        {"name", "co_a", -1, [](auto &r) { EXPECT_EQ(r.name, "co_a"); }},
        {"name", "%cola", -1, [](auto &r) { EXPECT_EQ(r.name, "%cola"); }},
        {"name", "", -1, [](auto &r) { EXPECT_EQ(r.name, ""); }},
        {"min", "1.5", -1, [](auto &r) { EXPECT_EQ(r.minPrice, 1500); }},
        // Rounded to the stored unit, not truncated (2.01 x 1000 < 2010 in binary).
        {"min", "2.01", -1, [](auto &r) { EXPECT_EQ(r.minPrice, 2010); }},
        {"min", "0.29", -1, [](auto &r) { EXPECT_EQ(r.minPrice, 290); }},
        {"min", "-4.35", -1, [](auto &r) { EXPECT_EQ(r.minPrice, -4350); }},
        {"col1", "1.15", 2, [](auto &r) { EXPECT_EQ(r.column1.value, 1150); }},
        {"min", "", -1, [](auto &r) { EXPECT_EQ(r.minPrice, -1); }},
        {"col1", "19", 3, [](auto &r) { EXPECT_EQ(r.column1.value, 19000); }},
        {"col1", "42", 0,
            [](auto &r) {
                EXPECT_EQ(r.column1.value, 42);
                EXPECT_EQ(r.column1.name, "transactionId");
            }},
        {"col1", "2.5", 2, [](auto &r) { EXPECT_EQ(r.column1.value, 2500); }},
        {"col1", "", 2,
            [](auto &r) {
                EXPECT_EQ(r.column1.value, -1);
                EXPECT_TRUE(r.column1.name.isEmpty());
            }},
        {"col1", "3", 8, [](auto &r) { EXPECT_EQ(r.column1.name, "value1"); }},
    };
    for (const Case &c : cases) {
        view.nameEdit()->clear();
        view.findChild<QLineEdit *>(QStringLiteral("minPriceEdit"))->clear();
        view.findChild<QLineEdit *>(QStringLiteral("colDataEdit1"))->clear();
        const QString name = QString::fromLatin1(c.name);
        // Any name other than "name" and "min" is taken as a case for the first column filter, and
        // only those use the box index.
        if (name == "name")
            view.nameEdit()->setText(c.value);
        else if (name == "min")
            view.findChild<QLineEdit *>(QStringLiteral("minPriceEdit"))->setText(c.value);
        else {
            view.findChild<QComboBox *>(QStringLiteral("colNameBox1"))->setCurrentIndex(c.box);
            view.findChild<QLineEdit *>(QStringLiteral("colDataEdit1"))->setText(c.value);
        }
        QPosEventQueryRequest request;
        view.buildRequest(request);
        // The form always asks for pages of 200, whatever else is filled in.
        EXPECT_EQ(request.maxEventCount, 200);
        EXPECT_EQ(request.eventTypes, QList<qint32>({1}));
        c.check(request);
    }
}

// Looks for amounts that binary fractions would push one unit too low. An amount in cents must
// arrive as ten times as many thousandths: 203 cents is typed as "2.03" and must give 2030.
TEST(PosBrowserRequest, EveryTwoDecimalAmountRoundTripsThroughTheForm)
{
    KivFixture fixture;
    QPosBrowserView view("tolmarc", fixture.services(), "PosBrowserView", nullptr, nullptr, {});
    int wrong = 0;
    // A step of 7 shares no factor with 100, so all hundred endings from .00 to .99 occur without
    // trying each amount. The first value, "0.00", must give 0 and not the -1 of an empty field.
    for (qint64 cents = 0; cents <= 100000; cents += 7) {
        view.findChild<QLineEdit *>(QStringLiteral("maxPriceEdit"))
            ->setText(QString::number(cents / 100.0, 'f', 2));
        QPosEventQueryRequest request;
        view.buildRequest(request);
        // Only the first four wrong amounts are printed, but all are counted, so a general failure
        // does not flood the output.
        if (request.maxPrice != cents * 10 && ++wrong < 5)
            ADD_FAILURE()
                << view.findChild<QLineEdit *>(QStringLiteral("maxPriceEdit"))->text().toStdString()
                << " gave " << request.maxPrice;
    }
    EXPECT_EQ(wrong, 0);
}

// Feeds rows the configuration cannot fully explain. Values without a known name fall back to
// their number, and missing values leave the cell empty.
TEST(PosBrowserRequest, RowsOfUnknownTypesTimesAndCashiers)
{
    KivFixture fixture;
    QPosBrowserView view("tolmarc", fixture.services(), "PosBrowserView", nullptr, nullptr, {});
    QPosConfigResponse config;
    config.eventNames = QStringList({"Begin", "Sale"});
    // Type 0 is left unsupported and type 1 has the cashier and tax columns, so the type 9 used
    // below lies outside a list of two.
    config.events.eventTypes = {QPosEventType(), QPosEventType()};
    config.events.eventTypes[1].supported = true;
    config.events.eventTypes[1].isCashier = true;
    config.events.eventTypes[1].isTax = true;
    view.setPosConfig(config);
    QPosEvent sale;
    sale.type = 1;
    sale.posId = 0;
    sale.tax = 19000;
    sale.cashier = 12; // not in the cashier list
    sale.time = kPosDay;
    QPosEvent odd;
    odd.type = 9; // outside the settings
    odd.cashier = -1;
    odd.time = 0;
    // Switches to the full view first, since the cells checked below go beyond the simplified
    // columns.
    view.changeViewType();
    view.fillRows({sale, odd});
    QTreeWidget *tree = view.treeWidget();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The sort decides which row comes first, so the sale is recognised by the type number kept in
    // column 2.
    QTreeWidgetItem *first = tree->topLevelItem(0)->data(2, Qt::UserRole).toInt() == 1
        ? tree->topLevelItem(0)
        : tree->topLevelItem(1);
    QTreeWidgetItem *second
        = first == tree->topLevelItem(0) ? tree->topLevelItem(1) : tree->topLevelItem(0);
    // Without a channel name the cell shows the channel number counted from 1, so posId 0 reads
    // "1".
    EXPECT_EQ(first->text(QPosBrowserView::PosColumn), QStringLiteral("1"));
    EXPECT_EQ(first->text(QPosBrowserView::TaxColumn), QStringLiteral("19000"));
    EXPECT_EQ(first->text(QPosBrowserView::CashierColumn), QStringLiteral("12"));
    // Time 0 means no time and cashier -1 means no cashier, so neither may show as a date in 1970
    // or as "-1".
    EXPECT_TRUE(second->text(QPosBrowserView::TimeColumn).isEmpty());
    EXPECT_TRUE(second->text(QPosBrowserView::CashierColumn).isEmpty());
    EXPECT_TRUE(second->text(QPosBrowserView::TypeColumn).isEmpty());
    // Gives the row a child to unfold before its transaction has been asked for.
    EXPECT_EQ(first->child(0)->text(0), QStringLiteral("Loading data ..."));
}

// The name ends up both in a file name and in an HTML attribute, so it needs two kinds of
// encoding. The names chosen hold an apostrophe, tags, a letter outside ASCII and an ampersand.
TEST_F(PosBrowser, PicturesToolTipsEscapeTheNameAndShowThePicture)
{
    auto view = open("PosBrowserView");
    struct Case
    {
        const char *name;
    } cases[] = {{"Milk"}, {"O'Hara <b>bold<b>"}, {"Caf\xc3\xa9 & Co"}};
    // QImage::save() does not create folders, so the group's folder has to exist first.
    QDir().mkpath(cache.filePath("products"));
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(view->imagesClient()->imageFilePath(name, "products")));
        const QString html = view->imageHtml(name, "products");
        EXPECT_FALSE(html.contains("<b>")) << c.name;
        // Three attributes have two quotes each. An apostrophe of the name left as it is would
        // make it seven and end the src value too early.
        EXPECT_EQ(html.count('\''), 6) << c.name; // src, width and height
        // The source names the file.
        const int from = html.indexOf('\'') + 1;
        const QString source = html.mid(from, html.indexOf('\'', from) - from);
        QString decoded = source;
        decoded.replace("&amp;", "&");
        EXPECT_EQ(QUrl::fromEncoded(decoded.toLatin1()).toLocalFile(),
            view->imagesClient()->imageFilePath(name, "products"))
            << c.name;
    }
    // No picture gives no HTML at all, rather than a broken image.
    EXPECT_TRUE(view->imageHtml("Missing", "products").isEmpty());
}

// The end of a range has to include the last second of the day. If it stopped at 23:59:59.000,
// events in the 999 ms after that would be missed.
TEST_F(PosBrowser, PresetsEndAtTheDaysLastMillisecond)
{
    auto view = open("PosBrowserView");
    // Shown 23:59:59, held to the day's last millisecond.
    EXPECT_EQ(view->findChild<QDateTimeEdit *>(QStringLiteral("endDateTimeEdit"))->time(),
        QTime(23, 59, 59, 999));
    EXPECT_TRUE(view->findChild<QDateTimeEdit *>(QStringLiteral("endDateTimeEdit"))
                    ->text()
                    .contains("23:59:59"));
    struct Case
    {
        // The three moments sit on edges: half a minute before midnight, a Monday that is itself
        // the start of its week, and the first day of a month.
        QDateTime now;
        QTimePreset preset;
        QDateTime begin;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 2), QTime(23, 59, 30)), QTimePreset::Today,
            QDateTime(QDate(2026, 3, 2), QTime(0, 0))},
        {QDateTime(QDate(2026, 3, 2), QTime(9, 0)), QTimePreset::ThisWeek,
            QDateTime(QDate(2026, 3, 2), QTime(0, 0))}, // a Monday
        {QDateTime(QDate(2026, 4, 1), QTime(9, 0)), QTimePreset::ThisMonth,
            QDateTime(QDate(2026, 4, 1), QTime(0, 0))},
    };
    for (const Case &c : cases) {
        // The preset reads the time from this clock, so it is set before applyTimePreset() is
        // called.
        view->setClock([&] { return c.now; });
        view->applyTimePreset(int(c.preset));
        EXPECT_EQ(view->findChild<QDateTimeEdit *>(QStringLiteral("beginDateTimeEdit"))->dateTime(),
            c.begin);
        EXPECT_GE(
            view->findChild<QDateTimeEdit *>(QStringLiteral("endDateTimeEdit"))->dateTime(), c.now);
        EXPECT_EQ(view->findChild<QDateTimeEdit *>(QStringLiteral("endDateTimeEdit"))->time(),
            QTime(23, 59, 59, 999));
        QPosEventQueryRequest request;
        view->buildRequest(request);
        // Checks that the milliseconds also survive the way from the field into the request, since
        // the field does not display them.
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(request.time2).time(), QTime(23, 59, 59, 999));
    }
}

// Below 650 pixels the panels share one place and a tab bar picks which one shows, while from 650
// on they stand side by side. The test tries both sides of that limit.
TEST_F(PosBrowser, LayoutSwitchesAt650PixelsAndTheHeaderButtonToggles)
{
    auto view = open("PosBrowserView");
    view->show();
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("headerWidget"))->isHidden());
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("hideButton"))
                  ->property("iconName")
                  .toString(),
        "panel_resize_down");
    // The header is opened first, and the button's icon turns to show that the next press closes
    // it.
    view->showOrHideHeader();
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("headerWidget"))->isHidden());
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("hideButton"))
                  ->property("iconName")
                  .toString(),
        "panel_resize_up");
    // One pixel under the limit: the tab bar replaces the page label, and only the panel of the
    // current tab, the query form, stays visible.
    view->resize(649, 634);
    EXPECT_FALSE(view->findChild<QTabBar *>(QStringLiteral("searchTab"))->isHidden());
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("pageLabel"))->isHidden());
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("queryWidget"))->isHidden());
    EXPECT_TRUE(view->findChild<QListWidget *>(QStringLiteral("posWidget"))->isHidden());
    view->findChild<QTabBar *>(QStringLiteral("searchTab"))->setCurrentIndex(2);
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("queryWidget"))->isHidden());
    EXPECT_FALSE(view->findChild<QListWidget *>(QStringLiteral("posWidget"))->isHidden());
    // 650 itself already counts as wide. The panels come back together, although tab 2 was the
    // last one chosen.
    view->resize(650, 634);
    EXPECT_TRUE(view->findChild<QTabBar *>(QStringLiteral("searchTab"))->isHidden());
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("pageLabel"))->isHidden());
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("queryWidget"))->isHidden());
    EXPECT_FALSE(view->findChild<QListWidget *>(QStringLiteral("cashiersWidget"))->isHidden());
}

// Stores a search, compares its bytes with an independent encoding, loads it back and then exports
// two pages whose columns differ.
TEST_F(PosBrowser, SavedSearchesRoundTripAndTheCsvHoldsOneColumnSet)
{
    // Page 1 holds receipts, page 2 only voids, a type with other columns.
    QJsonArray events = posReceipts(40, 3); // 200 events
    for (int i = 0; i < 40; ++i) {
        QJsonObject voided
            = posEvent(1000 + i, 2, 9000 + i, kPosDay + 3 * 3600000 + i * 1000, 2, "Voided");
        voided["code"] = QStringLiteral("V%1").arg(i);
        events.append(voided);
    }
    PosRecorder recorder(fixture, events);
    ASSERT_TRUE(recorder.start());
    auto view = open();
    view->show();
    view->nameEdit()->setText("cola");
    view->findChild<QLineEdit *>(QStringLiteral("minPriceEdit"))->setText("1.5");
    // Answers the question for a name that addRequest() is about to ask, so it has to be queued
    // before the call.
    prompts.queueText("Colas");
    view->addRequest();
    prompts.queueText("Colas");
    view->addRequest(); // the same name twice
    // A name is not a key: the second search is added beside the first and does not replace it.
    ASSERT_EQ(view->findChild<QComboBox *>(QStringLiteral("requestBox"))->count(), 2);
    std::unique_ptr<GlobalSettingsInterface> group(
        fixture.shell().settingsManager()->globalSettings("posSearches"));
    const QList<QSavedSearch> saved = readSavedSearches(group.get());
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).request, view->savedRequests().at(0).toByteArray());
    const QPosEventQueryRequest stored(saved.at(0).request);
    // The time range is not saved with a search. The name is stored in its sent form, already
    // wrapped in %.
    EXPECT_EQ(stored.time1, 0);
    EXPECT_EQ(stored.name, "%cola%");
    // The same request encoded by the independent codec.
    QProcess python;
    // After -c the arguments start at sys.argv[1]: the peers' folder, the third column's name and
    // the list of types. The last two are taken from the stored request because they follow from
    // the configuration, while the other fields are written out by hand.
    python.start(TOLMARC_PYTHON,
        {"-c",
            "import sys; sys.path.insert(0, sys.argv[1]); import iocodec_peer as c; "
            "from groups import pos_messages as p; c.RECORDS.update(p.RECORDS); "
            "f = p.z('PosColumnFilter', value=-1); "
            "print(c.enc_record('PosEventQueryRequest', p.z('PosEventQueryRequest', groupId=-1, "
            "transactionId=-1, cashiers=[7, 9], eventTypes=[int(t) for t in "
            "sys.argv[3].split(',')], posId=[0, 1, 2], minPrice=1500, maxPrice=-1, name='%cola%', "
            "maxEventCount=200, column1=f, column2=f, column3Name=sys.argv[2])).hex())",
            TOLMARC_SOURCE_DIR "/tests/peers", stored.column3Name, [&] {
                // Joins the types with commas, the form in which the script splits them again.
                QStringList types;
                for (qint32 t : stored.eventTypes)
                    types << QString::number(t);
                return types.join(',');
            }()});
    ASSERT_TRUE(python.waitForFinished(20000));
    // print() ends with a line break, which is trimmed before the hex text is decoded.
    EXPECT_EQ(QByteArray::fromHex(python.readAllStandardOutput().trimmed()), saved.at(0).request)
        << python.readAllStandardError().toStdString();
    view->nameEdit()->clear();
    view->findChild<QLineEdit *>(QStringLiteral("minPriceEdit"))->clear();
    view->loadSettings();
    // Loading puts the first saved search into the form as stored. The name keeps its % signs, so
    // a new search does not wrap it again, and 1500 is shown as 1.5.
    EXPECT_EQ(view->nameEdit()->text(), QStringLiteral("%cola%"));
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("minPriceEdit"))->text(),
        QStringLiteral("1.5"));
    // Three names for two searches load two; bytes that do not decode load
    // as the defaults.
    ASSERT_TRUE(writeSavedSearches(
        group.get(), {{"a", saved.at(0).request}, {"b", QByteArray("\x01\x02")}}));
    ASSERT_TRUE(group->lock());
    // Written by hand under the lock, so that there are more names than searches. The extra name
    // "c" must not produce a third entry.
    group->setValue("requestNames", QStringList({"a", "b", "c"}));
    ASSERT_TRUE(group->commit());
    view->loadSettings();
    ASSERT_EQ(view->savedRequests().size(), 2);
    EXPECT_EQ(view->savedRequests().at(1).toByteArray(), QPosEventQueryRequest().toByteArray());

    // The export: every page, one header of the columns shown on any page.
    view->nameEdit()->clear();
    view->findChild<QLineEdit *>(QStringLiteral("minPriceEdit"))->clear();
    // The export takes the columns the view shows, so the full view is needed for Weight and Code
    // to appear.
    view->changeViewType(); // full view
    searchDay(*view);
    ASSERT_EQ(
        view->findChild<QLabel *>(QStringLiteral("pageLabel"))->text(), QStringLiteral("1/2"));
    QTemporaryDir out;
    int written = 0;
    int pages = 0;
    ASSERT_TRUE(view->exportToFile(out.filePath("all.csv"), &written, &pages));
    EXPECT_EQ(written, 2);
    QFile file(out.filePath("all.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The file ends with a line break, so split() returns one empty piece after the header and the
    // 240 rows.
    ASSERT_EQ(lines.size(), 242); // header, 240 rows, the end
    const QChar separator = csvSeparator();
    const int cells = lines.at(0).count(separator.toLatin1());
    // A row has as many separators as the header, even where its own page did not show a column.
    // Otherwise the cells after it would shift.
    for (int i = 1; i < 241; ++i)
        EXPECT_EQ(lines.at(i).count(separator.toLatin1()), cells) << i;
    EXPECT_TRUE(lines.at(0).startsWith("\"Overview\""));
    EXPECT_TRUE(lines.at(0).contains("\"Code\"")); // shown on the second page only
    EXPECT_TRUE(lines.at(0).contains("\"Weight\"")); // shown on the first page only
    EXPECT_TRUE(lines.at(240).contains("\"V39\""));
    EXPECT_TRUE(lines.at(0).endsWith("\r"));
    // A row reads as the view shows it, the view's page as it was.
    auto cellsOf = [&](const QByteArray &line) {
        QString text = QString::fromLocal8Bit(line).chopped(1); // the CR
        text = text.mid(1, text.size() - 3); // the first quote, the last quote and separator
        return text.split(QStringLiteral("\"") + separator + QStringLiteral("\""));
    };
    const QStringList header = cellsOf(lines.at(0));
    QTreeWidget *tree = view->treeWidget();
    QTreeWidgetItem *first = tree->topLevelItem(0);
    QStringList expected;
    // Finds the view's columns by title, in the order of the header line. Columns hidden on page 1
    // are compared as well.
    for (const QString &name : header)
        for (int c = 0; c < tree->columnCount(); ++c)
            if (tree->headerItem()->text(c) == name)
                expected.append(first->text(c));
    EXPECT_EQ(cellsOf(lines.at(1)), expected);
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("pageLabel"))->text(), QStringLiteral("1/2"));
}

// Serves the queries inside the process, so one page can fail or be interrupted at a chosen
// moment. The same view exports three times: with an error, to the end, and cancelled.
TEST_F(PosBrowser, AnExportWhosePageFailsSaysHowMuchWasWritten)
{
    // A recorder whose second page fails.
    registerPosMessages(fixture.shell().app()->ioManager());
    QIfHolder<IfDeviceInfo> device;
    fixture.shell().app()->deviceManager()->device("exp.rec", device.slot());
    device->setActive(true);
    device->readXml("<device name=\"Exp\"><config><item object=\"object.pos\"/></config>"
                    "<types><type id=\"video\" liveMask=\"1\" archMask=\"1\"/></types></device>");
    // Start index of each query received, which shows the pages asked for and where the export
    // stopped.
    QList<qint64> asked;
    bool failSecond = true;
    // Real queries start at -1 or later, so -2 matches none until a case sets another value.
    qint64 cancelAt = -2; // the page whose request presses Cancel
    std::function<void(QProgressDialog *)> onCancel;
    // The handler refers to the variables above, so later parts of the test change its behaviour
    // without serving a new object.
    ServedObject pos(fixture.shell().app(), "object.pos..exp.rec", [&](IfMsgBase *message) {
        auto query = QIfHolder<IfPosEventQuery>::adopt(qIfCast<IfPosEventQuery>(message));
        const qint64 startAt = qCmdRequest<QPosEventQuery>(query.get())->startAt;
        asked << startAt;
        if (startAt == cancelAt) {
            // Reached while the export waits for this page, when its progress dialog is the active
            // modal widget.
            auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(progress);
            onCancel(progress);
            progress->cancel();
        }
        // Only pages after the first can fail, so there is always something written before the
        // error.
        if (startAt > 0 && failSecond) {
            query->finish(QCmdResult::Failed);
            return;
        }
        QPosEventQueryResponse &answer = *qCmdResponse<QPosEventQuery>(query.get());
        answer.totalCount = 450;
        // The start index is the last event already sent, so 199 continues with index 200. The
        // upper bound keeps the third page to the indexes 400 to 449.
        const int first = startAt > 0 ? int(startAt) + 1 : 0;
        for (int i = first; i < qMin(first + 200, 450); ++i) {
            QPosEvent event;
            event.id = i + 1;
            event.time = kPosDay + i;
            event.textOSD = QStringLiteral("line %1").arg(i);
            answer.events << event;
        }
        query->finish(QCmdResult::Succeeded);
    });
    auto view = open("PosBrowserView..exp.rec");
    QTemporaryDir out;
    // Answers the question for the file name that exportList() asks.
    prompts.queueText(out.filePath("part.csv"));
    view->exportList();
    // The export ends at the failed page: it neither asks for it again nor goes on to the third.
    EXPECT_EQ(asked, QList<qint64>({-1, 199}));
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests().last().title, QStringLiteral("Export"));
    EXPECT_EQ(
        prompts.requests().last().text, QStringLiteral("Export incomplete: 1 of 3 pages written."));
    QFile file(out.filePath("part.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One header line and 200 rows. The page read before the error stays in the file.
    EXPECT_EQ(file.readAll().count('\n'), 201); // the header and the page written
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("pageLabel"))->text(),
        QStringLiteral("1/1")); // the view's page stays

    // Written whole, the box keeps the system's text.
    failSecond = false;
    // The earlier queries and prompts are dropped, so the checks below see only this export.
    asked.clear();
    prompts.clear();
    prompts.queueText(out.filePath("all.csv"));
    view->exportList();
    EXPECT_EQ(asked, QList<qint64>({-1, 199, 399}));
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests().last().text, QStringLiteral("Export finnished!"));
    QFile all(out.filePath("all.csv"));
    ASSERT_TRUE(all.open(QIODevice::ReadOnly));
    // The header and all 450 events, so the short last page is written too.
    EXPECT_EQ(all.readAll().count('\n'), 451);

    // Cancelled in the progress dialog while the second page is read: the
    // pages read are written and the box says so.
    asked.clear();
    prompts.clear();
    QString progressText;
    cancelAt = 199;
    // Reads the label before the handler cancels the dialog.
    onCancel = [&](QProgressDialog *progress) { progressText = progress->labelText(); };
    prompts.queueText(out.filePath("cancelled.csv"));
    view->exportList();
    // The cancel is noticed after the page under way has been answered, so that page still counts
    // and the third is never requested.
    EXPECT_EQ(asked, QList<qint64>({-1, 199}));
    EXPECT_EQ(progressText, QStringLiteral("Exporting the POS events ..."));
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(
        prompts.requests().last().text, QStringLiteral("Export cancelled: 2 of 3 pages written."));
    QFile cancelled(out.filePath("cancelled.csv"));
    ASSERT_TRUE(cancelled.open(QIODevice::ReadOnly));
    // A header and two pages of 200.
    EXPECT_EQ(cancelled.readAll().count('\n'), 401);
}

// When the view cannot work with its device, it disables itself and gives the reason in a label in
// place of the table.
TEST_F(PosBrowser, WithoutAPosManagerTheViewSaysWhy)
{
    registerPosMessages(fixture.shell().app()->ioManager());
    struct Case
    {
        const char *device;
        const char *text;
    } cases[]
        = {{"pelk.001", "POS not supported on this server."}, {"srv.002", "No server selected."}};
    // Both devices get the same configuration, so the two texts can only come from the difference
    // in their names.
    for (const Case &c : cases) {
        QIfHolder<IfDeviceInfo> device;
        fixture.shell().app()->deviceManager()->device(c.device, device.slot());
        device->setActive(true);
        device->readXml("<device name=\"" + QString::fromLatin1(c.device)
            + "\"><config><item object=\"object.pos.manager\"/></config></device>");
        auto view = open(QStringLiteral("PosBrowserView..") + c.device);
        view->show();
        EXPECT_FALSE(view->isEnabled()) << c.device;
        EXPECT_TRUE(view->treeWidget()->isHidden()) << c.device;
        EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("infoLabel"))->isHidden())
            << c.device;
        EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("infoLabel"))->text(),
            QString::fromLatin1(c.text))
            << c.device;
    }
    // The reason stands in the view alone, with no message box on top of it.
    EXPECT_TRUE(prompts.requests().isEmpty());
}

// Searching whole transactions returns each event of a receipt in which some line matches, not
// just the matching lines.
TEST_F(PosBrowser, TheTransactionViewSearchesWholeTransactionsAndMarksTheMatchingLines)
{
    PosRecorder recorder(fixture, posReceipts(3, 2)); // Receipt, Cola, Milk, Total
    ASSERT_TRUE(recorder.start());
    auto view = open();
    view->show();
    view->nameEdit()->setText("milk");
    searchDay(*view);
    // Milk occurs once in each of the three receipts.
    EXPECT_EQ(view->treeWidget()->topLevelItemCount(), 3);
    view->changeTransactionView(); // searches again, whole transactions
    EXPECT_TRUE(view->isTransactionView());
    EXPECT_EQ(view->currentRequest().transactionList, true);
    // Three receipts of four events each, now that their other lines are included.
    ASSERT_EQ(view->treeWidget()->topLevelItemCount(), 12);
    QTreeWidgetItem *row = view->treeWidget()->topLevelItem(0);
    row->setExpanded(true);
    ASSERT_EQ(row->childCount(), 4);
    QStringList marked;
    // Collects the first word of each grey child. The lines start with a space, so they are
    // trimmed before the word is cut out. Only the line that matched the search may be marked.
    for (int i = 0; i < 4; ++i)
        if (row->child(i)->background(0).color() == QColor(Qt::lightGray))
            marked << row->child(i)->text(0).trimmed().section(' ', 0, 0);
    EXPECT_EQ(marked, QStringList({"Milk"}));
}
