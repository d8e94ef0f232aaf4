// Panels, panel items and the add-view dialog: what they store, what they
// rebuild from the stored keys (also from lists of unequal length), their
// default content and questions, and the dialog's types and context values.

#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/window/controldialog.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "client/window/mainviewpanel.h"
#include "client/window/mainviewpanelitem.h"
#include "client/window/panelitemtabwidget.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::TestView;

namespace {

// Checks how panels, panel items and the add-view dialog turn user choices into stored keys and
// back again. The tests build a panel or item on a named group below this one, change it, delete
// it and build another on the same group, or write the keys by hand first. Dialogs and questions
// are answered by a responder or a recorder that must be set before the call that opens them.
// Results are read through child widgets found by name and through newly opened settings objects.
const QString kGroup = QStringLiteral("panelTest");

// Objects made here with the same name or side share one settings group, which is how a test
// passes state from one panel or item to the next.
class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Default content is built from registered types, and addView() refuses an unknown one, so
        // these names must be known before a panel fills itself.
        for (const char *type :
            {"GridLayoutManager", "ServersView", "PosLiveView", "PosArchiveView", "ArchPlayerView"})
            // The shell registers the real servers view.
            ASSERT_TRUE(shell().views()->contains(type)
                || tolmarc::test::registerTestView(&shell(), type, "Other", type, 1));
        ASSERT_TRUE(tolmarc::test::registerTestView(&shell(), "Plain", "Other", "Plain tab", 1));
        // Bits 8, 16 and 32 come on top of the 1 that "Plain" has. In the dialog test this type
        // makes the window, archive mode and archive number boxes appear, while "Plain" leaves
        // them hidden.
        ASSERT_TRUE(
            tolmarc::test::registerTestView(&shell(), "Bound", "Other", "", 1 | 8 | 16 | 32));
        // With 4 instead of 1 the type is offered by a dialog made with mode 0 and left out with
        // mode 1.
        ASSERT_TRUE(tolmarc::test::registerTestView(&shell(), "MainOnly", "Main", "Main only", 4));
        ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
    }
    void TearDown() override
    {
        // The responder belongs to the class, not to an object, so one left behind would answer
        // the dialogs of the next test.
        QPopupRunner::setDialogResponder({});
        shell().connection()->disconnect();
    }
    QKiv &shell() { return m_fixture.shell(); }
    // A new object on the top-level group, deleted with the test.
    GlobalSettingsInterface *top()
    {
        // The vector owns the object. Its growth moves the owning pointers but not what they point
        // to, so pointers handed out earlier stay valid.
        m_keep.emplace_back(shell().settings()->globalSettings(kGroup));
        return m_keep.back().get();
    }
    // Walks down one group for each part of the path: "item/tab2" opens the top group, then
    // "item", then "tab2". The steps in between are kept too, and the result is validated before
    // the caller reads from it.
    GlobalSettingsInterface *group(const QString &path)
    {
        GlobalSettingsInterface *g = top();
        for (const QString &part : path.split('/', Qt::SkipEmptyParts)) {
            m_keep.emplace_back(g->group(part));
            g = m_keep.back().get();
        }
        g->validate();
        return g;
    }
    // Changes go in between lock() and commit(). A failed ASSERT leaves just this helper; the
    // calling test carries on with the failure recorded.
    void write(const QString &path, const QHash<QString, QVariant> &values)
    {
        GlobalSettingsInterface *g = group(path);
        ASSERT_TRUE(g->lock());
        g->setValues(values);
        ASSERT_TRUE(g->commit());
    }
    // The side serves twice: "left" gives the name "MainViewPanel.left" and the settings group
    // "left". The panel has no parent, so the caller's pointer is its sole owner.
    std::unique_ptr<QMainViewPanel> makePanel(
        const QString &side, const QHash<QString, QVariant> &context = {})
    {
        return std::make_unique<QMainViewPanel>(m_fixture.services(), "MainViewPanel." + side,
            nullptr, top()->group(side), context, false, nullptr);
    }
    std::unique_ptr<QMainViewPanelItem> makeItem(
        const QString &name, const QHash<QString, QVariant> &context = {})
    {
        return std::make_unique<QMainViewPanelItem>(m_fixture.services(), name, nullptr,
            top()->group(name), context, Qt::Vertical, nullptr);
    }
    static QStringList tabs(QMainViewPanelItem &item)
    {
        QStringList texts;
        for (int i = 0; i < item.findChild<QPanelItemTabWidget *>("tabWidget")->count(); ++i)
            texts << item.findChild<QPanelItemTabWidget *>("tabWidget")->tabText(i);
        return texts;
    }
    // Reads the hash attached to a tab, which holds its "uuid", "type" and "context"; an item's
    // stored lists are rebuilt from such entries.
    static QHash<QString, QVariant> tabData(QMainViewPanelItem &item, int index)
    {
        return item.findChild<QPanelItemTabWidget *>("tabWidget")
            ->tabBar()
            ->tabData(index)
            .toHash();
    }

    KivFixture m_fixture;
    tolmarc::test::AdminSwitch m_admin {&m_fixture.shell()};
    // The last member, so its settings objects are destroyed before the shell that made them.
    std::vector<std::unique_ptr<GlobalSettingsInterface>> m_keep;
};

