// The item factory: categories and kinds, the lists per kind mask, creating
// items by factory id and resolving item commands to their task and item.

#include "testitems.h"

#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/schedulerfactories.h"
#include "scheduler/scheduleritemfactory.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

// Flattens the two levels of a listing, categories and the kinds under them, into one string in
// document order, so that a row can be checked with a single comparison. A category without kinds
// would show as "name()", so an empty one cannot slip through unnoticed. An element without
// children gives "".
QString describeList(const QDomElement &root)
{
    QStringList categories;
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        QStringList kinds;
        for (QDomElement k = c.firstChildElement(); !k.isNull(); k = k.nextSiblingElement())
            kinds.append(k.attribute("object"));
        categories.append(c.attribute("category") + "(" + kinds.join(",") + ")");
    }
    return categories.join(" ");
}

using EventFactory
    = QSchedulerEventFactory1<TestEvent, QSchedulerSetOutputEvent, QSchedulerGetOutputEvent>;
using PlainEventFactory = QSchedulerEventFactory<TestEvent>;
using ActionFactory = QSchedulerActionFactory1<IfApp, TestAction, QSchedulerSetStartProgram,
    QSchedulerGetStartProgram>;

// An event kind that is never offered.
class HiddenFactory final : public QSchedulerEventFactory<TestEvent>
{
public:
    using QSchedulerEventFactory<TestEvent>::QSchedulerEventFactory;
    // Affects listings only. Creation by id does not ask for it, which the test that creates
    // "Hidden.001" relies on.
    bool isAvailable() override { return false; }
};

// Given categories "inputs", "outputs", "time" and "system" with events,
// conditions, a hidden kind and an action.
class ItemFactoryTest : public ::testing::Test
{
protected:
    // Categories come first because registering under an unknown one is refused. "outputs" gets
    // its kind before "inputs" on purpose: the listings still expect inputs first, so the order
    // follows addCategory and not the registrations. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        for (const char *category : {"inputs", "outputs", "time", "system"})
            ASSERT_TRUE(factory.addCategory(category, QString(category).toUpper()));
        ASSERT_TRUE(factory.registerEventFactory(
            "outputs", "OutEvent", new EventFactory(nullptr, "Out", "o", "OutCfg", 1)));
        ASSERT_TRUE(factory.registerEventFactory(
            "inputs", "InEvent", new PlainEventFactory(nullptr, "In", "i", "InCfg", 1)));
        // The last constructor argument is the mask under which the kind is listed: 1 for the
        // events, 2 for this condition. The class is the same in both cases. Action factories take
        // no such argument and are listed under 4.
        ASSERT_TRUE(factory.registerEventFactory(
            "inputs", "InCondition", new PlainEventFactory(nullptr, "In?", "i", "InCfg", 2)));
        ASSERT_TRUE(factory.registerEventFactory(
            "time", "Hidden", new HiddenFactory(nullptr, "H", "h", "HCfg", 1)));
        ASSERT_TRUE(factory.registerActionFactory(
            "system", "Run", new ActionFactory(nullptr, "Run", "run", "RunCfg")));
    }

    // "category(kind,kind) category(kind)"; attribute order is not kept by QDom.
    QString list(const QString &filter, int mask, bool *ok = nullptr)
    {
        // Each call starts from a new document, so listings do not add up from one row to the
        // next.
        QDomDocument document;
        QDomElement root = document.createElement("item");
        document.appendChild(root);
        // QDom nodes are handles to shared data: node and root stand for the same element, and
        // what the factory appends to node is read back through root.
        QDomNode node = root;
        const bool result = factory.fillFactoryList(node, filter, mask);
        if (ok)
            *ok = result;
        return describeList(root);
    }

    // gtest builds a new fixture object for each test, so kinds that one test registers do not
    // reach another.
    QSchedulerItemFactory factory {nullptr};
};

} // namespace

