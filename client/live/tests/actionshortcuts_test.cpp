// The shortcut sets and their manager in a shell with the live layer: one
// binding per key and per action, the current context before the global
// one, keys through the shell's event filter, the key-capture dialog and the
// device tree's shortcut column.

#include "client/live/tests/shortcutfixture.h"
#include "client/shell/inputcontext.h"
#include "client/widgets/devicetreewidget.h"
#include "media/deviceinfo.h"
#include "tests/support/client/shell/promptrecorder.h"

#include <QSignalSpy>
#include <QTest>

using namespace tolmarc::test;

namespace {

class ActionShortcuts : public ShortcutShellTest
{
};

// Sends a key event to the receiver as the window system would.
bool delivered(QObject *receiver, QEvent::Type type, int key, bool autoRepeat = false)
{
    // Qt runs filters on the application object before those on the receiver. An application-wide
    // filter that takes the event keeps it from this one, so arrived stays false; true means that
    // the event got through to the receiver.
    struct Arrivals : QObject
    {
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == type)
                arrived = true;
            return false;
        }
        QEvent::Type type = QEvent::None;
        bool arrived = false;
    } arrivals;
    arrivals.type = type;
    receiver->installEventFilter(&arrivals);
    // key carries its modifiers in the high bits, as the bindings do, and is split here: Shift+F2
    // becomes Key_F2 with ShiftModifier.
    QKeyEvent event(type, key & ~int(Qt::KeyboardModifierMask),
        Qt::KeyboardModifiers(key & int(Qt::KeyboardModifierMask)), QString(), autoRepeat);
    QCoreApplication::sendEvent(receiver, &event);
    receiver->removeEventFilter(&arrivals);
    return arrivals.arrived;
}

} // namespace

TEST_F(ActionShortcuts, TheLiveModuleRegistersTheManagerWithItsFiveSets)
{
    ASSERT_NE(manager(), nullptr);
    auto *face = qobject_cast<ActionShortcutManagerInterface *>(
        shell().plugins()->object("ShortcutsKeyboard"));
    EXPECT_EQ(face, static_cast<ActionShortcutManagerInterface *>(manager()));
    for (int context = 0; context < 5; ++context) {
        ASSERT_NE(manager()->shortcutsObject(context), nullptr);
        EXPECT_EQ(manager()->shortcutsObject(context)->name(), "keyboard");
        EXPECT_EQ(manager()->shortcutsObject(context)->context(), context);
    }
    // Contexts run from 0 to 4; a number just outside either end gives null, not a neighbouring
    // set.
    EXPECT_EQ(manager()->shortcuts(-1), nullptr);
    EXPECT_EQ(manager()->shortcuts(5), nullptr);
    EXPECT_EQ(manager()->shortcutsObject(5), nullptr);
    // The current context follows the input devices' context, silently.
    QSignalSpy changes(manager(), &QActionShortcutManager::shortcutsChanged);
    // The spy must see nothing, as shortcutsChanged() tells of changed bindings, not of a changed
    // context. Zoom is context 3.
    shell().input()->setContext(InputContextZoom);
    EXPECT_EQ(manager()->currentContext(), 3);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(ActionShortcuts, BindingsMoveBetweenKeysAndActionsAndEveryChangeIsAnnounced)
{
    QSignalSpy changes(manager(), &QActionShortcutManager::shortcutsChanged);
    ActionShortcutsInterface *global = manager()->shortcuts(0);

    struct Step
    {
        const char *what;
        int key; // 0: remove `removed`
        const char *action;
        int removed;
        // The whole set after the step. Steps build on one another, so their order matters: once b
        // holds F1, binding b to F2 must leave only F2.
        QHash<int, QString> expected;
    };
    const QList<Step> steps {
        {"bind", Qt::Key_F1, "a", 0, {{Qt::Key_F1, "a"}}},
        {"the key moves to b", Qt::Key_F1, "b", 0, {{Qt::Key_F1, "b"}}},
        {"b's old key is freed", Qt::Key_F2, "b", 0, {{Qt::Key_F2, "b"}}},
        {"a second binding", int(Qt::SHIFT) | Qt::Key_F2, "a", 0,
            {{Qt::Key_F2, "b"}, {int(Qt::SHIFT) | Qt::Key_F2, "a"}}},
        {"remove", 0, nullptr, Qt::Key_F2, {{int(Qt::SHIFT) | Qt::Key_F2, "a"}}},
        {"remove an unbound key", 0, nullptr, Qt::Key_F3, {{int(Qt::SHIFT) | Qt::Key_F2, "a"}}},
    };
    // The underscore avoids Qt's macro named signals.
    int signals_ = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.key)
            global->setShortcut(step.key, step.action);
        else
            global->removeShortcut(step.removed);
        // One announcement per call: a moved key does not count twice, and the removal of the
        // unbound F3 is announced too.
        EXPECT_EQ(changes.size(), ++signals_);
        QHash<int, QString> bindings;
        for (int key : global->keys()) {
            bindings.insert(key, global->actionName(key));
            // The lookup by action must be the exact inverse of the lookup by key, which holds
            // only with one key per action.
            EXPECT_EQ(global->key(global->actionName(key)), key);
        }
        EXPECT_EQ(bindings, step.expected);
    }
    // Other contexts keep their own bindings.
    EXPECT_TRUE(manager()->shortcuts(1)->keys().isEmpty());
}

