// The actions layer on a display stand-in without OpenGL: the place test,
// loading and saving the layout's four lists, drops, drags of buttons, the
// context menu, and presses reaching the actions. Drags are synthesised
// events through handleEvent; the menus, drags and questions are answered by
// the popup runner's and the prompt service's responders, and the layer's
// tasks run on a virtual scheduler.

#include "client/shell/actionmanager.h"
#include "client/shell/prompt.h"
#include "client/video/actionvideobutton.h"
#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/tests/support.h"
#include "client/video/videolayeractions.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/virtualscheduler.h"

#include <QAction>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRecursiveMutex>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace tolmarc::test;

namespace {

using Key = QVideoLayerActions::Key;

// 600 x 400: cells of 20 x 20 pixels.
class ActionsLayer : public ::testing::Test
{
protected:
    ActionsLayer()
        : display(&settings)
    {
        // Gives 30 columns and 20 rows, so the valid cells run from (0, 0) to (29, 19).
        display.displaySize = QSize(600, 400);
        ActionManagerInterface *actions = fixture.shell().actionManager();
        // Both factories get the same counter, so triggered alone does not tell which of the two
        // actions ran.
        actions->registerAction(
            "NextLayout", "", "Next layout", "", new QCountingActionFactory(&triggered));
        actions->registerAction("Other", "", "Other", "", new QCountingActionFactory(&triggered));
    }
    ~ActionsLayer() override
    {
        // The responders are set through static functions and the tests' lambdas capture locals by
        // reference, so they must not stay installed after the test that set them.
        QPopupRunner::setMenuResponder({});
        QPopupRunner::setDragResponder({});
        QPrompt::setResponder({});
    }

    // Stores the lists and makes the layer from them.
    QVideoLayerActions &make(const QVariantList &columns = {}, const QVariantList &rows = {},
        const QStringList &actions = {}, const QVariantList &styles = {})
    {
        // Only the columns decide whether anything is stored. Lists of unequal length are passed
        // on as they are, which the loading test relies on.
        if (!columns.isEmpty()) {
            settings.params["columns"] = columns;
            settings.params["rows"] = rows;
            settings.params["actions"] = actions;
            settings.params["buttonStyles"] = styles;
        }
        layer = std::make_unique<QVideoLayerActions>(fixture.services(), &widget, &display);
        display.layers.append(layer.get());
        layer->start(&scheduler);
        return *layer;
    }

    // The pixel in the middle of a cell: (3, 3) becomes (70, 70).
    static QPoint cellCentre(int column, int row)
    {
        return QPoint(column * 20 + 10, row * 20 + 10);
    }

    // Returns whether the layer consumed the event. Qt reports the buttons held after the event,
    // so a release carries none and a press carries its own button.
    bool mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(type, at, button,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
            Qt::NoModifier);
        return layer->handleEvent(&event);
    }

