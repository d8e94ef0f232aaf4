// The recorder tree controller against a recorder list served in the test's
// own console and followed by the real recorder controller: the commands it
// builds, the failure texts it shows, and DvrChanged turned into its signal
// on the GUI thread.

#include "client/widgets/dvrtreecontroller.h"
#include "core/app.h"
#include "core/corepluginmanager.h"
#include "dvrcontroller/dvrcontroller.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/coreshell.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/waitfor.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace tolmarc::test;

namespace {

// Drives the tree controller through a running core and checks both ends: the commands that reach
// the store's answer callback and the prompts shown to the user. The callback keeps each command
// in sent and answers with result, so a test chooses success (1) or failure (2) by setting result
// before its next call. Both records grow through a test, so later checks take the last command or
// clear the prompts first. Store notifications arrive asynchronously and are awaited with waitFor.
class DvrTreeControllerTest : public ::testing::Test
{
protected:
    DvrTreeControllerTest()
        : core([](QApp &app) {
            app.pluginManagerObject().addPlugin(new QDvrController(QStringLiteral("kiv")));
        })
        , store(core.app())
    {
        registerTmClientMessages(core.app().ioManager());
        // The served tree holds just the root group. The pelk recorders named in the tests are not
        // in it; the tests steer the outcome through result.
        store.set(QStringLiteral("<item text=\"DVRs\" object=\"group.root\" group=\"1\"/>"), {});
        store.answer = [this](IfCmd *command) {
            std::lock_guard<std::mutex> lock(mutex);
            // The holder adopts a reference instead of taking one, so this addRef supplies the one
            // it later releases. Without it the command would be released once too often.
            command->addRef();
            sent.append(QIfHolder<IfCmd>::adopt(command));
            // Filled in even when result is a failure, so the refusal test can tell whether the
            // controller wrongly copies an answer that came with an error.
            if (command->interfaceId() == IfTmConfigureDvr::kId) {
                qCmdResponse<QTmConfigureDvr>(command)->dvrId = QStringLiteral("own-id");
                qCmdResponse<QTmConfigureDvr>(command)->schema = QStringLiteral("<device/>");
            }
            return result;
        };
        // EXPECT, because gtest's fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(store.follow());
    }
    // The callback uses mutex and sent, which are declared after store and so destroyed before it.
    // Clearing it here, while the members still exist, keeps a late command from reaching them.
    ~DvrTreeControllerTest() override { store.answer = nullptr; }

    // Returns a copy made under the lock, so a test can iterate over it while the callback
    // appends. The holders in the copy keep the commands alive.
    QList<QIfHolder<IfCmd>> commands()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
    // Joins title and text so that one comparison covers both, as in "Warning!: Unable to add
    // DVR!".
    QStringList prompted() const
    {
        QStringList texts;
        for (const QPromptRequest &request : prompts.requests())
            texts.append(request.title + ": " + request.text);
        return texts;
    }

    // Must stay before store, which is built from core.app() and has to be destroyed first.
    CoreShell core;
    RecorderStore store;
    PromptRecorder prompts;
    std::mutex mutex;
    QList<QIfHolder<IfCmd>> sent;
    qint32 result = 1;
};

} // namespace

