// The video-analytics event browser: against the recorder peer (cameras,
// filters, searches, failures), and on served objects for what the peer need
// not reach (camera filters, visibility, saved searches, marks and drags).

#include "client/plugins/vca/tests/vcarecorder.h"
#include "client/plugins/vca/vcadataview.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/tableexport.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "framework/msg.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/recordingplayer.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QComboBox>
#include <QDataStream>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tolmarc::test;

namespace {

QStringList texts(QListWidget *list)
{
    QStringList all;
    for (int i = 0; i < list->count(); ++i)
        all << list->item(i)->text();
    return all;
}

// Goes by logical column number, so the result keeps the column order of the enum even if the
// header sections were moved. Hidden columns are left out, which makes this the list to compare
// with an export.
QStringList shownHeaders(QTreeWidget *tree)
{
    QStringList headers;
    for (int c = 0; c < tree->columnCount(); ++c)
        if (!tree->isColumnHidden(c))
            headers << tree->headerItem()->text(c);
    return headers;
}

// Rows come in the tree's present order, so what a caller gets depends on the last sortByColumn.
QStringList column(QTreeWidget *tree, int c)
{
    QStringList cells;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        cells << tree->topLevelItem(i)->text(c);
    return cells;
}

// A value that is no array, such as a missing key, turns into an empty list here. An emptiness
// check on the result therefore cannot tell a list sent empty from one not sent.
QStringList jsonStrings(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &entry : value.toArray())
        strings << entry.toString();
    return strings;
}

QList<int> jsonInts(const QJsonValue &value)
{
    QList<int> ints;
    for (const QJsonValue &entry : value.toArray())
        ints << entry.toInt();
    return ints;
}

// A saved search's bytes read by hand: little-endian, strings as a count of
// UTF-16 units and the units.
struct StoredSearch
{
    qint64 time1 = -1;
    qint64 time2 = -1;
    QList<qint32> sources;
    QList<QStringList> names; // rules, zones, types, classes
    qint32 limit = -1;
    bool complete = false;
};

// Reads in the stored order: both times, the counted cameras, four counted name lists, then the
// limit. "Gate", for instance, is the count 4 and four 16-bit units, 12 bytes in all. Any change
// of the stored layout has to be followed here, because the test reads the bytes without the
// product's own reader.
StoredSearch readStored(const QByteArray &bytes)
{
    StoredSearch search;
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 count = 0;
    in >> search.time1 >> search.time2 >> count;
    for (int i = 0; i < count; ++i) {
        qint32 source = 0;
        in >> source;
        search.sources << source;
    }
    for (int list = 0; list < 4; ++list) {
        QStringList names;
        in >> count;
        for (int i = 0; i < count; ++i) {
            qint32 units = 0;
            in >> units;
            QString text(units, QChar());
            for (int u = 0; u < units; ++u) {
                quint16 unit = 0;
                in >> unit;
                text[u] = QChar(unit);
            }
            names << text;
        }
        search.names << names;
    }
    in >> search.limit;
    // Reading past the end sets the stream's status, and bytes left over make atEnd false. Both
    // are needed: the first catches a layout that is too short, the second one that has grown.
    search.complete = in.status() == QDataStream::Ok && in.atEnd();
    return search;
}

// Gives each test its own shell, two recording archive players, a prompt recorder and a count of
// configuration requests. Tests change context before calling open, since the view receives it in
// its constructor. Events come either from a VcaRecorder peer or from an object made by serve.
class VcaBrowser : public ::testing::Test
{
protected:
    VcaBrowser()
    {
        registerVcaMessages(fixture.shell().app()->ioManager());
        fixture.shell().settings()->onConnected(QStringLiteral("srv"));
        fixture.shell().setArchiveService(nullptr, nullptr, &archive);
    }
    // Members are destroyed in reverse order, so the archive goes before the shell's fixture.
    // Taking it out of the shell here keeps the shell from holding a pointer to a destroyed
    // archive.
    ~VcaBrowser() override { fixture.shell().setArchiveService(nullptr, nullptr, nullptr); }

