// The live video-analytics events of the current device: the rows and
// their ends, the device it follows, and the recorder peer's notifications.

#include "client/plugins/vca/tests/vcarecorder.h"
#include "client/plugins/vca/vcaliveview.h"
#include "client/shell/inputcontext.h"
#include "client/shell/windowmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "framework/iotype.h"
#include "framework/msg.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// With time2 left at 0 the event has started but not ended. The type, rule, zone and class are
// fixed, so two events built here differ just in id, camera and times unless a test overwrites a
// field.
QVcaEvent vcaStart(qint64 id, int source, qint64 time1, qint64 time2 = 0)
{
    QVcaEvent event;
    event.id = id;
    event.source = source;
    event.time1 = event.localTime1 = time1;
    event.time2 = event.localTime2 = time2;
    event.type = "line";
    event.ruleName = "Fence";
    event.zoneName = "Door";
    event.className = "person";
    return event;
}

// A start time of 0 makes this an end notification. It carries the same type, rule, zone and class
// as vcaStart(), so the view can pair it with an open row of the same camera.
QVcaEvent vcaEnd(qint64 id, int source, qint64 time2)
{
    return vcaStart(id, source, 0, time2);
}

// Expected cell text is formatted with the system locale, as the view does it, so the comparisons
// do not depend on the machine's language.
QString when(qint64 ms)
{
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

class VcaLive : public ::testing::Test
{
protected:
    // publish() creates its notification from this same io manager, so the message types are
    // registered before a test body runs.
    VcaLive() { registerVcaMessages(fixture.shell().app()->ioManager()); }

    // The name carries no device, so the view takes whatever device the shell's current item
    // holds. The test owns the view and destroys it before the fixture goes.
    std::unique_ptr<QVcaLiveView> open()
    {
        return std::make_unique<QVcaLiveView>(fixture.services(), "VcaLiveView", nullptr, nullptr,
            QHash<QString, QVariant>(), nullptr);
    }
    // A device whose "object.vca" counts the configurations asked of it.
    std::unique_ptr<ServedObject> serve(const QString &device, int *asked)
    {
        // The description is written by hand into the device manager's entry. It has two video
        // channels, 0 named "Hall" and 1 with the placeholder "(no name)", which lets the tests
        // check both a real name and a numbered one.
        QIfHolder<IfDeviceInfo> description;
        fixture.shell().app()->deviceManager()->device(device, description.slot());
        description->setActive(true);
        description->readXml("<device name=\"" + device
            + "\"><config><item object=\"object.vca\"/></config><types><type id=\"video\" "
              "liveMask=\"11\" archMask=\"11\"><item number=\"0\" name=\"Hall\"/><item "
              "number=\"1\" name=\"(no name)\"/></type></types></device>");
        // The handler keeps the pointer to the test's counter, so the counter has to be declared
        // before the served object and outlive it. Messages of another kind are not counted or
        // answered.
        return std::make_unique<ServedObject>(
            fixture.shell().app(), "object.vca.." + device, [asked, device](IfMsgBase *message) {
                if (auto get = QIfHolder<IfVcaGetInfo>::adopt(qIfCast<IfVcaGetInfo>(message))) {
                    ++*asked;
                    // The device is part of the type name, so a cell reading "Line pelk.b" proves
                    // which device's answer filled it.
                    qCmdResponse<QVcaGetInfo>(get.get())->types = {{"line", "Line " + device}};
                    get->finish(QCmdResult::Succeeded);
                }
            });
    }
    // Takes the route of a real notification through the object, unlike a direct handleEvent()
    // call. The row can appear later, so tests wait for it after publishing.
    void publish(ServedObject &object, const QVcaEvent &event)
    {
        QIfHolder<QVcaEventNotify> message
            = qIoCreate<QVcaEventNotify>(fixture.shell().app()->ioManager());
        qMsgData<QVcaEventNotify>(message.get())->event = event;
        object.publish(message.get());
    }

    KivFixture fixture;
    PromptRecorder prompts;
};

} // namespace