// The steps build on each other: the accepted call rewrites active, the refused record is a copy
// of it, and the release uses it again.
TEST_F(DvrTreeControllerTest, ConfigureDvrSetsAnActiveRecorderUpAndTakesItsOwnIdAndSchema)
{
    QDvrTreeController controller(core.services(), store.controller(), nullptr);
    QTmServerAccount account;
    account.address = QStringLiteral("203.0.113.5");
    account.port = 1234;
    account.password = QStringLiteral("event-pw");

    // A Passive recorder reports nothing: nothing is sent.
    QDvrInfo passive;
    passive.dvrId = QStringLiteral("pelk.1");
    passive.type = 1;
    // True although no command goes out: having nothing to configure counts as success.
    EXPECT_TRUE(controller.configureDvr(account, passive));
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_EQ(passive.dvrId, "pelk.1");

    QDvrInfo active;
    active.dvrId = QStringLiteral("pelk.2");
    active.address = QStringLiteral("10.0.0.7");
    active.port = 9000;
    active.adminLogin = QStringLiteral("admin");
    active.adminPassword = QStringLiteral("secret");
    active.reportInterval = 60;
    ASSERT_TRUE(controller.configureDvr(account, active));
    ASSERT_EQ(commands().size(), 1);
    const QTmConfigureDvrReq request = *qCmdRequest<QTmConfigureDvr>(commands()[0].get());
    EXPECT_EQ(request.address, "10.0.0.7");
    // The record's port 9000 goes out as 9001.
    EXPECT_EQ(request.port, 9001);
    EXPECT_EQ(request.login, "admin");
    EXPECT_EQ(request.password, "secret");
    EXPECT_TRUE(request.binEnabled);
    // The event server part comes from the account argument, the login above from the recorder's
    // own record.
    EXPECT_EQ(request.binServer.address, "203.0.113.5");
    EXPECT_EQ(request.binServer.port, 1234);
    EXPECT_EQ(request.binServer.password, "event-pw");
    // 60 in the record times 60000 gives 3600000, minutes turned into milliseconds.
    EXPECT_EQ(request.reportsInterval, 3600000);
    // The record is updated in place: pelk.2 gives way to the id in the answer.
    EXPECT_EQ(active.dvrId, "own-id");
    EXPECT_EQ(active.schema, "<device/>");

    // A failure leaves the record as it was and says so in the wait dialog.
    result = 2;
    QDvrInfo refused = active;
    // The copy carries own-id and the schema from the accepted call. Both are reset, or values
    // leaking from the failed answer would look the same as the old ones.
    refused.dvrId = QStringLiteral("pelk.3");
    refused.schema.clear();
    EXPECT_FALSE(controller.configureDvr(account, refused));
    EXPECT_EQ(refused.dvrId, "pelk.3");
    EXPECT_TRUE(refused.schema.isEmpty());
    // The prompts were not cleared before, so a count of one also shows that the two successful
    // calls said nothing.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(prompts.requests()[0].text.startsWith("Unable to configure DVR!"))
        << qPrintable(prompts.requests()[0].text);

    // The release: the recorder's port plus one, no account, no interval.
    prompts.clear();
    result = 1;
    EXPECT_TRUE(controller.unconfigureDvr(active));
    const QTmConfigureDvrReq release = *qCmdRequest<QTmConfigureDvr>(commands().last().get());
    EXPECT_FALSE(release.binEnabled);
    EXPECT_EQ(release.port, 9001);
    EXPECT_EQ(release.login, "admin");
    EXPECT_TRUE(release.binServer.address.isEmpty());
    EXPECT_EQ(release.reportsInterval, 0);
    result = 2;
    EXPECT_FALSE(controller.unconfigureDvr(active));
}