    // Enter, move and drop of a text at a point; the drop's action.
    Qt::DropAction dragText(const QString &text, QPoint at, bool *entered = nullptr)
    {
        // The three events keep a pointer to this object, so it has to outlive them.
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        const bool took = layer->handleEvent(&enter);
        if (entered)
            *entered = took;
        // As in a real Qt drag, a target that refuses the enter event gets neither move nor drop.
        // The caller sees the same IgnoreAction as for a refused drop and can tell them apart by
        // entered.
        if (!took)
            return Qt::IgnoreAction;
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        layer->handleEvent(&move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        layer->handleEvent(&drop);
        // Runs the tasks queued by the drop, so that callers can check the buttons and the stored
        // lists right after this returns.
        scheduler.runAll();
        // A drop event carries a proposed action even when nobody accepted it, so the action
        // counts only together with isAccepted().
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    // Reduces the buttons to cell and action id, so that one comparison checks the positions, the
    // ids and that there are no others.
    QMap<Key, QString> ids() const
    {
        QMap<Key, QString> out;
        const auto buttons = layer->buttons();
        for (auto it = buttons.cbegin(); it != buttons.cend(); ++it)
            out.insert(it.key(), it.value()->actionId());
        return out;
    }

    // The order of these members matters: the display is built on the address of settings, and the
    // layer uses the fixture's services, the widget, the display and the scheduler. Being declared
    // after them, it is destroyed before them.
    KivFixture fixture;
    QTestGridSettings settings {2, 2};
    QWidget widget;
    QFakeDisplay display;
    VirtualScheduler scheduler; // the video thread's tasks, run by the test
    std::unique_ptr<QVideoLayerActions> layer;
    int triggered = 0;
};

// Checks the place test against the grid's edges and two existing buttons. The expected results
// follow from a button of style n covering n + 1 cells to the right of and including its own cell.
TEST_F(ActionsLayer, PlaceIsFreeForTheWholeButtonInsideTheGrid)
{
    // A three-cell button at (10, 5), a one-cell button at (20, 5).
    QVideoLayerActions &l = make({10, 20}, {5, 5}, {"NextLayout", "Other"}, {2, 0});
    struct Row
    {
        Key cell;
        int style;
        bool free;
    };
    // Style 1 at (28, 0) covers columns 28 and 29 and fits; style 2 there would need column 30.
    // Next to the wide button on columns 10 to 12, style 2 fits at (7, 5), covering 7 to 9, but at
    // (8, 5) it would reach 10.
    const Row rows[] = {
        {{0, 0}, 0, true},
        {{0, 0}, 1, true},
        {{0, 0}, 2, true},
        {{29, 0}, 0, true},
        {{29, 0}, 1, false},
        {{28, 0}, 1, true},
        {{28, 0}, 2, false},
        {{27, 19}, 2, true},
        {{0, 20}, 0, false},
        {{30, 0}, 0, false},
        {{-1, 0}, 0, false},
        {{10, 5}, 0, false},
        {{11, 5}, 0, false},
        {{12, 5}, 0, false},
        {{13, 5}, 0, true},
        {{9, 5}, 1, false},
        {{8, 5}, 2, false},
        {{7, 5}, 2, true},
        {{19, 5}, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("(%1, %2) style %3")
                         .arg(row.cell.first)
                         .arg(row.cell.second)
                         .arg(row.style)
                         .toStdString());
        // With nullptr no existing button is exempt from the overlap test, as for a drop that
        // makes a new button.
        EXPECT_EQ(l.isPlaceFree(nullptr, row.cell, row.style), row.free);
    }
    // The dragged button itself does not block its own move.
    QActionVideoButton *wide = l.buttons().value(Key(10, 5));
    // Moved to column 11 the button would cover 11 to 13, which overlaps only itself. At column 18
    // it would cover 18 to 20 and meet the other button, so without a style argument the button's
    // own width counts.
    EXPECT_TRUE(l.isPlaceFree(wide, Key(11, 5)));
    EXPECT_FALSE(l.isPlaceFree(wide, Key(18, 5)));
    // A button is found from any cell it covers, here the last of 10 to 12, and not just from its
    // key.
    EXPECT_EQ(l.buttonAt(Key(12, 5)), wide);
    EXPECT_EQ(l.buttonAt(Key(13, 5)), nullptr);
}

// Loads damaged and uneven lists, then lets a drop trigger a save and compares what is written.
// Unknown action ids must survive that round trip.
TEST_F(ActionsLayer, StoredListsLoadAndSaveBackUnchanged)
{
    // Lists of different lengths load nothing.
    make({1, 2}, {1}, {"NextLayout", "Other"}, {});
    EXPECT_TRUE(layer->buttons().isEmpty());
    make({1, 2}, {1, 1}, {"NextLayout"}, {});
    EXPECT_TRUE(layer->buttons().isEmpty());

    // A short style list gives style 0; a repeated cell keeps the later;
    // an id without a factory stays.
    make({5, 1, 5, 9}, {2, 1, 2, 3}, {"Other", "NextLayout", "NextLayout", "NoSuchAction"}, {1});
    // The first entry, Other at (5, 2) with the only given style 1, gives way to the third entry
    // at the same cell. That one has no style of its own, so style 0 is what gets saved for (5, 2)
    // below.
    EXPECT_EQ(ids(),
        (QMap<Key, QString> {
            {{1, 1}, "NextLayout"}, {{5, 2}, "NextLayout"}, {{9, 3}, "NoSuchAction"}}));
    EXPECT_EQ(layer->buttons().value(Key(1, 1))->style(), 0);
    EXPECT_FALSE(layer->buttons().value(Key(9, 3))->hasAction());

    display.admin = true;
    // Forgets earlier writes, so that the list below holds those of this one save.
    settings.paramWrites.clear();
    EXPECT_EQ(dragText("Other", cellCentre(20, 10)), Qt::CopyAction);
    EXPECT_EQ(settings.paramWrites, (QStringList {"columns", "rows", "actions", "buttonStyles"}));
    // The lists come back in the order of the keys, by column and then by row, and not in the
    // order they were stored: 5, 1, 5, 9 plus the dropped 20 becomes 1, 5, 9, 20.
    EXPECT_EQ(settings.params["columns"].toList(), (QVariantList {1, 5, 9, 20}));
    EXPECT_EQ(settings.params["rows"].toList(), (QVariantList {1, 2, 3, 10}));
    EXPECT_EQ(settings.params["actions"].toStringList(),
        (QStringList {"NextLayout", "NextLayout", "NoSuchAction", "Other"}));
    EXPECT_EQ(settings.params["buttonStyles"].toList(), (QVariantList {0, 0, 0, 0}));
    // The missing action's button is not a target.
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, cellCentre(9, 3)));
}

