// The live receipt of the current camera's POS terminal, fed by the
// recorder peer's POS event messages.

#include "client/plugins/pos/posimagesclient.h"
#include "client/plugins/pos/posliveview.h"
#include "client/plugins/pos/tests/posrecorder.h"
#include "client/shell/inputcontext.h"
#include "client/widgets/popuprunner.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/waitfor.h"

#include <QLabel>
#include <QMenu>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The peer reads its input line by line, so the JSON has to be compact; the indented form would be
// broken up at its line ends. Number and times follow from the id, which keeps the events of one
// test distinct.
QByteArray notifyLine(int channel, qint64 id, int type, const QString &name)
{
    QJsonObject event = posEvent(id, channel, 5000 + id, kPosDay + id * 1000, type, name, 1250);
    return "notify " + QByteArray::number(channel) + " "
        + QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// A record for calling addEvent() directly, without the way through the peer. The text contains no
// space, so liveRows() would give an empty string for it.
QPosEvent posEventRecord(qint64 id, int type)
{
    QPosEvent event;
    event.id = id;
    event.type = type;
    event.textOSD = QStringLiteral("Line%1").arg(id);
    return event;
}

// The row texts, "-" for a gap row.
QStringList liveRows(QTableWidget *table)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r) {
        // A cell that was never filled has no item. A row counts as a gap when the item is missing
        // or carries no event data; otherwise the second word of its text, the article or person
        // name, is taken.
        QTableWidgetItem *text = table->item(r, 1);
        texts << (text && text->data(Qt::UserRole).isValid() ? text->text().section(' ', 1, 1)
                                                             : QStringLiteral("-"));
    }
    return texts;
}

} // namespace

TEST(PosLive, FollowsTheCurrentCamerasTerminalWithReceiptLinesAndPictures)
{
    QTemporaryDir cache;
    KivFixture fixture({"-pos.imagesPath", cache.path()});
    PosRecorder recorder(fixture, posReceipts(1, 2));
    ASSERT_TRUE(recorder.start());
    // The camera is chosen before the view is made, so the view has to pick it up on construction
    // and not just on a later change.
    fixture.shell().current()->setVideoChannel("video..live..0..pos.rec..2");
    QPosLiveView view("tolmarc", fixture.services(), "PosLiveView", nullptr, nullptr, {});
    view.resize(355, 629);
    view.show();
    ASSERT_TRUE(view.isFollowing());
    EXPECT_EQ(
        view.findChild<QLabel *>(QStringLiteral("posNameLabel"))->text(), QStringLiteral("Till 3"));
    QTableWidget *table = view.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    EXPECT_EQ(table->rowCount(), 0);

    // Pictures of a product and a cashier in the cache.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QDir().mkpath(cache.filePath("products"));
    QDir().mkpath(cache.filePath("cashiers"));
    // Saved under the path that the view's own client gives, so the lookup finds it. The folders
    // are made first because saving an image does not create them.
    ASSERT_TRUE(picture.save(view.imagesClient()->imageFilePath("Milk", "products")));
    ASSERT_TRUE(picture.save(view.imagesClient()->imageFilePath("Anna", "cashiers")));

    // A receipt: gap, 0, 1, 6, gap; the next receipt opens with a second gap.
    int id = 1;
    for (auto [type, name] : std::initializer_list<std::pair<int, const char *>> {
             {0, "Receipt"}, {11, "Anna"}, {1, "Milk"}, {6, "Total"}, {0, "Next"}, {7, "Void"}})
        ASSERT_TRUE(recorder.peer().writeLine(notifyLine(2, id++, type, name)));
    // Six events and four gap rows make ten: types 0 put a gap before themselves, types 6 and 7
    // one after.
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 10; }, 10000)) << table->rowCount();
    EXPECT_EQ(liveRows(table),
        QStringList({"-", "Receipt", "Anna", "Milk", "Total", "-", "-", "Next", "Void", "-"}));
    // Another channel's event is not this view's.
    ASSERT_TRUE(recorder.peer().writeLine(notifyLine(1, id++, 1, "Tea")));
    ASSERT_TRUE(recorder.peer().writeLine(notifyLine(2, id++, 3, "Note")));
    // The line for channel 1 went out before this one, so once Note is shown Tea has had its turn;
    // 11 rows and not 12 mean it was dropped.
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 11; }, 10000));
    EXPECT_EQ(liveRows(table).last(), QStringLiteral("Note"));
    EXPECT_TRUE(table->item(3, 1)->toolTip().contains("Milk.png"));
    EXPECT_TRUE(table->item(7, 1)->toolTip().isEmpty());

    // Pictures: a product, a cashier, another type clears.
    struct Case
    {
        // Rows with a picture come first, so the later ones prove that an old picture is cleared.
        // Row 8 is the Void line and row 0 a gap.
        int row;
        bool shown;
    } cases[] = {{3, true}, {2, true}, {8, false}, {0, false}};
    for (const Case &c : cases) {
        table->selectRow(c.row);
        EXPECT_EQ(
            !view.findChild<QLabel *>(QStringLiteral("label"))->pixmap(Qt::ReturnByValue).isNull(),
            c.shown)
            << c.row;
    }
    table->selectRow(3);
    keepScreenshot(&view, "pos_live_receipt");

    // The stream never makes the table grow past 100 rows, receipts with
    // their gap rows included.
    for (int i = 0; i < 100; ++i)
        view.addEvent(posEventRecord(id++, i % 5 == 0 ? 0 : i % 5 == 4 ? 6 : 1));
    EXPECT_EQ(table->rowCount(), QPosLiveView::kMaxRows);
    for (int i = 0; i < 130; ++i)
        ASSERT_TRUE(recorder.peer().writeLine(notifyLine(2, id++, 1, "Milk")));
    ASSERT_TRUE(waitFor(
        [&] {
            // The table is full before these lines arrive, so the row count alone would be true at
            // once. The id in the last row tells when the final event is in; id was already
            // advanced, hence id - 1.
            return table->rowCount() == QPosLiveView::kMaxRows && liveRows(table).last() == "Milk"
                && table->item(99, 1)
                && table->item(99, 1)->data(Qt::UserRole + 2).toLongLong() == id - 1;
        },
        10000));

    // Outside administrator mode no menu.
    int menus = 0;
    // Takes the place of showing the menu, which would wait for a user. Null stands for nothing
    // chosen.
    QPopupRunner::setMenuResponder([&](QMenu *) {
        ++menus;
        return nullptr;
    });
    view.showContextMenu(QPoint(5, 5));
    EXPECT_EQ(menus, 0);
    ASSERT_TRUE(fixture.shell().adminManager()->logInInteractive(nullptr));
    view.showContextMenu(QPoint(5, 5));
    EXPECT_EQ(menus, 1);
    // The responder is shared by the whole program and refers to the local counter, so it is
    // cleared once the counting is done.
    QPopupRunner::setMenuResponder({});

    // A camera whose recorder has no POS channel of that number empties it.
    fixture.shell().current()->setVideoChannel("video..live..0..pos.rec..7");
    EXPECT_FALSE(view.isFollowing());
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(view.findChild<QLabel *>(QStringLiteral("posNameLabel"))->text().isEmpty());
}