TEST_F(PanelTest, PanelItemsRoundTripAndMendShortLists)
{
    {
        // The block's end deletes the item. The test calls no save, yet the keys read afterwards
        // must be in the settings by then.
        auto item = makeItem("item", {{"archmode", 0}});
        EXPECT_TRUE(item->addView("Plain", "First", "tab1", {}));
        EXPECT_TRUE(item->addView("Bound", "Second", "tab2", {{"window", "window.n1"}}));
        // An unregistered type adds no tab, and the stored lists below accordingly hold two
        // entries, not three.
        EXPECT_FALSE(item->addView("Missing", "Gone", "tab3", {}));
        // The bar shows from the second tab on.
        EXPECT_FALSE(item->findChild<QPanelItemTabWidget *>("tabWidget")->tabBar()->isHidden());
        // The last view alive is the one just made for "tab2", so the note has to turn up in that
        // tab's own subgroup.
        TestView::alive().last()->setNote("kept");
    }
    GlobalSettingsInterface *stored = group("item");
    // Types, identifiers and titles are parallel lists; one index describes one tab across them.
    EXPECT_EQ(stored->value("viewUuids").toList(), (QVariantList {"tab1", "tab2"}));
    EXPECT_EQ(stored->value("viewTypes").toList(), (QVariantList {"Plain", "Bound"}));
    EXPECT_EQ(stored->value("viewTitles").toList(), (QVariantList {"First", "Second"}));
    EXPECT_EQ(group("item/tab2")->value("note").toString(), "kept");

    auto item = makeItem("item", {{"archmode", 0}});
    ASSERT_EQ(tabs(*item), (QStringList {"First", "Second"}));
    EXPECT_EQ(tabData(*item, 1).value("uuid"), "tab2");
    EXPECT_EQ(tabData(*item, 1).value("context").toHash().value("window"), "window.n1");
    // The tab's view sees the item's values under its own, and its own keys.
    TestView *second = TestView::alive().last();
    EXPECT_EQ(second->note, "kept");
    EXPECT_EQ(second->context().window(), "window.n1");
    EXPECT_EQ(second->context().archiveMode(), 0);
    item.reset();

    // Shorter identifier, title and context lists never read past their end.
    write("short",
        {{"viewTypes", QVariantList {"Plain", "Bound", "Plain"}}, {"viewUuids", QVariantList {"a"}},
            {"viewTitles", QVariantList {"One", "Two"}},
            {"viewContexts", QVariantList {QVariantHash {{"archnum", 1}}}}});
    // The three types decide the number of tabs. Tab 0 finds all its entries; tab 1 has the title
    // "Two" but gets a new identifier and the item's context; tab 2 also lacks a title and takes
    // its type's text, "Plain tab".
    auto mended = makeItem("short", {{"archmode", 1}});
    ASSERT_EQ(tabs(*mended), (QStringList {"One", "Two", "Plain tab"}));
    EXPECT_EQ(tabData(*mended, 0).value("uuid"), "a");
    const QString made1 = tabData(*mended, 1).value("uuid").toString();
    const QString made2 = tabData(*mended, 2).value("uuid").toString();
    // A made identifier is the type followed by 32 characters, so "Bound" gives 5 + 32 = 37. The
    // two made ones must differ, since a tab's own keys are stored under its identifier.
    EXPECT_TRUE(made1.startsWith("Bound") && made1.size() == 5 + 32) << qPrintable(made1);
    EXPECT_TRUE(made2.startsWith("Plain") && made2 != made1) << qPrintable(made2);
    // A stored context is shown as it is: the item's "archmode" is not mixed into it.
    EXPECT_EQ(tabData(*mended, 0).value("context").toHash(), (QVariantHash {{"archnum", 1}}));
    // A missing context is the item's own.
    EXPECT_EQ(tabData(*mended, 2).value("context").toHash(), (QVariantHash {{"archmode", 1}}));
    // A title-less type without a text of its own shows its type.
    write("bare", {{"viewTypes", QVariantList {"Bound"}}});
    EXPECT_EQ(tabs(*makeItem("bare")), QStringList {"Bound"});

    // The mended entries are written at the next save.
    mended->save(mended->globalSettings());
    GlobalSettingsInterface *after = group("short");
    // Once written, the made identifiers stay with their tabs, so a later rebuild finds the same
    // subgroups again.
    EXPECT_EQ(after->value("viewUuids").toList(), (QVariantList {"a", made1, made2}));
    EXPECT_EQ(after->value("viewTitles").toList(), (QVariantList {"One", "Two", "Plain tab"}));
    EXPECT_EQ(after->value("viewContexts").toList().size(), 3);
}