// Goes through the conditions a drop has to meet, first at the enter event and then at the
// occupied cell, and checks that the resulting button reacts to presses once administrator mode is
// off.
TEST_F(ActionsLayer, DropsMakeButtonsOnlyInAdministratorModeAndOnFreeCells)
{
    make();
    bool entered = true;
    dragText("NextLayout", cellCentre(3, 3), &entered);
    EXPECT_FALSE(entered) << "outside administrator mode";
    display.admin = true;
    // From here on administrator mode is on, so these two refusals are due to the text itself.
    dragText("video.rec1..live..0..cam..0", cellCentre(3, 3), &entered);
    EXPECT_FALSE(entered);
    dragText("NoSuchAction", cellCentre(3, 3), &entered);
    EXPECT_FALSE(entered);
    EXPECT_EQ(dragText("NextLayout", cellCentre(3, 3)), Qt::CopyAction);
    // The cell is taken by the drop just before. The result does not show whether the enter or the
    // drop was refused; the ids below show that the first button stayed.
    EXPECT_EQ(dragText("Other", cellCentre(3, 3)), Qt::IgnoreAction);
    EXPECT_EQ(ids(), (QMap<Key, QString> {{{3, 3}, "NextLayout"}}));
    EXPECT_FALSE(layer->isDragActive());

    // Outside administrator mode a press runs the action.
    display.admin = false;
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(3, 3)));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, cellCentre(3, 3)));
    QCoreApplication::processEvents();
    EXPECT_EQ(triggered, 1);
    // The button has style 0 and covers just (3, 3), so the press on the next cell is left to
    // others.
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, cellCentre(4, 3)));
}

// In administrator mode a press on a button starts a drag, and its outcome depends on the time
// taken and on where the drop lands. The three parts are a quick drop, a move inside the layer and
// a drop outside it.
TEST_F(ActionsLayer, DraggingMovesClickingRunsAndDroppingOutsideRemoves)
{
    make({2}, {2}, {"NextLayout"}, {0});
    display.admin = true;
    // A drop within the click time is a click: refused, and the press runs
    // the action.
    QPopupRunner::setDragResponder(
        [&](QDrag *drag) { return dragText(drag->mimeData()->text(), cellCentre(6, 6)); });
    // The whole drag happens inside this call: the responder sends enter, move and drop for (6, 6)
    // back to the same layer before handleEvent returns.
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(2, 2)));
    QCoreApplication::processEvents();
    EXPECT_EQ(triggered, 1);
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, cellCentre(2, 2)));
    EXPECT_EQ(ids(), (QMap<Key, QString> {{{2, 2}, "NextLayout"}}));

    // With no click time left the same drop onto (6, 6) counts as a move.
    layer->clickMs = 0;
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(2, 2)));
    EXPECT_EQ(ids(), (QMap<Key, QString> {{{6, 6}, "NextLayout"}}));
    // The button must be usable again at its new place once the drag is over.
    EXPECT_TRUE(layer->buttons().value(Key(6, 6))->button()->isEnabled());
    EXPECT_EQ(settings.params["columns"].toList(), QVariantList {6});

    // Dropped elsewhere (another widget took it): removed and saved.
    QPopupRunner::setDragResponder([](QDrag *) { return Qt::MoveAction; });
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(6, 6)));
    // The layer saw no drop this time, so dragText did not run the scheduler; the removal is
    // checked after its tasks have run.
    scheduler.runAll();
    EXPECT_TRUE(layer->buttons().isEmpty());
    EXPECT_TRUE(settings.params["columns"].toList().isEmpty());
    // Still the one run from the quick click: neither the move nor the removal triggered the
    // action.
    EXPECT_EQ(triggered, 1);
}