// Events are fed straight to handleEvent() and the view stays hidden, so the rows change at once
// and no type names are requested.
TEST_F(VcaLive, AddsStartsFillsTheNewestOpenRowAndKeepsAHundred)
{
    int asked = 0;
    auto served = serve("pelk.l", &asked);
    fixture.shell().current()->setDevice("pelk.l");
    auto view = open();
    QTreeWidget *tree = view->treeWidget();
    auto cells = [tree](int row) {
        QStringList texts;
        for (int c = 0; c < QVcaLiveView::ColumnCount; ++c)
            texts << tree->topLevelItem(row)->text(c);
        return texts;
    };
    // Equal events are not merged: the two starts make rows 0 and 1. The end at 3000 closes row 1,
    // the newest open one, and the end at 4000 then finds row 0 as the one still open.
    view->handleEvent(vcaStart(1, 0, 1000));
    view->handleEvent(vcaStart(1, 0, 2000)); // the same event twice
    view->handleEvent(vcaEnd(1, 0, 3000));
    EXPECT_TRUE(tree->topLevelItem(0)->text(QVcaLiveView::EndColumn).isEmpty());
    EXPECT_EQ(tree->topLevelItem(1)->text(QVcaLiveView::EndColumn), when(3000));
    view->handleEvent(vcaEnd(1, 0, 4000));
    EXPECT_EQ(tree->topLevelItem(0)->text(QVcaLiveView::EndColumn), when(4000));
    // Another rule, zone, class or camera is another event.
    QVcaEvent otherZone = vcaEnd(1, 0, 5000);
    // No open row fits this end, so it gets a row of its own with an empty start cell. The end for
    // camera 1 two lines below does the same.
    otherZone.zoneName = "Lot";
    view->handleEvent(otherZone);
    view->handleEvent(vcaEnd(1, 1, 6000));
    view->handleEvent(vcaStart(2, 1, 7000, 8000)); // start and end in one
    view->handleEvent(vcaStart(3, 1, 0, 0)); // neither: ignored
    // Two starts, two unmatched ends and one complete event give five rows; the event with both
    // times at 0 adds none.
    ASSERT_EQ(tree->topLevelItemCount(), 5);
    EXPECT_EQ(cells(2), QStringList({"", "Fence", "Lot", "person", "Hall", "", when(5000)}));
    // Channel 1 has the placeholder name, so its zero-based number is shown as "Camera 2". The
    // first cell is empty because the type names were never loaded.
    EXPECT_EQ(cells(3), QStringList({"", "Fence", "Door", "person", "Camera 2", "", when(6000)}));
    EXPECT_EQ(
        cells(4), QStringList({"", "Fence", "Door", "person", "Camera 2", when(7000), when(8000)}));
    EXPECT_EQ(tree->topLevelItem(4)->data(QVcaLiveView::TypeColumn, Qt::UserRole), 2);

    // Five rows plus a hundred make 105, so the five oldest are dropped. Row 0 then holds id 100
    // and row 99 holds id 199.
    for (int i = 0; i < 100; ++i)
        view->handleEvent(vcaStart(100 + i, 0, 10000 + i));
    ASSERT_EQ(tree->topLevelItemCount(), 100);
    EXPECT_EQ(tree->topLevelItem(0)->data(QVcaLiveView::TypeColumn, Qt::UserRole), 100);
    EXPECT_EQ(tree->topLevelItem(99)->data(QVcaLiveView::TypeColumn, Qt::UserRole), 199);

    // "Show camera" shows the row's camera live in the current window.
    view->showCameraForEvent(99);
    view->showCameraForEvent(100); // no such row
    // Row 99 belongs to source 0, hence the final 0 of the path. The call with row 100 must leave
    // that choice alone.
    EXPECT_EQ(fixture.shell().current()->videoChannel(), "video..live..0..pelk.l..0");
    WindowManagerInterface *windows = fixture.shell().windowManager();
    WindowStateInterface *state = windows->windowState(windows->currentWindow());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->view(), "video..live..0..pelk.l..0");
    EXPECT_EQ(asked, 0); // never shown
}