TEST_F(ItemFactoryTest, ListsTheAvailableKindsOfTheMaskUnderTheirCategories)
{
    struct Row
    {
        const char *filter;
        int mask;
        const char *expected;
    };
    // In the first row "time" is missing because its only kind reports itself as unavailable. Mask
    // 3 lists nothing although 1 and 2 each list something, so a caller that wants events and
    // conditions has to ask twice.
    const Row rows[] = {
        {"", 1, "inputs(InEvent) outputs(OutEvent)"},
        // Conditions only; a category with only event kinds is left out.
        {"", 2, "inputs(InCondition)"},
        {"", 4, "system(Run)"},
        {"outputs", 1, "outputs(OutEvent)"},
        {"nowhere", 1, ""},
        {"", 3, ""},
        {"", 0, ""},
    };
    for (const Row &row : rows) {
        bool ok = false;
        EXPECT_EQ(list(row.filter, row.mask, &ok), QString(row.expected))
            << row.filter << " " << row.mask;
        // An unknown filter or a mask that matches nothing is still a success with an empty
        // listing. The return value does not tell whether anything was listed.
        EXPECT_TRUE(ok);
    }
    // A null node has no place for the categories, and this is the case that is reported as a
    // failure.
    QDomNode none;
    EXPECT_FALSE(factory.fillFactoryList(none, QString(), 1));

    // Copies of the catalogue's elements, with every attribute.
    QDomDocument document;
    QDomElement root = document.createElement("item");
    document.appendChild(root);
    QDomNode node = root;
    factory.fillFactoryList(node, "outputs", 1);
    const QDomElement category = root.firstChildElement();
    // The display text given to addCategory, which SetUp made by turning the name into upper case.
    EXPECT_EQ(category.attribute("text"), QStringLiteral("OUTPUTS"));
    const QDomElement kind = category.firstChildElement();
    // Config, text and icon are the strings the factory was constructed with in SetUp.
    EXPECT_EQ(kind.attribute("config"), QStringLiteral("OutCfg"));
    EXPECT_EQ(kind.attribute("text"), QStringLiteral("Out"));
    EXPECT_EQ(kind.attribute("icon"), QStringLiteral("o"));
}

TEST_F(ItemFactoryTest, RefusedRegistrationsChangeNothing)
{
    EXPECT_FALSE(factory.addCategory("inputs", "again"));
    // One object serves for both refusals: first the id "OutEvent" is taken, then the category is
    // unknown. This works only while a refusal leaves the factory alive. If registering deleted
    // it, the second call would use a dangling pointer.
    auto *second = new EventFactory(nullptr, "Out2", "o", "OutCfg", 1);
    EXPECT_FALSE(factory.registerEventFactory("outputs", "OutEvent", second));
    EXPECT_FALSE(factory.registerEventFactory("missing", "Other", second));
    second->deleteThis(); // a refused factory stays with the caller
    // Counts the id in the listing text "outputs(OutEvent)". A duplicate that had been let in
    // would make it 2.
    EXPECT_EQ(list("outputs", 1).count("OutEvent"), 1);

    // Event and action ids are separate; a kind without category is creatable
    // but never listed.
    EXPECT_TRUE(factory.registerActionFactory(
        "system", "OutEvent", new ActionFactory(nullptr, "A", "a", "ACfg")));
    // An empty category is accepted, unlike the unknown name "missing" above.
    EXPECT_TRUE(factory.registerEventFactory(
        "", "Unlisted", new PlainEventFactory(nullptr, "U", "u", "UCfg", 1)));
    // Mask 1 is the mask this kind was registered with, so its absence comes from the empty
    // category and not from the mask.
    EXPECT_EQ(list("", 1).count("Unlisted"), 0);
    IfSchedulerEvent *unlisted
        = factory.createEvent("Unlisted", nullptr, nullptr, nullptr, "Unlisted.001");
    ASSERT_NE(unlisted, nullptr);
    unlisted->deleteThis();
}

TEST_F(ItemFactoryTest, CreatesItemsByFactoryIdWhateverTheirKind)
{
    // The mask plays no part in creation: createEvent makes conditions as well. Null settings are
    // fine for a TestEvent, which then skips loading its state. The created item belongs to the
    // caller until it is handed to a task, hence deleteThis.
    IfSchedulerEvent *condition
        = factory.createEvent("InCondition", nullptr, nullptr, nullptr, "InCondition.001");
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->itemId(), QStringLiteral("InCondition.001"));
    condition->deleteThis();
    IfSchedulerEvent *hidden
        = factory.createEvent("Hidden", nullptr, nullptr, nullptr, "Hidden.001");
    ASSERT_NE(hidden, nullptr); // not offered, still creatable
    hidden->deleteThis();
    // Events and actions are looked up separately. "Run" exists only as an action and "OutEvent"
    // only as an event, so each call gives null.
    EXPECT_EQ(factory.createEvent("Run", nullptr, nullptr, nullptr, "Run.001"), nullptr);
    EXPECT_EQ(factory.createAction("OutEvent", nullptr, nullptr, nullptr, "OutEvent.001"), nullptr);
    IfSchedulerAction *action = factory.createAction("Run", nullptr, nullptr, nullptr, "Run.001");
    ASSERT_NE(action, nullptr);
    action->deleteThis();
}

