// The tool area: drops by the plain-text action name, the drop target rules,
// the stored lists and their rebuild, the button's context menu and the grid
// of administrator mode.

#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/toolareaview.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;

namespace {

// The tests drive a QToolAreaView through hand-made drag events, a scripted context menu and its
// stored settings. A drop or a stored entry becomes a button in items(), and saveSettings() writes
// the items back as the lists types, rects and styles, matched by index. The area and reader()
// open separate settings objects on the same group, so what one commits can be checked, or
// changed, through the other. Tests start with TestAct registered, the local connection open and
// administrator mode on; those that need the mode off log out themselves.
class ToolAreaTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(tolmarc::test::registerTestAction(&shell(), "TestAct", "Server"));
        ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
        m_admin.logIn();
    }
    void TearDown() override
    {
        // The responder is set on the class, not on an object, and may capture locals of the test
        // by reference, so it has to be cleared before the next test.
        QPopupRunner::setMenuResponder({});
        shell().connection()->disconnect();
    }
    QKiv &shell() { return m_fixture.shell(); }
    std::unique_ptr<QToolAreaView> makeArea()
    {
        auto area
            = std::make_unique<QToolAreaView>(m_fixture.services(), QStringLiteral("ToolArea"),
                nullptr, shell().settings()->globalSettings(QStringLiteral("toolAreaTest")),
                QHash<QString, QVariant>(), nullptr);
        // With cells of 36 pixels this gives 3 full rows (108 / 36) and 11 full columns (400 / 36,
        // rounded down). The drop points and pixels used in the tests rely on this size.
        area->resize(400, 108);
        return area;
    }
    // Each call replaces the previous settings object, so a pointer from an earlier call dangles
    // afterwards and has to be fetched again.
    GlobalSettingsInterface *reader()
    {
        m_reader.reset(shell().settings()->globalSettings(QStringLiteral("toolAreaTest")));
        m_reader->validate();
        return m_reader.get();
    }
    // Drag enter, move and drop of the data at the point; the drop's action.
    static Qt::DropAction dropAt(QToolAreaView &area, QMimeData &data, const QPoint &at)
    {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&area, &enter);
        // A widget that refuses the enter gets no move or drop, as in a real drag. Callers see
        // IgnoreAction for this case and for a refused drop alike.
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&area, &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&area, &drop);
        // A drop event carries a preset action before anyone handles it, so the action counts only
        // when the event was accepted.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    KivFixture m_fixture;
    // Built from the fixture's shell, so it has to stay declared after m_fixture; it is then also
    // destroyed before it.
    tolmarc::test::AdminSwitch m_admin {&m_fixture.shell()};
    std::unique_ptr<GlobalSettingsInterface> m_reader;
};