TEST_F(PanelTest, ClosingAsksForTheTabOrTheWholeItem)
{
    tolmarc::test::PromptRecorder prompts;
    auto panel = makePanel("right");
    ASSERT_TRUE(panel->isEmpty());
    // The cast relies on the calls below opening no other kind of dialog. The choice is made with
    // signals on, so the dialog fills in the tab's name from the type.
    QPopupRunner::setDialogResponder([](QDialog *dialog) {
        auto *control = static_cast<QControlDialog *>(dialog);
        control->findChild<QXmlComboBox *>("tabTypeComboBox")->setSelectedObject("Plain");
        return int(QDialog::Accepted);
    });
    panel->appendView();
    ASSERT_EQ(panel->panelItems().size(), 1);
    QMainViewPanelItem *item = panel->panelItems().value(0);
    // appendView() made a new item with its first tab; this button adds a second tab to the same
    // item.
    item->onAddButton();
    ASSERT_EQ(tabs(*item), (QStringList {"Plain tab", "Plain tab"}));

    QPromptAnswer ok;
    ok.button = QMessageBox::Ok;
    // The question is answered inside onCloseButton(), so the answer has to be queued before the
    // call.
    prompts.queue(ok);
    item->onCloseButton();
    EXPECT_EQ(prompts.requests().value(0).text, "Are you sure you want to remove current tab?");
    EXPECT_EQ(item->findChild<QPanelItemTabWidget *>("tabWidget")->count(), 1);
    EXPECT_TRUE(item->findChild<QPanelItemTabWidget *>("tabWidget")->tabBar()->isHidden());

    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    prompts.queue(cancel);
    // One tab is left, so the same button now asks about the whole item. Cancel must leave the
    // item in place.
    item->onCloseButton();
    EXPECT_EQ(prompts.requests().value(1).title, "Remove view");
    EXPECT_EQ(prompts.requests().value(1).text, "Are you sure you want to remove this view?");
    EXPECT_EQ(panel->panelItems().size(), 1);
    prompts.queue(ok);
    item->onCloseButton();
    // The item goes from the event loop; the panel saves once it has gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Runs what the deletion has queued, the save among it. Alone it would not be enough: outside
    // a running event loop processEvents() does not deliver deferred deletes, hence the explicit
    // call before it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isEmpty());
    EXPECT_TRUE(group("right")->value("viewUuidList").toStringList().isEmpty());

    // A cancelled dialog adds nothing.
    QPopupRunner::setDialogResponder([](QDialog *) { return int(QDialog::Rejected); });
    panel->appendView();
    EXPECT_TRUE(panel->isEmpty());
}

TEST_F(PanelTest, PanelsRoundTripAndStoredSettingsBlockTheDefaultContent)
{
    {
        // Archive mode 1 makes the third default tab, "POS", a "PosArchiveView".
        auto left = makePanel("left", {{"archmode", 1}});
        left->addDefaultContent();
        ASSERT_EQ(left->panelItems().size(), 1);
        EXPECT_EQ(tabs(*left->panelItems().value(0)), (QStringList {"Layouts", "Servers", "POS"}));
        EXPECT_EQ(tabData(*left->panelItems().value(0), 2).value("type"), "PosArchiveView");
        EXPECT_TRUE(left->isDocked());
        EXPECT_FALSE(left->isPanelHidden());
        EXPECT_TRUE(left->dockButton()->isChecked());
        // Default content docks the left panel, so undocking it gives a stored value that differs
        // from what a fresh panel would end up with.
        left->dockPanel(false);
    }
    GlobalSettingsInterface *stored = group("left");
    EXPECT_TRUE(stored->value("hasSettings").toBool());
    EXPECT_FALSE(stored->value("panelDocked").toBool());
    ASSERT_EQ(stored->value("viewUuidList").toStringList().size(), 1);
    {
        auto left = makePanel("left", {{"archmode", 1}});
        // The stored "hasSettings" must turn this call into nothing; otherwise a second item would
        // stand beside the restored one and the count would be 2.
        left->addDefaultContent();
        ASSERT_EQ(left->panelItems().size(), 1);
        // An item's name is its identifier in the panel's list, which leads the rebuilt item to
        // its old group.
        EXPECT_EQ(left->panelItems().value(0)->name(),
            stored->value("viewUuidList").toStringList().value(0));
        EXPECT_EQ(tabs(*left->panelItems().value(0)).size(), 3);
        EXPECT_FALSE(left->isDocked());
        EXPECT_TRUE(left->isPanelHidden());
    }

    // A bottom panel gets the player only in an archive view; a right one nothing.
    auto liveBottom = makePanel("bottom", {{"archmode", 0}});
    liveBottom->addDefaultContent();
    EXPECT_TRUE(liveBottom->isEmpty());
    EXPECT_EQ(liveBottom->findChild<QSplitter *>("panelSplitter")->orientation(), Qt::Horizontal);
    // Gone before its group is written by hand, so that the two do not work on it at once.
    liveBottom.reset();
    write("bottom", {{"hasSettings", true}});
    // In an archive view this panel would get the player. The stored mark alone prevents it, so a
    // panel that was left empty stays empty.
    auto archiveBottom = makePanel("bottom", {{"archmode", 1}});
    archiveBottom->addDefaultContent();
    EXPECT_TRUE(archiveBottom->isEmpty());
}