TEST_F(VcaLive, FollowsNewRowsOnlyFromTheBottom)
{
    int asked = 0;
    auto served = serve("pelk.l", &asked);
    fixture.shell().current()->setDevice("pelk.l");
    auto view = open();
    // A low window makes forty rows overflow, without which the scroll bar would have no range to
    // test.
    view->resize(600, 200);
    view->show();
    QScrollBar *bar = view->treeWidget()->verticalScrollBar();
    for (int i = 0; i < 40; ++i)
        view->handleEvent(vcaStart(i + 1, 0, 1000 + i));
    // The range is updated after the rows are laid out. Asking for a maximum above 0 keeps the
    // wait from succeeding early on 0 == 0.
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    // Scrolled up, the view stays where the operator put it.
    bar->setValue(0);
    view->handleEvent(vcaStart(99, 0, 5000));
    // A scroll could come late, so the test gives it 100 ms to happen and expects that it does
    // not.
    EXPECT_FALSE(waitFor([&] { return bar->value() != 0; }, 100));
    bar->setValue(bar->maximum());
    view->handleEvent(vcaStart(100, 0, 6000));
    // Forty rows and the two added later make 42, so index 41 is the newest row.
    EXPECT_TRUE(waitFor([&] {
        return bar->value() == bar->maximum()
            && view->treeWidget()->visualItemRect(view->treeWidget()->topLevelItem(41)).isValid();
    }));
}

TEST_F(VcaLive, FollowsTheCurrentDeviceAndAsksItsTypesOncePerDevice)
{
    int askedA = 0;
    int askedB = 0;
    auto a = serve("pelk.a", &askedA);
    auto b = serve("pelk.b", &askedB);
    auto view = open();
    EXPECT_FALSE(view->isBound());
    // With no device there is nothing to request, so the flag reads as already asked. Binding a
    // device clears it, and the first show sets off the request.
    EXPECT_TRUE(view->infoAsked());
    fixture.shell().current()->setDevice("pelk.a");
    EXPECT_TRUE(view->isBound());
    EXPECT_FALSE(view->infoAsked());
    view->show();
    view->hide();
    view->show();
    // Hiding and showing again must not repeat the request for the same device.
    EXPECT_EQ(askedA, 1);
    publish(*a, vcaStart(1, 0, 1000));
    ASSERT_TRUE(waitFor([&] { return view->treeWidget()->topLevelItemCount() == 1; }));
    EXPECT_EQ(view->treeWidget()->topLevelItem(0)->text(0), "Line pelk.a");

    // A change drops the rows and the old device's events.
    fixture.shell().current()->setDevice("pelk.b");
    // The view is visible during the change, so it clears its rows and asks the new device within
    // setDevice(), with no wait needed.
    EXPECT_EQ(view->treeWidget()->topLevelItemCount(), 0);
    EXPECT_EQ(askedB, 1);
    // The old device publishes first. If the view still listened to it, id 2 would take row 0,
    // where id 3 is expected.
    publish(*a, vcaStart(2, 0, 2000));
    publish(*b, vcaStart(3, 0, 3000));
    ASSERT_TRUE(waitFor([&] { return view->treeWidget()->topLevelItemCount() == 1; }));
    EXPECT_EQ(view->treeWidget()->topLevelItem(0)->data(0, Qt::UserRole), 3);
    EXPECT_EQ(view->treeWidget()->topLevelItem(0)->text(0), "Line pelk.b");
    EXPECT_TRUE(prompts.requests().isEmpty());
    // A device whose object nobody serves: the error box, once.
    fixture.shell().current()->setDevice("pelk.none");
    // Binding depends on a device being chosen and not on its object answering.
    EXPECT_TRUE(view->isBound());
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(prompts.requests().at(0).text.contains("Unable to get VCA configuration!"));
    // A failed request counts as asked too, so a second show brings no second error box.
    view->hide();
    view->show();
    EXPECT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(askedA + askedB, 2);
}