    // The view is returned hidden: showing it is what makes it load the configuration, so each
    // test decides when that happens. The name's tail picks the device; a bare "VcaDataView"
    // leaves the view to follow the shell's current device.
    std::unique_ptr<QVcaDataView> open(const QString &name = "VcaDataView.object.vca..pelk.rec1")
    {
        auto view = std::make_unique<QVcaDataView>(
            fixture.services(), name, nullptr, nullptr, context, nullptr);
        view->resize(1225, 652);
        return view;
    }
    // The window is 24 hours long, from one hour before the given day value to 23 hours after it.
    // An event at kVcaDay + 30 h therefore falls outside a search with the default day.
    void searchDay(QVcaDataView &view, qint64 day = kVcaDay)
    {
        view.findChild<QDateTimeEdit *>(QStringLiteral("beginDateTimeEdit"))
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(day - 3600000));
        view.findChild<QDateTimeEdit *>(QStringLiteral("endDateTimeEdit"))
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(day + 23 * 3600000));
        view.sendQuery();
    }
    // A device of the console whose "object.vca" the test answers from the
    // configuration and the events given.
    std::unique_ptr<ServedObject> serve(const QString &device, const QString &schema,
        const QVcaGetInfoRes &info, const QList<QVcaEvent> &events = {})
    {
        // The device must be active and have its schema before the view opens, because the camera
        // list is built from that description.
        QIfHolder<IfDeviceInfo> description;
        fixture.shell().app()->deviceManager()->device(device, description.slot());
        description->setActive(true);
        description->readXml(schema);
        // The lambda copies the configuration and events but reaches infoAsked through the
        // fixture's pointer, so the returned object must not outlive the test fixture. Keep the
        // result in a local: the device answers only while it exists.
        return std::make_unique<ServedObject>(
            fixture.shell().app(), "object.vca.." + device, [=](IfMsgBase *message) {
                // The message is tried first as a configuration request, then as a query; other
                // kinds are left alone. In both branches the response is filled before finish
                // reports it, since finish is what tells the waiting view to read it. The query's
                // filters are not looked at: it gets the whole event list.
                if (auto get = QIfHolder<IfVcaGetInfo>::adopt(qIfCast<IfVcaGetInfo>(message))) {
                    ++infoAsked;
                    *qCmdResponse<QVcaGetInfo>(get.get()) = info;
                    get->finish(QCmdResult::Succeeded);
                } else if (auto query
                    = QIfHolder<IfVcaQuery>::adopt(qIfCast<IfVcaQuery>(message))) {
                    qCmdResponse<QVcaQuery>(query.get())->events = events;
                    query->finish(QCmdResult::Succeeded);
                }
            });
    }

    KivFixture fixture;
    // Two players, so that a test can tell the one chosen by "archnum" from the other. The context
    // below picks number 0 unless the test replaces it.
    RecordingArchive archive {2};
    QHash<QString, QVariant> context {{"archnum", 0}};
    PromptRecorder prompts;
    int infoAsked = 0;
};

// The cameras: number and name; the masks have their bits.
QString schemaOf(const QString &device, const QList<QPair<int, QString>> &cameras)
{
    QString mask;
    QString items;
    for (const auto &camera : cameras) {
        // Pads with zeros up to the camera's number, then sets its bit: cameras 0 and 2 give "1",
        // then "10" and "101". leftJustified does not shorten a longer string, so the cameras have
        // to be passed in ascending order or the bits land in the wrong places.
        mask = mask.leftJustified(camera.first, '0') + '1';
        items += QStringLiteral("<item number=\"%1\" name=\"%2\"/>")
                     .arg(camera.first)
                     .arg(camera.second);
    }
    return "<device name=\"" + device
        + "\"><config><item object=\"object.vca\"/></config><types><type id=\"video\" "
          "liveMask=\""
        + mask + "\" archMask=\"" + mask + "\">" + items + "</type></types></device>";
}

// sources holds one byte for each camera, indexed from 0; a byte other than zero means the item
// applies to that camera, and cameras beyond the last byte are not covered.
QVcaConfigItem item(const QString &name, const QByteArray &sources)
{
    QVcaConfigItem made;
    made.name = name;
    made.sources = sources;
    return made;
}

// A time2 of 0 stands for an event still going on. Zone and class stay at their defaults, while
// the rule is "Fence" throughout, which the export test relies on.
QVcaEvent event(qint64 id, int source, qint64 time1, qint64 time2, const QString &type = "line")
{
    QVcaEvent made;
    made.id = id;
    made.source = source;
    made.time1 = time1;
    made.time2 = time2;
    made.type = type;
    made.ruleName = "Fence";
    return made;
}

} // namespace