TEST_F(ActionShortcuts, TheCurrentContextShadowsTheGlobalSetAndTheGlobalSetStillWorksElsewhere)
{
    QActionShortcutManager &m = *manager();
    // The sets are activated before the binding is made, since activation loads a set and may put
    // the default for Left, PtzMove.left, over a binding already in memory.
    for (int context = 0; context < 5; ++context)
        m.shortcutsObject(context)->changeActivationState(true);
    m.shortcuts(0)->setShortcut(Qt::Key_Left, "Test.left");

    struct Case
    {
        int context;
        const char *contextBinding; // Left in the context, or null
        int leftKey; // effectiveKey("Test.left")
        const char *fired; // what a press of Left triggers
    };
    // The cases run in this order because a binding stays once made: context 1 is tried first
    // without its own Left, where the global Test.left fires, and last with one. Then Left fires
    // Test.ptzleft alone, and Test.left has no effective key, shown as 0.
    const QList<Case> cases {{0, nullptr, Qt::Key_Left, "Test.left"},
        {1, nullptr, Qt::Key_Left, "Test.left"}, {4, nullptr, Qt::Key_Left, "Test.left"},
        {1, "Test.ptzleft", 0, "Test.ptzleft"}};
    const int unbound = Qt::Key_F11;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.context);
        triggers.clear();
        m.setCurrentContext(c.context);
        if (c.contextBinding)
            m.shortcuts(c.context)->setShortcut(Qt::Key_Left, c.contextBinding);
        EXPECT_EQ(m.effectiveKey("Test.left"), c.leftKey);
        if (c.contextBinding) {
            EXPECT_EQ(m.effectiveKey(c.contextBinding), int(Qt::Key_Left));
        }
        EXPECT_TRUE(m.isKeyUsed(Qt::Key_Left));
        EXPECT_FALSE(m.isKeyUsed(unbound));
        EXPECT_TRUE(m.keyPressed(Qt::Key_Left));
        EXPECT_FALSE(m.keyPressed(unbound));
        // Comparing the whole map also proves that the shadowed action did not fire beside the
        // other one.
        EXPECT_EQ(triggers, (QHash<QString, int> {{c.fired, 1}}));
    }

    // Switched off (the key-capture dialog is open), nothing fires.
    m.setActive(false);
    EXPECT_FALSE(m.keyPressed(Qt::Key_Left));
    EXPECT_FALSE(m.keyReleased(Qt::Key_Left));
    m.setActive(true);

    // A name the action manager does not know: no action, the key goes on.
    m.setCurrentContext(0);
    m.shortcuts(0)->setShortcut(Qt::Key_F12, "Nothing.here");
    EXPECT_FALSE(m.keyPressed(Qt::Key_F12));
}

