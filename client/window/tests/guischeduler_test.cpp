// A GUI scheduler action bound in the catalogue: registered in the category
// "gui" of the core's item factory, its items made with the shell root.

#include "client/window/guischedulerfactory.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/ifscheduleritem.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

namespace {

// Binds a small action class to a catalogue row, registers it and has the core's item factory make
// an item, to see which shell and which id the item is given. The class keeps both from its
// constructor; apart from deleting itself, its operations do nothing or give fixed answers. The
// category has to exist before the registration, and the item is released by the test itself.
class TestLayoutItem : public IfSchedulerAction
{
public:
    TestLayoutItem(
        QKiv *shell, IfSchedulerTask *, IfSettings *, IfTaskScheduler *, const QString &itemId)
        : shell(shell)
        , m_itemId(itemId)
    { }
    bool queryInterface(const QIfId &, void **) override { return false; }
    void deleteThis() override { delete this; }
    QString itemId() override { return m_itemId; }
    QString text() override { return QStringLiteral("layout item"); }
    void start() override { }
    void stop() override { }
    void trigger(IfSchedulerEvent *, const QSchedulerValues &, bool) override { }
    void handleCommand(IfCmdBase *) override { }

    QKiv *const shell;

private:
    // Private, so an item can be ended only through deleteThis; a plain delete or an item on the
    // stack does not compile.
    ~TestLayoutItem() = default;
    const QString m_itemId;
};

} // namespace

TEST(GuiSchedulerActions, ABoundRowIsRegisteredUnderGuiAndMakesItemsOfTheShell)
{
    tolmarc::test::KivFixture fixture;
    QKiv &shell = fixture.shell();
    IfSchedulerItemFactory *items = fixture.app().schedulerItemFactory();
    ASSERT_NE(items, nullptr);
    // The shell added the category at start.
    EXPECT_FALSE(items->addCategory("gui", "GUI"));

    QShellCatalogue::Bindings bindings;
    // The key of the row is the name that createAction is asked for below. The binding ties the
    // item class to the messages that set and get its settings.
    bindings.schedulerActions.insert("SchedulerLayoutAction",
        bindGuiSchedulerAction<TestLayoutItem, QSchedulerSetLayoutAction,
            QSchedulerGetLayoutAction>());
    QShellCatalogue::registerSchedulerActions(items, &shell, bindings);
    // A second registration is refused and its factory deleted.
    QShellCatalogue::registerSchedulerActions(items, &shell, bindings);

    IfSchedulerAction *action
        = items->createAction("SchedulerLayoutAction", nullptr, nullptr, nullptr, "item1");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(static_cast<TestLayoutItem *>(action)->shell, &shell);
    EXPECT_EQ(action->itemId(), "item1");
    // The test holds the only pointer it was given and has to release the item.
    action->deleteThis();
    // No binding was inserted for this name, so the factory answers null instead of making some
    // default item.
    EXPECT_EQ(
        items->createAction("SchedulerMessageAction", nullptr, nullptr, nullptr, "x"), nullptr);
}