TEST_F(VcaBrowser, SearchesTheRecordersEventsByItsCamerasAndFilters)
{
    // The events are chosen so that each leaves the first search for its own reason: 1 has the
    // wrong class, 2 is on camera 1, 4 is on camera 5 and 5 starts after the window. Only event 3
    // remains.
    VcaRecorder recorder(fixture,
        vcaConfig({vcaEvent(1, 0, kVcaDay, kVcaDay + 65000, "line", "Fence", "Door", "person"),
            vcaEvent(2, 1, kVcaDay + 60000, kVcaDay + 120000, "enter", "Gate rule", "", "person"),
            vcaEvent(3, 3, kVcaDay + 120000, 0, "x", "Yard only", "Lot", "car"),
            vcaEvent(4, 5, kVcaDay + 180000, kVcaDay + 180000 + 90061000, "zzz", "", "", ""),
            vcaEvent(5, 0, kVcaDay + 30 * 3600000LL, kVcaDay + 30 * 3600000LL + 1, "line", "Fence",
                "Door", "person")}));
    ASSERT_TRUE(recorder.start());
    auto view = open();
    view->show();
    ASSERT_TRUE(view->isLoaded());
    EXPECT_TRUE(recorder.peer().waitForLine("c1 vca-info 1"));
    // Labels count from 1 while the recorder's camera numbers count from 0, so camera 3 is shown
    // as "C4". Camera 2 is not configured and leaves a gap.
    EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))),
        QStringList({"C1: Hall", "C2: Gate", "C4: Yard"}));
    EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("typesWidget"))),
        QStringList({"Line crossed", "Zone entered", "Unknown type"}));
    EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))),
        QStringList({"Fence", "Gate rule", "Yard only"}));
    EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("zonesWidget"))),
        QStringList({"Door", "Lot"}));
    EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("classesWidget"))),
        QStringList({"Unknown class", "car", "person"}));

    // Unchecking "C2" takes what applies to it alone, and the checks.
    view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))
        ->item(0)
        ->setCheckState(Qt::Checked);
    view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))
        ->item(1)
        ->setCheckState(Qt::Unchecked);
    // "Gate rule" goes because it belongs to camera 1 alone. The rebuilt list starts without
    // checks, so "Fence" has to be checked again below, and "Yard only" is now item 1 instead of
    // 2.
    EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))),
        QStringList({"Fence", "Yard only"}));
    EXPECT_EQ(view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))->item(0)->checkState(),
        Qt::Unchecked);
    view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))
        ->item(1)
        ->setCheckState(Qt::Checked);
    view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))
        ->item(0)
        ->setCheckState(Qt::Checked);
    view->findChild<QListWidget *>(QStringLiteral("typesWidget"))
        ->item(2)
        ->setCheckState(Qt::Checked);
    view->findChild<QListWidget *>(QStringLiteral("typesWidget"))
        ->item(0)
        ->setCheckState(Qt::Checked);
    view->findChild<QListWidget *>(QStringLiteral("classesWidget"))
        ->item(1)
        ->setCheckState(Qt::Checked);
    searchDay(*view);
    ASSERT_TRUE(recorder.peer().waitForLine("c1 vca-query"));
    QJsonObject sent = recorder.lastQuery();
    // What is sent are the raw values, not the texts shown: camera numbers from 0, and "x" for the
    // type listed as "Unknown type". Zones were not touched, and an empty list means no
    // restriction.
    EXPECT_EQ(jsonInts(sent["sources"]), QList<int>({0, 3}));
    EXPECT_EQ(jsonStrings(sent["rules"]), QStringList({"Fence", "Yard only"}));
    EXPECT_EQ(jsonStrings(sent["types"]), QStringList({"line", "x"}));
    EXPECT_EQ(jsonStrings(sent["classes"]), QStringList({"car"}));
    EXPECT_TRUE(jsonStrings(sent["zones"]).isEmpty());
    EXPECT_EQ(sent["limit"].toInt(), 500);
    // The number travels as a JSON double, which holds a millisecond time exactly, so the plain
    // comparison is sound.
    EXPECT_EQ(qint64(sent["time2"].toDouble()), kVcaDay + 23 * 3600000LL);
    ASSERT_EQ(view->treeWidget()->topLevelItemCount(), 1);
    EXPECT_EQ(view->treeWidget()->topLevelItem(0)->text(QVcaDataView::CameraColumn), "C4: Yard");
    EXPECT_EQ(
        view->treeWidget()->topLevelItem(0)->text(QVcaDataView::DurationColumn), "ongoing ...");
    // The player's range follows the search; the events are marked.
    EXPECT_EQ(archive.at(0)->mapBegin(), kVcaDay - 3600000);
    // One mark for the one event found: the marks follow the answer, not everything the recorder
    // has.
    ASSERT_EQ(archive.at(0)->marks.size(), 1);
    keepScreenshot(view.get(), "vca_browser_filters");

    // No camera checked: no rules, zones or classes, and empty lists sent.
    for (int i = 0; i < view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))->count();
         ++i)
        view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))
            ->item(i)
            ->setCheckState(Qt::Unchecked);
    // Summing the three counts checks them all at once, as none can be negative. The types are not
    // among them: they do not depend on the cameras, so their two checks are removed by hand below
    // to make the query empty.
    EXPECT_EQ(view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))->count()
            + view->findChild<QListWidget *>(QStringLiteral("zonesWidget"))->count()
            + view->findChild<QListWidget *>(QStringLiteral("classesWidget"))->count(),
        0);
    view->findChild<QListWidget *>(QStringLiteral("typesWidget"))
        ->item(0)
        ->setCheckState(Qt::Unchecked);
    view->findChild<QListWidget *>(QStringLiteral("typesWidget"))
        ->item(2)
        ->setCheckState(Qt::Unchecked);
    searchDay(*view);
    // The count of "vca-query" lines is awaited instead of one line, because the first search has
    // already left a matching line in the log.
    EXPECT_TRUE(waitFor([&] { return recorder.said("vca-query").size() == 2; }));
    sent = recorder.lastQuery();
    for (const char *list : {"sources", "rules", "zones", "types", "classes"})
        EXPECT_TRUE(sent[list].toArray().isEmpty()) << list;
    // Without filters the four events inside the window come back, including the one on camera 5,
    // which the configuration does not list. Event 5 starts at 30 h and stays out.
    ASSERT_EQ(view->treeWidget()->topLevelItemCount(), 4);
    view->detailedView();
    view->treeWidget()->sortByColumn(QVcaDataView::StartColumn, Qt::AscendingOrder);
    // Events 1 to 4 in order of start. 65000 ms gives " 1m 5s" and exactly 60000 still " 60s"; the
    // last, 90061000, is 86400000 + 3600000 + 60000 + 1000, one of each unit.
    EXPECT_EQ(column(view->treeWidget(), QVcaDataView::DurationColumn),
        QStringList({" 1m 5s", " 60s", "ongoing ...", " 1d 1h 1m 1s"}));
    EXPECT_EQ(column(view->treeWidget(), QVcaDataView::CameraColumn),
        QStringList({"C1: Hall", "C2: Gate", "C4: Yard", "C6"}));
    // Types without a label, "x" and "zzz", leave the cell empty, although the filter list calls
    // such a type "Unknown type". The raw value stays available under Qt::UserRole.
    EXPECT_EQ(column(view->treeWidget(), QVcaDataView::TypeColumn),
        QStringList({"Line crossed", "Zone entered", "", ""}));
    EXPECT_EQ(view->treeWidget()->topLevelItem(3)->data(QVcaDataView::TypeColumn, Qt::UserRole),
        QVariant("zzz"));
    // The ongoing event's end is empty and sorts after every finished one.
    EXPECT_TRUE(view->treeWidget()->topLevelItem(2)->text(QVcaDataView::EndColumn).isEmpty());
    view->treeWidget()->sortByColumn(QVcaDataView::EndColumn, Qt::AscendingOrder);
    // Qt::UserRole on the camera column holds the number from 0, and 3 identifies the ongoing
    // event. It must come last ascending and first descending, so sorting by the empty text or by
    // the raw end of 0 would fail one of the two checks.
    EXPECT_EQ(
        view->treeWidget()->topLevelItem(3)->data(QVcaDataView::CameraColumn, Qt::UserRole), 3);
    view->treeWidget()->sortByColumn(QVcaDataView::EndColumn, Qt::DescendingOrder);
    EXPECT_EQ(
        view->treeWidget()->topLevelItem(0)->data(QVcaDataView::CameraColumn, Qt::UserRole), 3);
    view->treeWidget()->sortByColumn(QVcaDataView::StartColumn, Qt::AscendingOrder);
    view->treeWidget()->setCurrentItem(view->treeWidget()->topLevelItem(1));
    keepScreenshot(view.get(), "vca_browser_detailed");
    EXPECT_TRUE(prompts.requests().isEmpty());

    // The menu's "Today" finds the day's last minute.
    view->applyTimePreset(
        QTimePreset::Today, QDateTime::fromMSecsSinceEpoch(kVcaDay + 30 * 3600000LL - 3600000));
    view->sendQuery();
    EXPECT_TRUE(waitFor([&] { return recorder.said("vca-query").size() == 3; }));
    // The remainder of 59999 says that the range ends on the last millisecond of a minute, not at
    // its start. Otherwise events starting within the day's last minute would be missed. Taking it
    // modulo a minute keeps the check independent of the time zone.
    EXPECT_EQ(qint64(recorder.lastQuery()["time2"].toDouble()) % 60000, 59999);
}