TEST_F(ToolAreaTest, DropsLandOnFreeCellsOnly)
{
    auto area = makeArea();
    QMimeData text;
    text.setText("TestAct");

    // Only plain text: the top-left cell under the mouse, the measured size.
    QDragEnterEvent enter(QPoint(80, 40), Qt::CopyAction, &text, Qt::LeftButton, {});
    // Sent by hand rather than through dropAt, so that the drag stays open and the preview values
    // can be read.
    QCoreApplication::sendEvent(area.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    // 80 / 36 gives column 2 and 40 / 36 gives row 1, both rounded down.
    EXPECT_EQ(area->dropCellValue(), QPoint(2, 1));
    // Counted in cells, not pixels. The figure depends on the measured button, so it is kept for
    // comparison instead of being written as a number.
    const QSize measured = area->dropSizeValue();
    EXPECT_GE(measured.width(), 1);
    EXPECT_GE(measured.height(), 1);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(area.get(), &leave);
    EXPECT_FALSE(area->dropSizeValue().isValid());

    ASSERT_EQ(dropAt(*area, text, QPoint(80, 40)), Qt::CopyAction);
    ASSERT_EQ(area->items().size(), 1);
    QWidget *button = area->items().keys().value(0);
    const QToolAreaItem item = area->items().value(button);
    EXPECT_EQ(item.type, "TestAct");
    EXPECT_EQ(item.rect, QRect(QPoint(2, 1), measured));
    EXPECT_EQ(item.style, -1);
    EXPECT_EQ(button->geometry(), QToolAreaView::buttonGeometry(item.rect));

    // The occupied place refuses a second drop; the area is unchanged.
    EXPECT_EQ(dropAt(*area, text, QPoint(80, 40)), Qt::IgnoreAction);
    EXPECT_EQ(area->items().size(), 1);

    // A drag of the button itself (hidden while it runs) may land on its own
    // former place; the old button goes when the drop was taken.
    std::unique_ptr<QMimeData> own(area->buttonMimeData(button, QPoint(5, 5)));
    // No QDrag takes over the data here, so the test owns it.
    ASSERT_TRUE(own);
    button->hide();
    // The corner of cell (2, 1) is at 72, 36; the grip of 5, 5 inside the button is added to it,
    // so the button should land exactly where it was.
    EXPECT_EQ(dropAt(*area, *own, QPoint(2 * 36 + 5, 36 + 5)), Qt::CopyAction);
    area->finishButtonDrag(button, Qt::MoveAction);
    ASSERT_EQ(area->items().size(), 1);
    EXPECT_EQ(area->items().values().value(0).rect, item.rect);
    // The old pointer is only compared, not followed. The drop made the new button while the old
    // one still existed, so the two addresses cannot coincide.
    EXPECT_NE(area->items().keys().value(0), button);

    // Names without an action, and every drag outside administrator mode,
    // are not taken.
    QMimeData unknown;
    unknown.setText("NoSuchAction");
    // The point lies in column 8, away from the button that starts in column 2, so that the name
    // and not the place decides.
    EXPECT_EQ(dropAt(*area, unknown, QPoint(300, 40)), Qt::IgnoreAction);
    m_admin.logOut();
    EXPECT_EQ(dropAt(*area, text, QPoint(300, 40)), Qt::IgnoreAction);
    EXPECT_EQ(area->items().size(), 1);
}

// The steps build on one another: two buttons from the stored lists, one restyled, the same one
// removed, then a foreign commit that brings the count from one back to two.
TEST_F(ToolAreaTest, StoredListsRebuildUpToTheShortestAndTheMenuRestylesAndRemoves)
{
    {
        GlobalSettingsInterface *group = reader();
        ASSERT_TRUE(group->lock());
        group->setValue("types", QVariantList {"TestAct", "TestAct.b", "TestAct.c"});
        // Rectangles are in cells. There are three types but only two rectangles, so TestAct.c has
        // no place and is left out; TestAct.b takes the second rectangle and style 1.
        group->setValue("rects", QVariantList {QRect(0, 0, 2, 1), QRect(3, 0, 2, 1)});
        group->setValue("styles", QVariantList {-1, 1, 0});
        ASSERT_TRUE(group->commit());
    }
    auto area = makeArea();
    ASSERT_EQ(area->items().size(), 2);
    QToolButton *first = nullptr;
    for (auto it = area->items().constBegin(); it != area->items().constEnd(); ++it) {
        // The items are keyed by widget, so their order says nothing about the stored order. The
        // full name is compared, which keeps TestAct.b out.
        if (it.value().type == "TestAct")
            first = qobject_cast<QToolButton *>(it.key());
    }
    ASSERT_NE(first, nullptr);
    // Style -1 keeps the button's own default.
    EXPECT_EQ(first->toolButtonStyle(), QToolButton().toolButtonStyle());
    EXPECT_EQ(area->items().value(first).rect, QRect(0, 0, 2, 1));

    // "Icon and text" from the button's menu is stored as 2.
    QStringList entries;
    // The responder stands in for the user: it gets the menu and returns the chosen action, or
    // null for none. The entries are noted before the choice takes effect, so the star marks the
    // style in force until then: "Icon only", the default of a button stored with -1.
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        entries.clear();
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            entries << action->text() + (action->isChecked() ? "*" : "");
            if (action->text() == "Icon and text")
                chosen = action;
        }
        return chosen;
    });
    area->displayObjectContextMenu(first, QPoint());
    EXPECT_EQ(
        entries, QStringList({"Icon only*", "Text only", "Icon and text", "Remove this action"}));
    EXPECT_EQ(first->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    area->saveSettings();
    GlobalSettingsInterface *group = reader();
    const QVariantList types = group->value("types").toList();
    const QVariantList styles = group->value("styles").toList();
    ASSERT_EQ(types.size(), 2);
    // The style is looked up by the position of its type, since the order of saving is not
    // assumed. The 2 is the value of Qt::ToolButtonTextBesideIcon.
    EXPECT_EQ(styles.at(types.indexOf("TestAct")).toInt(), 2);

    // Removal asks first; Cancel keeps the button and the keys.
    tolmarc::test::PromptRecorder prompts;
    auto answer = [&prompts](QMessageBox::StandardButton button) {
        QPromptAnswer reply;
        reply.button = button;
        prompts.queue(reply);
    };
    // The reply has to be queued before the menu runs, because the question is asked from within
    // the menu call.
    answer(QMessageBox::Cancel);
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().last(); });
    area->displayObjectContextMenu(first, QPoint());
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().value(0).title, "Remove action");
    EXPECT_EQ(prompts.requests().value(0).text, "Do you really want to delete this action?");
    EXPECT_EQ(area->items().size(), 2);
    area->saveSettings();
    EXPECT_EQ(reader()->value("types").toList().size(), 2);

    answer(QMessageBox::Ok);
    // The responder that picks the last entry is still set, so only the queued reply differs from
    // the round before. The button may be gone after this call and first is not used again.
    area->displayObjectContextMenu(first, QPoint());
    EXPECT_EQ(area->items().size(), 1);
    area->saveSettings();
    EXPECT_EQ(reader()->value("types").toList(), QVariantList {"TestAct.b"});

    // Another object's commit of the group rebuilds the area.
    group = reader();
    ASSERT_TRUE(group->lock());
    // The same action twice is allowed, as each entry becomes a button in its own cell. The area
    // holds one item until then, so the wait below cannot succeed on the old state.
    group->setValue("types", QVariantList {"TestAct", "TestAct"});
    group->setValue("rects", QVariantList {QRect(0, 0, 1, 1), QRect(1, 0, 1, 1)});
    group->setValue("styles", QVariantList {0, 0});
    ASSERT_TRUE(group->commit());
    EXPECT_TRUE(tolmarc::test::waitFor([&] { return area->items().size() == 2; }));
}