TEST_F(ActionShortcuts, KeysThroughTheShellFilterPressReleaseAndRepeatByKindOfAction)
{
    ActionShortcutsInterface *global = manager()->shortcuts(0);
    // The three kinds of action: one that triggers, one that toggles on each press and one that is
    // checked while its key is held.
    global->setShortcut(Qt::Key_A, "Test.plain");
    global->setShortcut(Qt::Key_B, "Test.check.toggle");
    global->setShortcut(Qt::Key_C, "Test.hold.run");
    QWidget widget;

    // Not connected: no set is loaded, so presses fire nothing and go on,
    // while auto-repeats of bound keys are consumed from memory.
    EXPECT_TRUE(delivered(&widget, QEvent::KeyPress, Qt::Key_A));
    EXPECT_FALSE(delivered(&widget, QEvent::KeyPress, Qt::Key_A, true));
    EXPECT_TRUE(delivered(&widget, QEvent::KeyPress, Qt::Key_D, true));
    EXPECT_TRUE(triggers.isEmpty());

    manager()->shortcutsObject(0)->changeActivationState(true);
    // The load of a fresh (here: unwritable) group brings the defaults on
    // top of what memory held.
    EXPECT_EQ(global->actionName(Qt::Key_Left), "PtzMove.left");

    struct Event
    {
        QEvent::Type type;
        int key;
        bool repeat;
        bool consumed;
        const char *action;
        // A running total, since triggers is not cleared between rows: Test.plain stays at 1 after
        // its first press, also in the last row, where the unbound D fires nothing.
        int triggered; // of `action`, after the event (a toggle is no trigger)
        bool checked;
    };
    // Rows depend on the state left by the earlier ones. B toggles on at its first press, ignores
    // the release and toggles off at the second press. C is checked on press; an auto-repeat, even
    // a repeated release, changes nothing, and only the real release unchecks it.
    const QList<Event> events {
        {QEvent::KeyPress, Qt::Key_A, false, true, "Test.plain", 1, false},
        {QEvent::KeyPress, Qt::Key_A, true, true, "Test.plain", 1, false},
        {QEvent::KeyRelease, Qt::Key_A, false, true, "Test.plain", 1, false},
        {QEvent::KeyPress, Qt::Key_B, false, true, "Test.check.toggle", 0, true},
        {QEvent::KeyRelease, Qt::Key_B, false, true, "Test.check.toggle", 0, true},
        {QEvent::KeyPress, Qt::Key_B, false, true, "Test.check.toggle", 0, false},
        {QEvent::KeyPress, Qt::Key_C, false, true, "Test.hold.run", 0, true},
        {QEvent::KeyPress, Qt::Key_C, true, true, "Test.hold.run", 0, true},
        {QEvent::KeyRelease, Qt::Key_C, true, true, "Test.hold.run", 0, true},
        {QEvent::KeyRelease, Qt::Key_C, false, true, "Test.hold.run", 0, false},
        {QEvent::KeyPress, Qt::Key_D, false, false, "Test.plain", 1, false},
    };
    for (const Event &e : events) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(e.type).arg(e.key).arg(e.repeat).toStdString());
        EXPECT_EQ(delivered(&widget, e.type, e.key, e.repeat), !e.consumed);
        EXPECT_EQ(triggers.value(e.action), e.triggered);
        // Goes from the name to its key and on to the cached action, so the checked state is read
        // from the instance that the key press works on.
        QAction *action = global->action(global->key(e.action));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->isChecked(), e.checked);
    }
    // The action is made once per binding and cached.
    QAction *cached = global->action(Qt::Key_A);
    delivered(&widget, QEvent::KeyPress, Qt::Key_A);
    EXPECT_EQ(global->action(Qt::Key_A), cached);
    global->setShortcut(Qt::Key_A, "Test.plain2");
    EXPECT_EQ(global->action(Qt::Key_A), nullptr);

    // Line edits and the like never fire shortcuts.
    QLineEdit edit;
    EXPECT_TRUE(delivered(&edit, QEvent::KeyPress, Qt::Key_A));
    EXPECT_EQ(triggers.value("Test.plain2"), 0);

    // Disconnected: the cached actions go.
    manager()->shortcutsObject(0)->changeActivationState(false);
    EXPECT_FALSE(global->isLoaded());
    // B had a cached action from the events above, so null here means that it was dropped.
    EXPECT_EQ(global->action(Qt::Key_B), nullptr);
}