TEST_F(VcaBrowser, SaysWhenTheAnswerWasCutOrEmpty)
{
    QJsonArray events;
    // 520 events one second apart span less than nine minutes, so all of them match the window and
    // only the limit of 500 can cut the answer.
    for (int i = 0; i < 520; ++i)
        events.append(vcaEvent(
            i + 1, i % 2, kVcaDay + i * 1000, kVcaDay + i * 1000 + 500, "line", "", "", ""));
    VcaRecorder recorder(fixture, vcaConfig(events));
    ASSERT_TRUE(recorder.start());
    auto view = open();
    view->show();
    searchDay(*view);
    EXPECT_EQ(view->treeWidget()->topLevelItemCount(), 500);
    ASSERT_TRUE(recorder.peer().waitForLine("c1 vca-query 520 500 1"));
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).title, "VCA");
    EXPECT_EQ(prompts.requests().at(0).text, "Only 500 recently finished events can be displayed.");
    // The marks are cut along with the rows, so the player shows the same 500 events as the table.
    EXPECT_EQ(archive.at(0)->marks.size(), 500);
    // An empty answer says so, and takes the view's marks; the rows stay
    // only when the search failed.
    prompts.clear();
    // Seven days later the window holds no event. This search succeeds with nothing, which clears
    // rows and marks, unlike the failing search in the next test.
    searchDay(*view, kVcaDay + 7 * 86400000LL);
    EXPECT_EQ(view->treeWidget()->topLevelItemCount(), 0);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).text, "No VCA event found matching these criteria!");
    EXPECT_TRUE(archive.at(0)->marks.isEmpty());
}

