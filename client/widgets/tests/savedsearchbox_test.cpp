#include "client/shell/settingsmanager.h"
#include "client/widgets/savedsearchbox.h"

#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/virtualscheduler.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// QList<QSavedSearch> compares with it.
static bool operator==(const QSavedSearch &a, const QSavedSearch &b)
{
    return a.name == b.name && a.request == b.request;
}

namespace {

using tolmarc::test::PromptRecorder;

// A loaded box over the group "searches" of a connected server, and a second
// object on the same group that reads what the box saved.
class SavedSearchBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager.setSettingsRoot(root.path());
        manager.setSaveScheduler(&clock);
        manager.onConnected("server1");
        boxSettings.reset(manager.globalSettings("searches"));
        reader.reset(manager.globalSettings("searches"));
        box.setSettings(boxSettings.get());
        // As a browser does: read before writing (a settings object writes
        // only once its view of the group is up to date).
        box.load();
        saved();
    }
    QList<QSavedSearch> saved() const { return readSavedSearches(reader.get()); }
    // Every signal of the box that tells a browser to apply a search.
    int applySignals() const { return int(activated.count() + indexChanged.count()); }

    QTemporaryDir root;
    VirtualScheduler clock;
    QSettingsManager manager;
    std::unique_ptr<GlobalSettingsInterface> boxSettings;
    std::unique_ptr<GlobalSettingsInterface> reader;
    QSavedSearchBox box;
    PromptRecorder prompts;
    QSignalSpy activated {&box, QOverload<int>::of(&QComboBox::activated)};
    QSignalSpy indexChanged {&box, QOverload<int>::of(&QComboBox::currentIndexChanged)};
};

TEST_F(SavedSearchBox, AddAskedAddsTheCurrentItemQuietlyAndSavesIt)
{
    prompts.queueText("Gate");
    ASSERT_TRUE(box.addAsked("gate", "Add predefined search"));
    prompts.queueText("All");
    ASSERT_TRUE(box.addAsked("all", "Add predefined search"));

    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests().at(0).title, "Add predefined search");
    EXPECT_EQ(prompts.requests().at(0).text, "Name:");
    EXPECT_EQ(prompts.requests().at(1).value, "Gate"); // the current name is proposed
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.request(1), "all");
    EXPECT_EQ(box.request(2), QByteArray());
    EXPECT_EQ(applySignals(), 0);
    EXPECT_EQ(saved(), QList<QSavedSearch>({{"Gate", "gate"}, {"All", "all"}}));
}

TEST_F(SavedSearchBox, AddAskedAddsNothingWhenTheUserCancelsOrGivesNoName)
{
    box.addSearch("Built in", "builtin");
    const QPromptAnswer cancelled; // refused, whatever text it carries
    QPromptAnswer empty;
    empty.accepted = true;
    for (const QPromptAnswer &reply : {cancelled, empty}) {
        prompts.queue(reply);
        EXPECT_FALSE(box.addAsked("new", "Add predefined search"));
    }
    EXPECT_EQ(box.count(), 1);
    EXPECT_TRUE(saved().isEmpty()); // a built-in search waits for the next save
    EXPECT_TRUE(box.save());
    EXPECT_EQ(saved(), QList<QSavedSearch>({{"Built in", "builtin"}}));
}

TEST_F(SavedSearchBox, RemoveAskedRemovesTheCurrentItemOnlyOnYes)
{
    EXPECT_FALSE(box.removeAsked("VCA", "Sure?")); // nothing current: nothing asked
    EXPECT_TRUE(prompts.requests().isEmpty());
    ASSERT_TRUE(writeSavedSearches(reader.get(), {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    box.load();
    box.setCurrentIndex(1);
    activated.clear();
    indexChanged.clear();

    prompts.queueButton(QMessageBox::No);
    EXPECT_FALSE(box.removeAsked("VCA", "Sure?"));
    EXPECT_EQ(box.count(), 3);
    prompts.queueButton(QMessageBox::Yes);
    EXPECT_TRUE(box.removeAsked("VCA", "Sure?"));

    EXPECT_EQ(prompts.requests().last().title, "VCA");
    EXPECT_EQ(prompts.requests().last().text, "Sure?");
    EXPECT_EQ(box.currentText(), "c");
    EXPECT_EQ(box.request(box.currentIndex()), "3");
    EXPECT_EQ(applySignals(), 0);
    EXPECT_EQ(saved(), QList<QSavedSearch>({{"a", "1"}, {"c", "3"}}));
}

TEST_F(SavedSearchBox, LoadPairsNamesWithRequestsAndMakesTheFirstCurrentQuietly)
{
    box.addSearch("old", "x");
    ASSERT_TRUE(writeSavedSearches(reader.get(), {{"a", "1"}, {"b", "2"}}));
    ASSERT_TRUE(reader->lock());
    reader->setValue("requestNames", QStringList({"a", "b", "c"})); // one name too many
    ASSERT_TRUE(reader->commit());

    box.load();
    EXPECT_EQ(box.searches(), QList<QSavedSearch>({{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(applySignals(), 0);

    // Without a settings group the box keeps what it holds.
    box.setSettings(nullptr);
    box.load();
    EXPECT_EQ(box.count(), 2);
    EXPECT_FALSE(box.save());
}

} // namespace