TEST_F(ToolAreaTest, AdministratorModeDrawsTheGridAndTheHintOnAnEmptyArea)
{
    auto area = makeArea();
    // Lets show() lay out the widget as a visible one without a window appearing.
    area->setAttribute(Qt::WA_DontShowOnScreen);
    area->show();
    const QImage admin = area->grab().toImage();
    m_admin.logOut();
    EXPECT_FALSE(area->paintGrid());
    const QImage plain = area->grab().toImage();
    // A grid point, and text pixels in the middle, only in administrator mode.
    EXPECT_NE(admin.pixel(36, 36), plain.pixel(36, 36));
    // Outside administrator mode the place of the grid point has the colour of its neighbour, so
    // the plain picture has no mark there.
    EXPECT_EQ(plain.pixel(36, 36), plain.pixel(37, 37));
    int changed = 0;
    // A box of 160 x 20 pixels round the centre of the 400 x 108 area. The grid rows at 36 and 72
    // pass above and below it, so grid points do not add to the count.
    for (int x = 120; x < 280; ++x) {
        for (int y = 44; y < 64; ++y)
            changed += admin.pixel(x, y) != plain.pixel(x, y);
    }
    EXPECT_GT(changed, 40);
    area->setHintVisible(false);
    m_admin.logIn();
    const QImage noHint = area->grab().toImage();
    EXPECT_NE(noHint.pixel(36, 36), plain.pixel(36, 36));
    // The pixel lies inside the box counted above and off the grid, so it matches the plain
    // picture once the hint is hidden, even with the grid back.
    EXPECT_EQ(noHint.pixel(150, 54), plain.pixel(150, 54));
}

} // namespace