TEST_F(VcaBrowser, AFailingRecorderObjectDisablesTheViewAndSaysWhy)
{
    {
        QJsonObject config = vcaConfig({});
        // Makes the recorder answer the configuration request with error 4 while the object itself
        // still exists. That sets this case apart from the vanished object further down, which
        // gets another text and no prompt.
        config["fail"] = QJsonObject {{"VcaGetInfo", 4}};
        VcaRecorder recorder(fixture, config);
        ASSERT_TRUE(recorder.start());
        auto view = open();
        view->show();
        EXPECT_TRUE(recorder.peer().waitForLine("c1 vca-info 4"));
        EXPECT_FALSE(view->isEnabled());
        EXPECT_TRUE(view->treeWidget()->isHidden());
        EXPECT_TRUE(view->findChild<QWidget *>("headerWidget")->isHidden());
        EXPECT_EQ(view->findChild<QLabel *>("infoLabel")->text(), "Error loading VCA data !");
        ASSERT_EQ(prompts.requests().size(), 1); // the command's error box first
        // A failing search keeps the rows.
        recorder.peer().writeLine("fail VcaGetInfo 1");
        recorder.peer().writeLine("fail VcaQuery 6");
        ASSERT_TRUE(recorder.peer().waitForLine("c1 failing VcaQuery 6"));
        // Giving the view a configuration and a row directly goes round the load that failed. The
        // failing search then has a row that it must not clear.
        view->setInfo({});
        view->showEvents({event(1, 0, kVcaDay, kVcaDay + 1000)});
        prompts.clear();
        searchDay(*view);
        EXPECT_EQ(view->treeWidget()->topLevelItemCount(), 1);
        ASSERT_EQ(prompts.requests().size(), 1);
        // Only part of the text is compared, so the message may say more than this sentence.
        EXPECT_TRUE(prompts.requests().at(0).text.contains("Unable to get VCA events!"));

        // The recorder gone: its object does not exist any more.
        recorder.stop();
        prompts.clear();
        auto again = open();
        again->show();
        EXPECT_EQ(
            again->findChild<QLabel *>("infoLabel")->text(), "VCA not supported on this server.");
        // A missing object is told in the view's own label only; no message box may come up for
        // it.
        EXPECT_TRUE(prompts.requests().isEmpty());
    }
    // A device that is no recorder.
    QIfHolder<IfDeviceInfo> device;
    fixture.shell().app()->deviceManager()->device("srv.002", device.slot());
    device->setActive(true);
    device->readXml(schemaOf("srv.002", {}));
    auto other = open("VcaDataView.object.vca..srv.002");
    other->show();
    EXPECT_FALSE(other->isEnabled());
    EXPECT_EQ(other->findChild<QLabel *>("infoLabel")->text(), "No server selected.");
    // Without any device the search has nowhere to go.
    auto none = open("VcaDataView");
    // The search is sent without showing the view, so the one prompt expected here comes from
    // sendQuery and not from loading.
    prompts.clear();
    none->sendQuery();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).text, "Current DVR is not set!");
}

TEST_F(VcaBrowser, RulesZonesAndClassesFollowTheCheckedCameras)
{
    QVcaGetInfoRes info;
    // "short" covers camera 0 only, "zero" has bytes but none set, "two" covers camera 2 with 5,
    // showing that any nonzero value counts, and the nameless rule covers cameras 0 and 1. Lengths
    // are given because a plain C string would end at its first zero byte.
    info.rules = {item("short", QByteArray("\x01", 1)), item("zero", QByteArray(4, '\0')),
        item("two", QByteArray("\x00\x00\x05", 3)), item("", QByteArray("\x01\x01", 2))};
    auto served
        = serve("pelk.t1", schemaOf("pelk.t1", {{0, "A"}, {1, ""}, {2, "C"}, {3, ""}}), info);
    auto view = open("VcaDataView.object.vca..pelk.t1");
    view->show();
    ASSERT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))),
        QStringList({"C1: A", "C2: ", "C3: C", "C4: "}));
    struct Case
    {
        QList<int> checked;
        QStringList rules;
    } cases[] = {
        {{0, 1, 2, 3}, {"Unknown rule", "short", "two"}},
        {{0}, {"Unknown rule", "short"}},
        {{2}, {"two"}}, // "short" ends before camera 3
        {{3}, {}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        // Sets the check of every camera for each case, so no case depends on the one before. Each
        // change rebuilds the rules; for {0} the first byte keeps "short" and the nameless rule,
        // while "two" has 0 there.
        for (int i = 0;
             i < view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))->count(); ++i)
            view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))
                ->item(i)
                ->setCheckState(c.checked.contains(i) ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))), c.rules)
            << c.checked.size();
    }
    EXPECT_EQ(view->cameraLabel(2), "C3: C");
    // A number that the device does not list still gets a label: one more than the number, without
    // a name.
    EXPECT_EQ(view->cameraLabel(9), "C10");
}