TEST_F(ActionShortcuts, AssignShortcutCapturesAKeyAsksBeforeReplacingAndTellsWhetherItWasStored)
{
    PromptRecorder prompts;
    ActionShortcutsInterface *global = manager()->shortcuts(0);
    global->setShortcut(Qt::Key_F9, "Test.other");

    // An unknown action: no dialog.
    EXPECT_FALSE(manager()->assignShortcut("Nothing.here", nullptr));

    // Escape and a click outside cancel; the dialog switches the manager off.
    bool activeInside = true;
    // Runs inside the event loop of the key dialog, while assignShortcut() waits, so it sees the
    // manager's state with the dialog open. activeInside starts as true, so a timer that never
    // fired would fail the test.
    QTimer::singleShot(0, [&] { activeInside = manager()->isActive(); });
    answerKeyDialog(Qt::Key_Escape);
    EXPECT_FALSE(manager()->assignShortcut("Test.plain", nullptr));
    EXPECT_FALSE(activeInside);
    EXPECT_TRUE(manager()->isActive());
    answerKeyDialog(0);
    EXPECT_FALSE(manager()->assignShortcut("Test.plain", nullptr));
    EXPECT_EQ(global->key("Test.plain"), 0);
    EXPECT_TRUE(prompts.requests().isEmpty());

    // Not connected, the binding cannot be stored: said so, false, kept in memory.
    answerKeyDialog(int(Qt::SHIFT) | Qt::Key_Escape);
    // With Shift, Escape is a key like any other and does not cancel. A caller cannot tell from
    // false alone that nothing changed: above it meant cancelled, here it means bound but not
    // stored.
    EXPECT_FALSE(manager()->assignShortcut("Test.plain", nullptr));
    EXPECT_EQ(global->key("Test.plain"), int(Qt::SHIFT) | Qt::Key_Escape);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].title, "Shortcut");
    EXPECT_EQ(prompts.requests()[0].text, "Shortcut `Shift+Esc` could not be stored.");

    // A key of another action: asked first; Cancel keeps it.
    prompts.clear();
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    prompts.queue(cancel);
    answerKeyDialog(Qt::Key_F9);
    EXPECT_FALSE(manager()->assignShortcut("Test.plain", nullptr));
    EXPECT_EQ(global->actionName(Qt::Key_F9), "Test.other");
    // Cancel ends the call before any storing, so the message about a failed store must not follow
    // the question.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].title, "Shortcut `F9` already exists");
    EXPECT_EQ(prompts.requests()[0].text,
        "This shortcut is already assigned for action \"Test.other\". If you continue, it will be "
        "replaced.");
    EXPECT_EQ(prompts.requests()[0].format, Qt::PlainText);
}

TEST_F(ActionShortcuts, TheKeyDialogTakesOneCombinationButNoBareModifier)
{
    // Construction alone switches the manager off, without the dialog being shown, as the check on
    // isActive() below proves.
    QActionShortcutDialog dialog(fixture->services());
    EXPECT_EQ(dialog.windowTitle(), "QActionShortcutDialog");
    EXPECT_EQ(dialog.text(), "TextLabel");
    EXPECT_TRUE(dialog.windowFlags() & Qt::Popup);
    EXPECT_FALSE(manager()->isActive());
    // Modifiers go down before the key they belong to, so taking one alone would end the capture
    // too early.
    for (Qt::Key modifier : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Meta, Qt::Key_Alt}) {
        QTest::keyPress(&dialog, modifier);
        EXPECT_EQ(dialog.key(), 0);
    }
    QTest::keyPress(&dialog, Qt::Key_1, Qt::KeypadModifier | Qt::ControlModifier);
    // The keypad bit is part of the result, so the 1 on the keypad and the 1 in the top row are
    // different keys for a binding.
    EXPECT_EQ(dialog.key(), int(Qt::KeypadModifier | Qt::ControlModifier) | Qt::Key_1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ActionShortcuts, TheDeviceTreesShortcutColumnFollowsTheInputContextAndTheBindings)
{
    QIfHolder<QDeviceInfo> device {new QDeviceInfo(nullptr, nullptr, "dev")};
    device->setGroupTitle("cam", "Cameras");
    for (int n : {0, 1}) {
        device->setChannel("cam", n, true, 1, -1);
        device->setChannelName("cam", n, QString("Live %1").arg(n));
    }
    const QString live0 = "cam..live..0..dev..0";
    const QString live1 = "cam..live..0..dev..1";
    // live0 gets a key in both contexts and live1 in neither, so the column shows both the
    // precedence and an empty cell.
    manager()->shortcuts(0)->setShortcut(Qt::Key_F5, live0);
    manager()->shortcuts(1)->setShortcut(int(Qt::CTRL) | Qt::Key_F6, live0);

    // Declared after the device, so it is destroyed before the device it shows.
    QDeviceTreeWidget tree(nullptr, fixture->services(), {{"archmode", 0}});
    tree.setColumnCount(2);
    tree.setDevice(device.get(), -1);
    QTreeWidgetItem *first = tree.findItemByObject(live0);
    QTreeWidgetItem *second = tree.findItemByObject(live1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->text(1), "F5");
    EXPECT_EQ(second->text(1), "");

    shell().input()->setContext(InputContextPtz);
    EXPECT_EQ(first->text(1), "Ctrl+F6");
    manager()->shortcuts(0)->setShortcut(Qt::Key_F7, live1);
    // live1 has no PTZ binding, so its new global F7 shows even in the PTZ context; the tree
    // follows the change without another setDevice().
    EXPECT_EQ(second->text(1), "F7");
    shell().input()->setContext(InputContextDefault);
    EXPECT_EQ(first->text(1), "F5");
}