TEST_F(ItemFactoryTest, ResolvesItemCommandsOnceTheFactoriesAreAttached)
{
    // The set command names its item in eventId and the get command in actionId. The factory has
    // to know the command's type to read the right field.
    QIfHolder<QSchedulerSetOutputEvent> set(new QSchedulerSetOutputEvent);
    set->requestRecord().taskId = "t";
    set->requestRecord().eventId = "OutEvent.002";
    QIfHolder<QSchedulerGetStartProgram> get(new QSchedulerGetStartProgram);
    get->requestRecord().taskId = "u";
    get->requestRecord().actionId = "Run.001";
    QIfHolder<QSchedulerGetTasks> other(new QSchedulerGetTasks);

    QString task;
    QString item;
    // Before the first attach even a command of a registered kind is not resolved.
    EXPECT_FALSE(factory.handleCommand(set.get(), task, item));

    factory.attachFactories();
    factory.detachFactories(); // dispatchers stay
    factory.attachFactories(); // a second attach finds them present
    ASSERT_TRUE(factory.handleCommand(set.get(), task, item));
    EXPECT_EQ(task, QStringLiteral("t"));
    EXPECT_EQ(item, QStringLiteral("OutEvent.002"));
    // The same two strings are used again, so this also shows that both are overwritten with the
    // second command's ids.
    ASSERT_TRUE(factory.handleCommand(get.get(), task, item));
    EXPECT_EQ(task, QStringLiteral("u"));
    EXPECT_EQ(item, QStringLiteral("Run.001"));
    // No registered kind was declared with this command type, so there is no item to resolve.
    EXPECT_FALSE(factory.handleCommand(other.get(), task, item));
    EXPECT_FALSE(factory.handleCommand(nullptr, task, item));

    // Reading commands are the second command type of a kind's template arguments, the first being
    // the setting one. False can therefore mean two things: a setting command, as for set, or a
    // command no kind here declares, as for other.
    EXPECT_TRUE(factory.isReadingCommand(get.get()));
    EXPECT_FALSE(factory.isReadingCommand(set.get()));
    EXPECT_FALSE(factory.isReadingCommand(other.get()));
}

// The factory is an automatic object and the pointers it hands out are not released, so its life
// must not depend on a reference count.
TEST(ItemFactory, AnswersItsInterfacesWithoutCounting)
{
    QSchedulerItemFactory factory(nullptr);
    void *out = nullptr;
    ASSERT_TRUE(factory.queryInterface(IfSchedulerItemFactoryEx::kId, &out));
    // The result arrives as a plain void pointer, so it has to be compared with the address of
    // that very interface. With several base classes this can differ from the address of the
    // object itself.
    EXPECT_EQ(out, static_cast<IfSchedulerItemFactoryEx *>(&factory));
    ASSERT_TRUE(factory.queryInterface(IfSchedulerItemFactory::kId, &out));
    EXPECT_EQ(out, static_cast<IfSchedulerItemFactory *>(&factory));
    ASSERT_TRUE(factory.queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_FALSE(factory.queryInterface(IfSchedulerEvent::kId, &out));
}

TEST(ItemFactory, TheApplicationBuildsItWithTheBuiltinCategoriesAndRegisteredKinds)
{
    TestApp test;
    // The pointer is borrowed from the application and is used only while test exists.
    IfSchedulerItemFactory *factory = test.app().schedulerItemFactory();
    ASSERT_NE(factory, nullptr);
    QDomDocument document;
    QDomElement root = document.createElement("item");
    document.appendChild(root);
    QDomNode node = root;
    factory->fillFactoryList(node, QString(), 4);
    EXPECT_EQ(describeList(root), QStringLiteral("system(TestAction)"));
    EXPECT_EQ(root.firstChildElement().attribute("text"), QStringLiteral("System"));
    // Refusing the name a second time proves that the category exists. A listing could not show
    // this for those without kinds, since they are left out.
    for (const char *category : {"inputs", "outputs", "time", "ptz", "system", "video"})
        EXPECT_FALSE(factory->addCategory(category, "again")) << category;
}