TEST_F(VcaBrowser, KeepsWhatTheOperatorChoseToSeeAcrossDeviceChanges)
{
    QVcaGetInfoRes info;
    info.types = {{"line", "Line"}};
    auto first = serve("pelk.a", schemaOf("pelk.a", {{0, "A"}}), info);
    auto second = serve("pelk.b", schemaOf("pelk.b", {{1, "B"}}), info);
    fixture.shell().current()->setDevice("pelk.a");
    auto view = open("VcaDataView");
    QTreeWidget *tree = view->treeWidget();
    // Folds the view's visible state into one string. The zone and class checks add nothing while
    // they agree with their partner and a word such as "zones!" when they do not. The empty parts
    // are still joined, hence the three spaces after "lists shown" and the two after "plain" in
    // the expected texts.
    auto state = [&] {
        return QStringList {
            view->findChild<QListWidget *>(QStringLiteral("typesWidget"))->isHidden()
                ? "lists hidden"
                : "lists shown",
            view->findChild<QListWidget *>(QStringLiteral("zonesWidget"))->isHidden()
                    == view->findChild<QListWidget *>(QStringLiteral("typesWidget"))->isHidden()
                ? ""
                : "zones!",
            view->findChild<QListWidget *>(QStringLiteral("classesWidget"))->isHidden()
                    == view->findChild<QListWidget *>(QStringLiteral("typesWidget"))->isHidden()
                ? ""
                : "classes!",
            tree->isColumnHidden(QVcaDataView::EndColumn) ? "plain" : "detailed",
            tree->isColumnHidden(QVcaDataView::ZoneColumn)
                    == tree->isColumnHidden(QVcaDataView::EndColumn)
                ? ""
                : "zone column!",
            view->findChild<QWidget *>("headerWidget")->isHidden() ? "panel hidden" : "panel shown",
            view->findChild<QPushButton *>("hideButton")->property("iconName").toString()}
            .join(' ');
    };
    view->show();
    EXPECT_EQ(state(), "lists shown   plain  panel shown panel_resize_up");
    EXPECT_EQ(
        shownHeaders(tree), QStringList({"Start time", "Duration", "Camera", "Rule", "Class"}));
    // The three calls are toggles. They start from shown lists, plain columns and an open panel,
    // so one call each reverses the whole state.
    view->advancedSearch();
    view->detailedView();
    view->showOrHideHeader();
    EXPECT_EQ(state(), "lists hidden   detailed  panel hidden panel_resize_down");
    // A device change while shown rebuilds the lists and keeps the rest.
    fixture.shell().current()->setDevice("pelk.b");
    EXPECT_EQ(view->device(), "pelk.b");
    EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))),
        QStringList({"C2: B"}));
    EXPECT_EQ(state(), "lists hidden   detailed  panel hidden panel_resize_down");
    // Turns two of the toggles back and leaves the detailed columns on. The state after the next
    // device change is thus a mix, which neither the defaults nor the earlier state would produce.
    view->advancedSearch();
    view->showOrHideHeader();
    // And while hidden, on the next show.
    view->hide();
    fixture.shell().current()->setDevice("pelk.a");
    // While hidden the view only drops its loaded state; the new device is asked on the next show.
    EXPECT_FALSE(view->isLoaded());
    view->show();
    EXPECT_TRUE(view->isLoaded());
    EXPECT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))),
        QStringList({"C1: A"}));
    EXPECT_EQ(state(), "lists shown   detailed  panel shown panel_resize_up");
    // One request for each load: "pelk.a" on the first show, "pelk.b" on the change while shown,
    // "pelk.a" again on the second show. A fourth would mean that the hidden view had loaded as
    // well.
    EXPECT_EQ(infoAsked, 3);
    // A view on its own device ignores the current one.
    auto fixed = open("VcaDataView.object.vca..pelk.b");
    fixture.shell().current()->setDevice("pelk.a");
    EXPECT_EQ(fixed->device(), "pelk.b");
    // The configuration menu shows the states.
    QStringList checked;
    // Returning null closes the menu without a choice, so looking at the checks changes none of
    // them.
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions())
            if (action->isChecked())
                checked << action->text();
        return nullptr;
    });
    view->configMenu();
    // The responder holds a reference to the local list, so it has to be removed before the test
    // ends.
    QPopupRunner::setMenuResponder({});
    EXPECT_EQ(checked, QStringList({"Advanced search", "Detailed view"}));
}

