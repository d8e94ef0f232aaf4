/*
 * Checks the life of a command built on QCmdBase: it starts pending with status 0, the first
 * completion sets the status and notifies subscribers, and later ones change nothing. Small
 * command and message types stand on the real base classes, and a Watcher subscribed to the
 * command's notifier records the status seen in each notification. Further tests cover completion
 * from many threads, context and source that can be set once, interface queries and the reference
 * counts behind them. Messages share the interface but ignore completion.
 */
#include "core/cmdbase.h"
#include "core/cmdutils.h"
#include "core/corecallback.h"
#include "core/msgbase.h"

#include "counted.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct IfTestCmd : IfCmdBase
{
    Q_IF_ID("{0B7D3C8E-1A2B-4C5D-8E9F-112233445566}")
};

struct IfTestMsg : IfMsgBase
{
    Q_IF_ID("{0B7D3C8E-1A2B-4C5D-8E9F-112233445567}")
};

// The destructor is protected, so the object cannot live on the stack or be deleted by a test; it
// goes when its last reference is released. The optional counter makes that moment visible.
class TestCmd : public QCmdBase<IfTestCmd>
{
public:
    explicit TestCmd(std::atomic<int> *destroyed = nullptr)
        : m_destroyed(destroyed)
    { }
    QString typeName() override { return QStringLiteral("TestCmd"); }

protected:
    ~TestCmd() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

private:
    std::atomic<int> *m_destroyed;
};

class TestMsg : public QMsgBase<IfTestMsg>
{
public:
    QString typeName() override { return QStringLiteral("TestMsg"); }
};

// Counts completion notifications and records the status seen in each.
class Watcher
{
public:
    // Keeps a plain pointer to the command, so a watcher is declared after the command's holder
    // and is destroyed before it.
    explicit Watcher(IfCmdBase *cmd)
        : m_cmd(cmd)
    {
        callbacks.connect(cmd->notify(), this, &Watcher::onDone);
    }
    void onDone(IfUnknownObject *parameter, int code)
    {
        EXPECT_EQ(parameter, nullptr);
        EXPECT_EQ(code, 0);
        // Read during the notification itself, which shows that the new status is stored before
        // subscribers are called. The notification carries no result: its parameter is null and
        // its code 0.
        seen.push_back(m_cmd->status());
    }
    IfCmdBase *m_cmd;
    std::vector<int> seen;
    QCoreCallback callbacks;
};

} // namespace

// Each case completes a command twice in different ways. cancel() gives status 3, setResult()
// gives 1 for true and 2 for false, and finish() stores the number it is given.
TEST(CmdBase, TheFirstCompletionWinsAndNotifiesOnce)
{
    struct Case
    {
        const char *name;
        void (*first)(IfCmdBase *);
        void (*second)(IfCmdBase *);
        int status;
    };
    const Case cases[] = {
        {"cancel then setResult(true)", [](IfCmdBase *c) { c->cancel(); },
            [](IfCmdBase *c) { c->setResult(true); }, 3},
        {"setResult(false) then finish(6)", [](IfCmdBase *c) { c->setResult(false); },
            [](IfCmdBase *c) { c->finish(6); }, 2},
        {"setResult(true) then cancel", [](IfCmdBase *c) { c->setResult(true); },
            [](IfCmdBase *c) { c->cancel(); }, 1},
        {"finish(4) then finish(5)", [](IfCmdBase *c) { c->finish(4); },
            [](IfCmdBase *c) { c->finish(5); }, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QIfHolder<TestCmd> cmd(new TestCmd);
        Watcher watcher(cmd.get());
        EXPECT_TRUE(cmd->isPending());
        c.first(cmd.get());
        c.second(cmd.get());
        // A single entry shows both that the first completion notified and that the second one did
        // not.
        EXPECT_EQ(watcher.seen, std::vector<int> {c.status});
        EXPECT_EQ(cmd->status(), c.status);
        EXPECT_FALSE(cmd->isPending());
        EXPECT_TRUE(cmd->isFinished());
        EXPECT_EQ(cmd->isSucceeded(), c.status == 1);
    }
}

// Status 0 is the pending state itself, so finish(0) does not use up the one completion:
// setResult(true) still succeeds afterwards and the watcher sees 0, then 1.
TEST(CmdBase, FinishWithZeroNotifiesButStaysPending)
{
    QIfHolder<TestCmd> cmd(new TestCmd);
    Watcher watcher(cmd.get());
    cmd->finish(0);
    EXPECT_EQ(watcher.seen, std::vector<int> {0});
    EXPECT_TRUE(cmd->isPending());
    EXPECT_FALSE(cmd->isFinished());
    cmd->setResult(true);
    EXPECT_EQ(watcher.seen, (std::vector<int> {0, 1}));
}

TEST(CmdBase, ManyThreadsCompletingOneCommandHaveOneWinner)
{
    for (int round = 0; round < 20; ++round) {
        QIfHolder<TestCmd> cmd(new TestCmd);
        std::atomic<int> notified {0};
        struct Counter
        {
            std::atomic<int> *n;
            void onDone() { ++*n; }
        } counter {&notified};
        QCoreCallback callbacks;
        callbacks.connect(cmd->notify(), &counter, &Counter::onDone);

        // Holds all eight threads back until the last one is created, so that their completions
        // overlap as much as possible.
        std::atomic<bool> go {false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                while (!go)
                    std::this_thread::yield();
                // Threads 0, 3 and 6 cancel; 1, 4 and 7 set true, false and true; 2 and 5 finish
                // with 6 and 9. None of these gives status 0, so whichever wins, the command ends
                // up completed.
                switch (t % 3) {
                case 0:
                    cmd->cancel();
                    break;
                case 1:
                    cmd->setResult(t % 2);
                    break;
                default:
                    cmd->finish(4 + t);
                    break;
                }
            });
        }
        go = true;
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(notified, 1);
        EXPECT_NE(cmd->status(), 0);
    }
}