TEST_F(VcaLive, RowsMadeBeforeTheTypeNamesGetThemWhenTheyArrive)
{
    int asked = 0;
    auto served = serve("pelk.early", &asked);
    auto view = open();
    // Bound while hidden: the names are asked at the first show.
    fixture.shell().current()->setDevice("pelk.early");
    view->handleEvent(vcaStart(1, 0, 1000));
    // The served list has no type "unknown", so this row stays blank even after the names arrive,
    // while row 0 is filled in afterwards.
    QVcaEvent other = vcaStart(2, 1, 2000);
    other.type = "unknown";
    view->handleEvent(other);
    QTreeWidget *tree = view->treeWidget();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_TRUE(tree->topLevelItem(0)->text(QVcaLiveView::TypeColumn).isEmpty());
    view->show();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(QVcaLiveView::TypeColumn), "Line pelk.early");
    EXPECT_TRUE(tree->topLevelItem(1)->text(QVcaLiveView::TypeColumn).isEmpty());
    // Once the names are known, a new row gets its type name as it is added.
    view->handleEvent(vcaStart(3, 0, 3000));
    EXPECT_EQ(tree->topLevelItem(2)->text(QVcaLiveView::TypeColumn), "Line pelk.early");
}

TEST_F(VcaLive, ShowsTheRecordersEventsAsTheyStartAndEnd)
{
    // The recorder starts before its device becomes current, so the view's first request already
    // finds a connected peer.
    VcaRecorder recorder(fixture, vcaConfig({}));
    ASSERT_TRUE(recorder.start());
    fixture.shell().current()->setDevice(kVcaDevice);
    auto view = open();
    view->resize(969, 300);
    view->show();
    // Waiting for the logged request makes sure the view has reached the peer before notifications
    // are written.
    EXPECT_TRUE(recorder.peer().waitForLine("c1 vca-info 1"));
    // The peer takes one command per line, so the JSON is written compactly; the indented form
    // would break it over several lines.
    auto notify = [&](const QJsonObject &event) {
        return recorder.peer().writeLine(
            "notify " + QJsonDocument(event).toJson(QJsonDocument::Compact));
    };
    ASSERT_TRUE(notify(vcaEvent(41, 3, kVcaDay, 0, "line", "Fence", "Door", "person")));
    ASSERT_TRUE(notify(vcaEvent(42, 0, kVcaDay + 5000, 0, "enter", "Gate rule", "", "car")));
    // The end of 41 arrives while 42 is the newest open row. Camera and rule differ from 42, so it
    // has to close row 0 and leave row 1 open.
    ASSERT_TRUE(notify(vcaEvent(41, 3, 0, kVcaDay + 65000, "line", "Fence", "Door", "person")));
    QTreeWidget *tree = view->treeWidget();
    // Two rows exist before the end arrives, so the wait also checks the end cell, column 6. The
    // peer's log is printed if it times out.
    ASSERT_TRUE(waitFor([&] {
        return tree->topLevelItemCount() == 2 && !tree->topLevelItem(0)->text(6).isEmpty();
    })) << recorder.peer().lines().join('\n').toStdString();
    EXPECT_EQ(tree->topLevelItem(0)->text(QVcaLiveView::TypeColumn), "Line crossed");
    EXPECT_EQ(tree->topLevelItem(0)->text(QVcaLiveView::SourceColumn), "Yard");
    EXPECT_EQ(tree->topLevelItem(0)->text(QVcaLiveView::EndColumn), when(kVcaDay + 65000));
    EXPECT_TRUE(tree->topLevelItem(1)->text(QVcaLiveView::EndColumn).isEmpty());
    EXPECT_EQ(tree->topLevelItem(1)->text(QVcaLiveView::SourceColumn), "Hall");
    keepScreenshot(view.get(), "vca_live");
    EXPECT_TRUE(prompts.requests().isEmpty());
}