TEST_F(VcaBrowser, SavedSearchesRoundTripAndSurviveANewView)
{
    QVcaGetInfoRes info;
    info.types = {{"line", "Line"}, {"enter", "Enter"}};
    info.rules = {item("Fence", "\x01\x01"), item("Gate", QByteArray("\x00\x01", 2))};
    info.zones = {item("Door", "\x01")};
    auto served = serve("pelk.s", schemaOf("pelk.s", {{0, "A"}, {1, "B"}}), info);
    auto view = open("VcaDataView.object.vca..pelk.s");
    view->show();
    const QDateTime begin
        = view->findChild<QDateTimeEdit *>(QStringLiteral("beginDateTimeEdit"))->dateTime();
    // With camera 0 off both rules stay, "Fence" through its second byte, but "Door" leaves the
    // zones since it covers camera 0 only. The first saved search therefore has no zone.
    view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))
        ->item(0)
        ->setCheckState(Qt::Unchecked);
    ASSERT_EQ(texts(view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))),
        QStringList({"Fence", "Gate"}));
    view->findChild<QListWidget *>(QStringLiteral("rulesWidget"))
        ->item(1)
        ->setCheckState(Qt::Checked);
    view->findChild<QListWidget *>(QStringLiteral("typesWidget"))
        ->item(1)
        ->setCheckState(Qt::Checked);
    // The answer to the name prompt has to be queued before addRequest, which asks for the name
    // while it runs.
    prompts.queueText("Gate");
    view->addRequest();
    // Checking both cameras again rebuilds the lists and brings "Door" back as zone 0. The check
    // on it must come after this loop, as a rebuild drops the checks.
    for (int i = 0; i < view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))->count();
         ++i)
        view->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))
            ->item(i)
            ->setCheckState(Qt::Checked);
    view->findChild<QListWidget *>(QStringLiteral("zonesWidget"))
        ->item(0)
        ->setCheckState(Qt::Checked);
    prompts.queueText("All");
    view->addRequest();
    ASSERT_EQ(view->findChild<QComboBox *>("requestBox")->count(), 2);

    std::unique_ptr<GlobalSettingsInterface> group(
        fixture.shell().settingsManager()->globalSettings("vcaSearches"));
    const QList<QSavedSearch> saved = readSavedSearches(group.get());
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).name, "Gate");
    const StoredSearch gate = readStored(saved.at(0).request);
    EXPECT_TRUE(gate.complete);
    // Both times are stored as 0: a saved search keeps the filters and not the range, which is why
    // applying one below leaves the edits alone.
    EXPECT_EQ(gate.time1, 0);
    EXPECT_EQ(gate.time2, 0);
    EXPECT_EQ(gate.limit, 500);
    EXPECT_EQ(gate.sources, QList<qint32>({1}));
    // The order is rules, zones, types, classes, so index 1 below means the zones.
    EXPECT_EQ(gate.names, QList<QStringList>({{"Gate"}, {}, {"enter"}, {}}));
    EXPECT_EQ(readStored(saved.at(1).request).names.at(1), QStringList({"Door"}));

    // A new view offers them and applies the first; the range stays.
    auto next = open("VcaDataView.object.vca..pelk.s");
    // A begin moved by three days before the first show differs from the default, so a range
    // overwritten while the saved search is applied would be noticed.
    next->findChild<QDateTimeEdit *>(QStringLiteral("beginDateTimeEdit"))
        ->setDateTime(begin.addDays(-3));
    next->show();
    ASSERT_EQ(next->findChild<QComboBox *>("requestBox")->count(), 2);
    EXPECT_EQ(
        next->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))->item(0)->checkState(),
        Qt::Unchecked);
    // Rule 1 is "Gate" and rule 0 "Fence", so the checks are matched by name after the cameras
    // were applied. The other order would lose them, because changing a camera rebuilds the rules.
    EXPECT_EQ(next->findChild<QListWidget *>(QStringLiteral("rulesWidget"))->item(1)->checkState(),
        Qt::Checked);
    EXPECT_EQ(next->findChild<QListWidget *>(QStringLiteral("rulesWidget"))->item(0)->checkState(),
        Qt::Unchecked);
    EXPECT_EQ(next->findChild<QListWidget *>(QStringLiteral("typesWidget"))->item(1)->checkState(),
        Qt::Checked);
    EXPECT_EQ(next->findChild<QDateTimeEdit *>(QStringLiteral("beginDateTimeEdit"))->dateTime(),
        begin.addDays(-3));
    // Deleting the first leaves the second selected and applied.
    QPromptAnswer yes;
    yes.button = QMessageBox::Yes;
    // The confirmation is queued first; delRequest asks before it removes anything.
    prompts.queue(yes);
    next->delRequest();
    ASSERT_EQ(next->findChild<QComboBox *>("requestBox")->count(), 1);
    EXPECT_EQ(next->findChild<QComboBox *>("requestBox")->currentText(), "All");
    // "All" was saved with zone "Door" and both cameras. Finding them checked shows that the
    // remaining search was applied and not merely selected in the box.
    EXPECT_EQ(next->findChild<QListWidget *>(QStringLiteral("zonesWidget"))->item(0)->checkState(),
        Qt::Checked);
    EXPECT_EQ(
        next->findChild<QListWidget *>(QStringLiteral("sourcesWidget"))->item(0)->checkState(),
        Qt::Checked);
    EXPECT_EQ(readSavedSearches(group.get()).size(), 1);

    // Three names for two searches are two; bytes that do not read are an
    // empty search under their name.
    ASSERT_TRUE(writeSavedSearches(
        group.get(), {{"a", saved.at(0).request}, {"b", QByteArray("\x01\x02")}}));
    // The names are changed on their own, under the lock and with a commit, to leave three names
    // beside two stored requests. loadSettings must then pair them up and ignore "c".
    ASSERT_TRUE(group->lock());
    group->setValue("requestNames", QStringList({"a", "b", "c"}));
    ASSERT_TRUE(group->commit());
    next->loadSettings();
    ASSERT_EQ(next->savedRequests().size(), 2);
    // Two bytes cannot even hold the first time, so "b" must equal a default-made query, compared
    // by its bytes.
    EXPECT_EQ(next->savedRequests().at(1).toByteArray(), QVcaQueryReq().toByteArray());
}