TEST(CmdBase, ContextAndSourceAreSetOnce)
{
    std::atomic<int> contexts {0}, commands {0};
    {
        QIfHolder<TestCmd> cmd(new TestCmd(&commands));
        // Setting null succeeds but does not count as the one setting, so the first real context
        // is still accepted after it. The null source below behaves in the same way.
        EXPECT_TRUE(cmd->setContext(nullptr));
        EXPECT_EQ(cmd->context(), nullptr);
        QIfHolder<TestObject> first(new TestObject(1, &contexts));
        QIfHolder<TestObject> second(new TestObject(2, &contexts));
        EXPECT_TRUE(cmd->setContext(first.get()));
        EXPECT_FALSE(cmd->setContext(second.get()));
        // Even the context already set is refused: the rule is one successful setting, not one
        // distinct object.
        EXPECT_FALSE(cmd->setContext(first.get()));
        EXPECT_EQ(cmd->context(), first.get());
        first = nullptr;
        second = nullptr;
        EXPECT_EQ(contexts, 1); // the command still holds the first

        EXPECT_TRUE(cmd->setSource(QString()));
        EXPECT_TRUE(cmd->setSource(QStringLiteral("10.0.0.5")));
        EXPECT_FALSE(cmd->setSource(QStringLiteral("10.0.0.6")));
        EXPECT_EQ(cmd->source(), QStringLiteral("10.0.0.5"));
    }
    EXPECT_EQ(commands, 1);
    // The second context went when its holder was cleared, the first only together with the
    // command that held it.
    EXPECT_EQ(contexts, 2);
}

TEST(CmdBase, DestructionReleasesTheSubscribersStillRegistered)
{
    std::atomic<int> destroyed {0};
    struct Sub : IfCallback
    {
        Q_IF_COUNTED
    public:
        explicit Sub(std::atomic<int> *d)
            : d(d)
        { }
        ~Sub() override { ++*d; }
        bool queryInterface(const QIfId &id, void **out) override
        {
            return qIfQueryCounted<IfCallback, IfUnknownObject>(this, id, out);
        }
        void invoke(void *, IfUnknownInterface *, int) override { }
        std::atomic<int> *d;
    };
    {
        QIfHolder<TestCmd> cmd(new TestCmd);
        // The new subscriber is handed over without a holder, so the notifier has the only
        // reference and must release it when the command is destroyed.
        cmd->notify()->add(new Sub(&destroyed), nullptr);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(CmdBase, AnswersItsChain)
{
    QIfHolder<TestCmd> cmd(new TestCmd);
    for (const QIfId &id : {IfTestCmd::kId, IfCmdBase::kId, IfMsgBase::kId, IfUnknownObject::kId}) {
        void *out = nullptr;
        EXPECT_TRUE(cmd->queryInterface(id, &out));
        EXPECT_EQ(out, static_cast<IfTestCmd *>(cmd.get()));
        // A successful query adds a reference, which is given back here; the refCount() of 1 at
        // the end depends on it. A refused query adds none and leaves the pointer null.
        cmd->release();
    }
    void *out = nullptr;
    EXPECT_FALSE(cmd->queryInterface(IfCmd::kId, &out)); // this test type has no coding
    EXPECT_FALSE(cmd->queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cmd->refCount(), 1);
    EXPECT_EQ(cmd->interfaceId(), IfTestCmd::kId);
    EXPECT_TRUE(cmd->isCommand());
}

// Completion calls are accepted on a message but have no effect, so it reports pending throughout.
// Context and source follow the same set-once rule as in a command.
TEST(MsgBase, HasNoStatusAndSetsContextAndSourceOnce)
{
    QIfHolder<TestMsg> msg(new TestMsg);
    EXPECT_FALSE(msg->isCommand());
    EXPECT_TRUE(msg->isPending());
    msg->cancel();
    msg->finish(5);
    msg->setResult(false);
    EXPECT_TRUE(msg->isPending());
    QIfHolder<TestObject> ctx(new TestObject);
    EXPECT_TRUE(msg->setContext(ctx.get()));
    EXPECT_FALSE(msg->setContext(ctx.get()));
    EXPECT_TRUE(msg->setSource(QStringLiteral("a")));
    EXPECT_FALSE(msg->setSource(QStringLiteral("b")));
    EXPECT_EQ(msg->source(), QStringLiteral("a"));
    EXPECT_EQ(msg->interfaceId(), IfTestMsg::kId);
    EXPECT_EQ(msg.query<IfMsgBase>().get(), static_cast<IfMsgBase *>(msg.get()));
    EXPECT_EQ(msg.query<IfCmdBase>().get(), nullptr);
}

TEST(CmdUtils, ResultTexts)
{
    // Codes outside 1 to 10, here 0, 11 and -1, share a fallback text with a space before the
    // exclamation mark. Code 2 has its own text without that space, so the two are not
    // interchangeable.
    const std::pair<int, const char *> table[] = {
        {0, "Unknown error !"},
        {1, "The operation completed successfully."},
        {2, "Unknown error!"},
        {3, "Command execution was cancelled!"},
        {4, "Permission denied!"},
        {5, "Invalid argument provided!"},
        {6, "Command execution timeout!"},
        {7, "Unrecognized command!"},
        {8, "Socket I/O error!"},
        {9, "Command not supported!"},
        {10, "Destination object does not exist!"},
        {11, "Unknown error !"},
        {-1, "Unknown error !"},
    };
    for (const auto &[code, text] : table)
        EXPECT_EQ(QCmdUtils::resultText(code), QString::fromLatin1(text)) << code;
}