TEST_F(PanelTest, TheDialogListsItsModesTypesAndWritesOnlyChosenKeys)
{
    QWindowSettings record;
    record.title = "Second";
    // Registered below under "window.n1" so that the dialog has a window to offer. It is declared
    // before the dialogs and therefore outlives them.
    QMainApplicationWindow window(m_fixture.services(), "window.n1", record, nullptr, {});
    ASSERT_TRUE(shell().windowManager()->addWindow("window.n1", {}, &window));

    // Selects the type and asks what is selected now. A type missing from the list cannot become
    // the selection, so false means it is not offered.
    auto offers = [](QControlDialog &dialog, const QString &type) {
        dialog.findChild<QXmlComboBox *>("tabTypeComboBox")->setSelectedObjectNoSignals(type);
        return dialog.selectedType() == type;
    };
    QControlDialog mainTab(m_fixture.services(), nullptr, 0);
    EXPECT_TRUE(offers(mainTab, "MainOnly"));
    EXPECT_FALSE(offers(mainTab, "Plain"));
    QControlDialog panelTab(m_fixture.services(), nullptr, 1);
    EXPECT_FALSE(offers(panelTab, "MainOnly"));
    EXPECT_TRUE(offers(panelTab, "Bound"));

    QXmlComboBox *types = panelTab.findChild<QXmlComboBox *>("tabTypeComboBox");
    // Selected with signals this time, because the dialog has to react by filling in the name and
    // choosing its boxes.
    types->setSelectedObject("Plain");
    EXPECT_EQ(panelTab.findChild<QLineEdit *>("tabNameEdit")->text(), "Plain tab");
    // isHidden() and not isVisible(): the dialog itself is not shown, so isVisible() would be
    // false for its children in either case.
    EXPECT_TRUE(panelTab.findChild<QXmlComboBox *>(QStringLiteral("windowComboBox"))->isHidden());
    EXPECT_TRUE(panelTab.findChild<QComboBox *>(QStringLiteral("archiveModeComboBox"))->isHidden());
    EXPECT_TRUE(panelTab.findChild<QComboBox *>(QStringLiteral("archiveNoComboBox"))->isHidden());
    types->setSelectedObject("Bound");
    EXPECT_FALSE(panelTab.findChild<QXmlComboBox *>(QStringLiteral("windowComboBox"))->isHidden());
    EXPECT_FALSE(
        panelTab.findChild<QComboBox *>(QStringLiteral("archiveModeComboBox"))->isHidden());
    EXPECT_FALSE(panelTab.findChild<QComboBox *>(QStringLiteral("archiveNoComboBox"))->isHidden());

    // The defaults write no key.
    EXPECT_EQ(panelTab.findChild<QXmlComboBox *>(QStringLiteral("windowComboBox"))->currentText(),
        "Default monitor");
    EXPECT_TRUE(panelTab.contextValues().isEmpty());
    EXPECT_EQ(panelTab.selectedType(), "Bound");
    // Index 0 is the default and writes no key; index 1 gives "archmode" 0 and index 2 gives 1.
    panelTab.findChild<QComboBox *>(QStringLiteral("archiveModeComboBox"))->setCurrentIndex(1);
    panelTab.findChild<QXmlComboBox *>(QStringLiteral("windowComboBox"))
        ->setSelectedObject("window.n1");
    // The box shows the window's title but hands out its name, so the stored context does not
    // depend on the title.
    EXPECT_EQ(panelTab.findChild<QXmlComboBox *>(QStringLiteral("windowComboBox"))->currentText(),
        "Second");
    // The archive number box still stands on its default and adds no key.
    EXPECT_EQ(panelTab.contextValues(),
        (QHash<QString, QVariant> {{"archmode", 0}, {"window", "window.n1"}}));
    panelTab.findChild<QComboBox *>(QStringLiteral("archiveModeComboBox"))->setCurrentIndex(2);
    EXPECT_EQ(panelTab.contextValues().value("archmode"), 1);
}

} // namespace