TEST_F(DvrTreeControllerTest, GroupsGetFreshIdsAndFailuresNameTheOperation)
{
    QDvrTreeController controller(core.services(), store.controller(), nullptr);
    controller.addGroup(QStringLiteral("group.root"), QStringLiteral("Hall"));
    // Same parent and same name as before, so only a newly made id can tell the two groups apart.
    controller.addGroup(QStringLiteral("group.root"), QStringLiteral("Hall"));
    ASSERT_EQ(commands().size(), 2);
    const QRegularExpression id(QStringLiteral("^group\\.[0-9a-f]{32}$"));
    QStringList ids;
    for (const QIfHolder<IfCmd> &command : commands()) {
        const QDvrAddGroupReq request = *qCmdRequest<QDvrAddGroup>(command.get());
        EXPECT_TRUE(id.match(request.groupId).hasMatch()) << qPrintable(request.groupId);
        EXPECT_EQ(request.parentId, "group.root");
        EXPECT_EQ(request.name, "Hall");
        ids.append(request.groupId);
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_TRUE(prompts.requests().isEmpty());

    QDvrInfo dvr;
    dvr.dvrId = QStringLiteral("pelk.1");
    EXPECT_TRUE(controller.addDvr(QStringLiteral("group.root"), dvr));

    // Every failure in the wait dialog, with the operation's own text.
    result = 2;
    EXPECT_FALSE(controller.addDvr(QStringLiteral("group.root"), dvr));
    controller.addGroup(QStringLiteral("group.root"), QStringLiteral("Hall"));
    controller.removeDvr(QStringLiteral("pelk.1"));
    controller.removeGroup(ids[0]);
    controller.updateDvr(QDvrSetData());
    controller.renameGroup(ids[0], QStringLiteral("Hall 2"));
    QStringList texts;
    for (const QPromptRequest &request : prompts.requests())
        texts.append(request.text.section(QStringLiteral("\r\n"), 0, 0));
    EXPECT_EQ(texts,
        QStringList({"Unable to add DVR!", "Unable to add group: Hall!", "Unable to remove DVR!",
            "Unable to remove group!", "Unable to update DVR!", "Unable to change group name!"}))
        << qPrintable(prompted().join('\n'));
    // Two groups added, one recorder added, then six refused operations: each of them sent exactly
    // one command.
    EXPECT_EQ(commands().size(), 9);

    // A move the server refuses shows the standard text only.
    prompts.clear();
    // result is still 2 here, so the move is refused as well.
    controller.moveItem(QStringLiteral("pelk.1"), ids[1]);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_FALSE(prompts.requests()[0].text.contains("Unable"));
    const QDvrMoveReq move = *qCmdRequest<QDvrMove>(commands().last().get());
    EXPECT_EQ(move.itemId, "pelk.1");
    EXPECT_EQ(move.newParentId, ids[1]);
}

TEST_F(DvrTreeControllerTest, DvrChangedBecomesTheSignalOnTheGuiThreadAndAlarmsAreConfirmed)
{
    QDvrTreeController controller(core.services(), store.controller(), nullptr);
    QStringList changed;
    QObject::connect(&controller, &QDvrTreeController::dvrChanged, [&](const QString &id) {
        // Connected without a context object, the lambda runs directly in the emitting thread.
        // With one, Qt would queue it to that object's thread and this check could not fail.
        EXPECT_EQ(QThread::currentThread(), controller.thread());
        changed.append(id);
    });
    store.publishListChanged();
    store.publishChanged(QStringLiteral("x"));
    ASSERT_TRUE(waitFor([&] { return !changed.isEmpty(); }));
    // Whatever else is still on its way arrives before this.
    store.publishChanged(QStringLiteral("y"));
    ASSERT_TRUE(waitFor([&] { return changed.size() >= 2; }));
    // The exact list also shows that the list change published first did not raise dvrChanged.
    EXPECT_EQ(changed, QStringList({"x", "y"}));

    controller.confirmAlarm(QStringLiteral("x"));
    EXPECT_TRUE(waitFor([&] { return store.confirmed() == QStringList({"x"}); }));
    EXPECT_TRUE(prompts.requests().isEmpty());
}

TEST_F(DvrTreeControllerTest, WithoutARecorderControllerEachOperationSaysSoInAWarning)
{
    QDvrTreeController controller(core.services(), nullptr, nullptr);
    QDvrInfo active;
    // Type 0 keeps configureDvr off the Passive path, which returns true without sending anything.
    active.type = 0;
    controller.addDvr(QStringLiteral("group.root"), active);
    controller.removeDvr(QStringLiteral("pelk.1"));
    controller.updateDvr(QDvrSetData());
    EXPECT_FALSE(controller.configureDvr(QTmServerAccount(), active));
    controller.addGroup(QStringLiteral("group.root"), QStringLiteral("Hall"));
    controller.removeGroup(QStringLiteral("group.a"));
    controller.renameGroup(QStringLiteral("group.a"), QStringLiteral("Hall"));
    // Quiet ones.
    controller.moveItem(QStringLiteral("pelk.1"), QStringLiteral("group.root"));
    EXPECT_FALSE(controller.unconfigureDvr(active));
    controller.confirmAlarm(QStringLiteral("pelk.1"));
    // Seven warnings in call order; the exact comparison also proves that the three quiet calls
    // added none.
    EXPECT_EQ(prompted(),
        QStringList({"Warning!: Unable to add DVR!", "Warning!: Unable to remove DVR!",
            "Warning!: Unable to update DVR!", "Warning!: Unable to configure DVR!",
            "Warning!: Unable to add group: Hall!", "Warning!: Unable to remove group!",
            "Warning!: Unable to change group name!"}));
    EXPECT_TRUE(commands().isEmpty());
}
