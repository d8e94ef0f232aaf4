// The in-memory shortcut sets: one binding per key and per action, the
// current context before the global one, and the change signal.

#include "client/window/actionshortcutmanager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(ActionShortcuts, BindingsMoveBetweenKeysAndActionsAndEveryChangeIsAnnounced)
{
    QActionShortcutManager manager(nullptr, "keyboard");
    manager.init();
    QSignalSpy changes(&manager, &QActionShortcutManager::shortcutsChanged);
    ActionShortcutsInterface *global = manager.shortcuts(0);
    ASSERT_NE(global, nullptr);

    global->setShortcut(Qt::Key_F1, "a");
    global->setShortcut(Qt::Key_F1, "b"); // the key moves to b
    EXPECT_EQ(global->actionName(Qt::Key_F1), "b");
    EXPECT_EQ(global->key("a"), 0);

    global->setShortcut(Qt::Key_F2, "b"); // b's old key is freed
    EXPECT_FALSE(global->contains(Qt::Key_F1));
    EXPECT_EQ(global->key("b"), int(Qt::Key_F2));
    EXPECT_EQ(global->keys(), QList<int> {Qt::Key_F2});

    global->removeShortcut(Qt::Key_F2);
    global->removeShortcut(Qt::Key_F3); // unbound: announced all the same
    EXPECT_TRUE(global->keys().isEmpty());
    EXPECT_EQ(changes.size(), 5);

    // Not loaded (no connection): no action, nothing fires.
    global->setShortcut(Qt::Key_F4, "c");
    EXPECT_FALSE(global->isLoaded());
    EXPECT_EQ(global->action(Qt::Key_F4), nullptr);
    EXPECT_FALSE(global->keyPressed(Qt::Key_F4));
    manager.shortcutsObject(0)->changeActivationState(true);
    EXPECT_TRUE(global->isLoaded());
    manager.shortcutsObject(0)->changeActivationState(false);
    EXPECT_FALSE(global->isLoaded());
}

TEST(ActionShortcuts, TheCurrentContextShadowsTheGlobalSetAndTheManagerCanBeSwitchedOff)
{
    QActionShortcutManager manager(nullptr, "keyboard");
    manager.init();
    EXPECT_EQ(manager.shortcuts(-1), nullptr);
    EXPECT_EQ(manager.shortcuts(5), nullptr);
    EXPECT_EQ(manager.shortcutsObject(5), nullptr);
    manager.shortcuts(0)->setShortcut(Qt::Key_Left, "PtzMove.left");

    struct Case
    {
        int context;
        const char *ptzBinding; // Left in the context, or null
        int leftKey; // effectiveKey("PtzMove.left")
        bool leftUsed; // isKeyUsed(Left)
    };
    const QList<Case> cases {{0, nullptr, Qt::Key_Left, true}, {1, nullptr, Qt::Key_Left, true},
        {4, nullptr, Qt::Key_Left, true}, {1, "PtzZoom.zoom_in", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.context);
        manager.setCurrentContext(c.context);
        if (c.ptzBinding)
            manager.shortcuts(c.context)->setShortcut(Qt::Key_Left, c.ptzBinding);
        EXPECT_EQ(manager.currentContext(), c.context);
        EXPECT_EQ(manager.effectiveKey("PtzMove.left"), c.leftKey);
        EXPECT_EQ(manager.isKeyUsed(Qt::Key_Left), c.leftUsed);
        EXPECT_FALSE(manager.isKeyUsed(Qt::Key_Right));
        if (c.ptzBinding) {
            EXPECT_EQ(manager.effectiveKey(c.ptzBinding), int(Qt::Key_Left));
        }
    }

    EXPECT_TRUE(manager.isActive());
    manager.setActive(false);
    EXPECT_FALSE(manager.isActive());
    EXPECT_FALSE(manager.keyPressed(Qt::Key_Left));
    EXPECT_FALSE(manager.keyReleased(Qt::Key_Left));
    EXPECT_TRUE(manager.isKeyUsed(Qt::Key_Left)); // the switch does not hide bindings
    EXPECT_FALSE(manager.assignShortcut("PtzMove.left", nullptr));
}
