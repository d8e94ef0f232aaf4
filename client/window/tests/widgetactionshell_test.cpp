// The widget action shell: it hosts an action's widget over its whole
// rectangle and owns both.

#include "client/window/widgetactionshell.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QWidgetAction>

#include <gtest/gtest.h>

TEST(WidgetActionShell, HostsTheActionsWidgetOverItsWholeRectangleAndOwnsBoth)
{
    // Neither object gets a parent here, so only the shell can be what deletes them later.
    auto *action = new QWidgetAction(nullptr);
    auto *label = new QLabel("a rather long text for the hint");
    action->setDefaultWidget(label);
    QPointer<QWidgetAction> actionAlive(action);
    QPointer<QLabel> labelAlive(label);
    {
        // The inner scope ends the shell's life before the two QPointers are read, which turn null
        // once the watched objects are deleted.
        QWidgetActionShell host(action);
        EXPECT_EQ(host.hostedWidget(), label);
        EXPECT_EQ(action->parent(), &host);
        EXPECT_EQ(host.sizeHint(), label->sizeHint());
        host.resize(220, 30);
        host.show();
        // Lets pending show and resize events run before the geometry is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(label->geometry(), QRect(0, 0, 220, 30));
    }
    EXPECT_TRUE(labelAlive.isNull());
    EXPECT_TRUE(actionAlive.isNull());

    // Without an action the size hint must be invalid.
    QWidgetActionShell empty(nullptr);
    EXPECT_FALSE(empty.sizeHint().isValid());
}