TEST_F(ActionsLayer, ContextMenuRestylesAndRemoves)
{
    make({2, 3, 10}, {2, 2, 2}, {"NextLayout", "Other", "Other"}, {0, 0, 0});
    display.admin = true;
    QStringList entries;
    QString choose;
    // Plays the user: notes the entries offered, with "-" for a separator, and picks the one whose
    // text equals choose. If none matches it returns null, as when a menu is dismissed. choose is
    // captured by reference, so changing it steers the next menu.
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        entries.clear();
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!action->isSeparator() && action->text() == choose)
                chosen = action;
        }
        return chosen;
    });
    bool answer = false;
    int asked = 0;
    // Counts the questions and answers by the current value of answer, so the same menu entry can
    // be cancelled first and confirmed later.
    QPrompt::setResponder([&](const QPromptRequest &) {
        ++asked;
        QPromptAnswer reply;
        reply.button = answer ? QMessageBox::Ok : QMessageBox::Cancel;
        return reply;
    });

    // A neighbour directly to the right leaves icon only and removal.
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(2, 2), Qt::RightButton));
    // The text styles need two or three cells, but the button at (2, 2) has its neighbour at (3,
    // 2), so they are not offered.
    EXPECT_EQ(entries, (QStringList {"Icon only", "-", "Remove this action"}));

    choose = QStringLiteral("Icon and text");
    // The next button to the right is at column 10, so three cells from column 3 are free and the
    // full choice appears.
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(3, 2), Qt::RightButton));
    EXPECT_EQ(entries,
        (QStringList {"Icon only", "Text only", "Icon and text", "-", "Remove this action"}));
    EXPECT_EQ(layer->buttons().value(Key(3, 2))->style(), 2);
    // The lists are ordered by column, so the restyled button at column 3 is the middle entry.
    EXPECT_EQ(settings.params["buttonStyles"].toList(), (QVariantList {0, 2, 0}));
    // Its new extent reaches (5, 2): a right click there finds it.
    choose = QStringLiteral("Remove this action");
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(5, 2), Qt::RightButton));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(layer->buttons().size(), 3) << "Cancel keeps it";
    answer = true;
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(5, 2), Qt::RightButton));
    scheduler.runAll();
    EXPECT_EQ(ids(), (QMap<Key, QString> {{{2, 2}, "NextLayout"}, {{10, 2}, "Other"}}));
    EXPECT_EQ(settings.params["columns"].toList(), (QVariantList {2, 10}));
    // Nothing under the pointer: not consumed.
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, cellCentre(20, 2), Qt::RightButton));
}

// A press must queue the action instead of running it inside handleEvent, where the display may be
// locked. The probe action measures the lock at the moment it runs.
TEST_F(ActionsLayer, ActionsRunFromTheEventLoopWithTheDisplayUnlocked)
{
    ActionManagerInterface *actions = fixture.shell().actionManager();
    // The action asks another thread whether it can take the display's
    // lock, as the video thread's refresh would.
    QList<bool> lockFree;
    // The mutex is recursive: tryLock on the thread that holds it would succeed, so the probe has
    // to try from another thread.
    QRecursiveMutex *mutex = display.mutex();
    struct Probe : ActionFactoryInterface
    {
        std::function<void()> run;
        bool hasFlags(int) override { return true; }
        QAction *create(
            QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
        {
            auto *action = new QAction(name, parent);
            // The connection captures the factory, which therefore has to live as long as the
            // action can be triggered.
            QObject::connect(action, &QAction::triggered, [this] { run(); });
            return action;
        }
        bool hasItems() override { return false; }
        void appendItems(QDomElement) override { }
    };
    auto *probe = new Probe;
    probe->run = [&] {
        bool free = false;
        std::thread other([&] {
            free = mutex->tryLock();
            if (free)
                mutex->unlock();
        });
        // After the join the result is settled, and lockFree is touched by the calling thread
        // alone.
        other.join();
        lockFree.append(free);
    };
    actions->registerAction("Locked", "", "Locked", "", probe);
    make({2}, {2}, {"Locked"}, {0});
    // Without an action the press would not be consumed, and the checks below would say nothing
    // about the lock.
    ASSERT_TRUE(layer->buttons().value(Key(2, 2))->hasAction());

    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(2, 2)));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, cellCentre(2, 2)));
    EXPECT_TRUE(lockFree.isEmpty()) << "not inside the event handling";
    QCoreApplication::processEvents();
    EXPECT_EQ(lockFree, QList<bool> {true});

    // A layer gone before the event loop ran takes its presses with it.
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, cellCentre(2, 2)));
    // The display was given the layer's plain pointer in make(), so it is dropped from the list
    // before the layer is destroyed.
    display.layers.clear();
    layer.reset();
    QCoreApplication::processEvents();
    // Still the single entry of the first press: the second one was queued but its layer was gone
    // before the event loop ran.
    EXPECT_EQ(lockFree, QList<bool> {true});
}

} // namespace