TEST_F(VcaBrowser, ExportsTheShownColumnsAsCsv)
{
    auto served = serve("pelk.c", schemaOf("pelk.c", {{0, "A"}}), {});
    auto view = open("VcaDataView.object.vca..pelk.c");
    view->show();
    view->showEvents({event(1, 0, kVcaDay, kVcaDay + 2000)});
    QTemporaryDir out;
    // The queued text answers the prompt for the file name. The first prompt is therefore that
    // question and the last one the result.
    prompts.queueText(out.filePath("vca.csv"));
    view->exportCSV();
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests().at(0).title, "Export table");
    EXPECT_EQ(prompts.requests().last().text, "Export finnished!");
    QFile file(out.filePath("vca.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString s = csvSeparator();
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split("\r\n");
    // One event gives a header line and a row, each ended by a line break; the empty piece after
    // the last break is the third.
    ASSERT_EQ(lines.size(), 3);
    // The empty last entry makes join end with a separator, as each exported line does. Only the
    // shown columns appear, here the five of the plain view.
    EXPECT_EQ(lines.at(0),
        QStringList({"\"Start time\"", "\"Duration\"", "\"Camera\"", "\"Rule\"", "\"Class\"", ""})
            .join(s));
    // The start time before this part is left unchecked, since its text depends on the time zone.
    // The duration keeps its leading space inside the quotes.
    EXPECT_TRUE(lines.at(1).contains("\" 2s\"" + s + "\"C1: A\"" + s + "\"Fence\""))
        << lines.at(1).toStdString();
    // A file that cannot be written says so.
    prompts.clear();
    // Opening a file for writing does not create directories, so the absent "missing" makes the
    // open fail.
    prompts.queueText(out.filePath("missing/vca.csv"));
    view->exportCSV();
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_TRUE(prompts.requests().last().text.startsWith("Unable to open file: "));
}

TEST_F(VcaBrowser, MarksSeeksShowsAndDragsTheEventsCamera)
{
    // Set before open, so that the view works with player 1; player 0 must stay without marks.
    context = {{"archnum", 1}};
    QVcaGetInfoRes info;
    auto served = serve("pelk.m", schemaOf("pelk.m", {{0, "A"}, {2, "C"}}), info,
        {event(7, 2, kVcaDay, kVcaDay + 4000, "line"), event(8, 0, kVcaDay + 9000, 0, "enter")});
    auto view = open("VcaDataView.object.vca..pelk.m");
    view->show();
    searchDay(*view);
    RecordingPlayer *player = archive.at(1);
    ASSERT_EQ(player->marks.size(), 2);
    // The channel names archive 1, the device and camera 2, the event's own camera, rather than
    // its position in the camera list, which would be 1.
    EXPECT_EQ(player->marks.at(0).channel, "video..arch..1..pelk.m..2");
    EXPECT_EQ(player->marks.at(0).text, "line");
    EXPECT_EQ(player->marks.at(0).color, QColor(Qt::darkMagenta));
    // The ongoing event passes its end of 0 on to the player unchanged.
    EXPECT_EQ(player->marks.at(1).end, 0);
    EXPECT_TRUE(archive.at(0)->marks.isEmpty());

    view->treeWidget()->sortByColumn(QVcaDataView::StartColumn, Qt::AscendingOrder);
    // After sorting by start, row 0 is the event on camera 2. The pointer is kept for the rest of
    // the test, so nothing below may rebuild the rows.
    QTreeWidgetItem *row = view->treeWidget()->topLevelItem(0);
    view->doubleClicked(row, QVcaDataView::RuleColumn);
    EXPECT_EQ(player->seeks, QList<qint64>({kVcaDay}));
    view->treeWidget()->setCurrentItem(row);
    // Chooses the menu's first entry. It switches the shell and the current window to the camera's
    // live channel and also seeks the archive player, hence the second seek.
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().value(0); });
    view->showTableContextMenu(QPoint(3, 3));
    QPopupRunner::setMenuResponder({});
    EXPECT_EQ(fixture.shell().current()->videoChannel(), "video..live..0..pelk.m..2");
    WindowManagerInterface *windows = fixture.shell().windowManager();
    WindowStateInterface *state = windows->windowState(windows->currentWindow());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->view(), "video..live..0..pelk.m..2");
    EXPECT_EQ(player->seeks.size(), 2);

    // Outside administrator mode a press does nothing.
    fixture.shell().current()->setVideoChannel(QString());
    EXPECT_EQ(view->dragMimeData(row, QVcaDataView::CameraColumn), nullptr);
    EXPECT_TRUE(fixture.shell().current()->videoChannel().isEmpty());
    ASSERT_TRUE(fixture.shell().adminManager()->logInInteractive(nullptr));
    // In administrator mode a press on another column yields no drag but does select the event's
    // archive channel. Only the camera column hands out mime data, which then belongs to the
    // caller.
    EXPECT_EQ(view->dragMimeData(row, QVcaDataView::RuleColumn), nullptr);
    EXPECT_EQ(fixture.shell().current()->videoChannel(), "video..arch..1..pelk.m..2");
    std::unique_ptr<QMimeData> drag(view->dragMimeData(row, QVcaDataView::CameraColumn));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->text(), "video..arch..1..pelk.m..2");

    // With "Use archive browser time range" the edits follow the player.
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().last(); });
    view->showTimeMenu();
    QPopupRunner::setMenuResponder({});
    EXPECT_TRUE(view->archiveRange());
    // A two-hour range, unlike the 24 hours searched before, so both edits have to change for the
    // checks to hold.
    player->setMapRange(kVcaDay, kVcaDay + 7200000);
    EXPECT_EQ(view->findChild<QDateTimeEdit *>(QStringLiteral("beginDateTimeEdit"))
                  ->dateTime()
                  .toMSecsSinceEpoch(),
        kVcaDay);
    EXPECT_EQ(view->findChild<QDateTimeEdit *>(QStringLiteral("endDateTimeEdit"))
                  ->dateTime()
                  .toMSecsSinceEpoch(),
        kVcaDay + 7200000);
}

TEST(QVcaDataView, DurationTexts)
{
    // A larger unit appears only once the duration exceeds it: exactly a minute is " 60s", an hour
    // " 60m 0s" and a day " 24h 0m 0s", while one second more than a day gives " 1d 0h 0m 1s".
    // Smaller units are then written even when zero. Parts of a second are cut off, so 59999 ms is
    // " 59s", and equal times give no text.
    const struct
    {
        qint64 time1;
        qint64 time2;
        const char *text;
    } cases[] = {
        {kVcaDay, 0, "ongoing ..."},
        {kVcaDay, kVcaDay, ""},
        {kVcaDay, kVcaDay + 59999, " 59s"},
        {kVcaDay, kVcaDay + 60000, " 60s"},
        {kVcaDay, kVcaDay + 3600000, " 60m 0s"},
        {kVcaDay, kVcaDay + 86400000, " 24h 0m 0s"},
        {kVcaDay, kVcaDay + 86400000 + 1000, " 1d 0h 0m 1s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QVcaDataView::durationText(c.time1, c.time2), QString::fromLatin1(c.text))
            << c.time2 - c.time1;
}
