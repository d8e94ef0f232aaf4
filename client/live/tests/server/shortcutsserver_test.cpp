// The keyboard shortcuts against the real server program: the defaults of a
// fresh server, keys through the shell's filter to the PTZ actions, bindings
// stored in the server's settings and read back after a reconnection, a set
// whose write lock is held elsewhere, and a second server that starts from
// its own bindings.

#include "client/live/tests/shortcutfixture.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/connectionmanager.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/client/window/tolmarcservertest.h"

#include <QLineEdit>

using namespace tolmarc::test;

namespace {

class ShortcutsServer : public ShortcutShellTest
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<TolmarcServer>(QStringLiteral(TOLMARC_SERVER_PROGRAM));
        ASSERT_TRUE(m_server->start()) << m_server->output().right(2000).constData();
    }
    void TearDown() override
    {
        if (shell().connection()->isConnected())
            shell().connection()->disconnect();
        if (m_server->isRunning()) {
            EXPECT_EQ(m_server->stop(), 0);
        }
    }

    // The console's connection to a server under its own id.
    bool logIn(const QString &id, const TolmarcServer &server)
    {
        return shell().connection()->connect(id, id, QStringLiteral("127.0.0.1"),
            server.localPort(), QStringLiteral("localConfiguration"), QStringLiteral("any"));
    }

    QHash<int, QString> bindings(int context)
    {
        ActionShortcutsInterface *set = manager()->shortcuts(context);
        QHash<int, QString> all;
        for (int key : set->keys())
            all.insert(key, set->actionName(key));
        return all;
    }

    // What the server's settings hold for the context.
    QPair<QVariantMap, QVariant> stored(const QString &context)
    {
        std::unique_ptr<GlobalSettingsInterface> top(
            shell().settings()->globalSettings(QStringLiteral("keyboardShortcuts")));
        std::unique_ptr<GlobalSettingsInterface> group(top->group(context));
        return {group->value(QStringLiteral("actions")).toMap(),
            group->value(QStringLiteral("modified"))};
    }

    std::unique_ptr<TolmarcServer> m_server;
};

QHash<int, QString> defaults()
{
    QHash<int, QString> all {{16777234, "PtzMove.left"}, {16777236, "PtzMove.right"},
        {16777235, "PtzMove.up"}, {16777237, "PtzMove.down"}, {43, "PtzZoom.zoom_in"},
        {45, "PtzZoom.zoom_out"}};
    for (int n = 0; n < 10; ++n) {
        all.insert(16777264 + n, QString("PtzPreset.recall.%1").arg(n));
        all.insert(50331696 + n, QString("PtzPreset.save.%1").arg(n));
    }
    return all;
}

QPromptAnswer button(QMessageBox::StandardButton which)
{
    QPromptAnswer answer;
    answer.button = which;
    return answer;
}

} // namespace

TEST_F(ShortcutsServer, BindingsRoundTripThroughTheServerAndStayWithTheirServer)
{
    PromptRecorder prompts;
    ASSERT_TRUE(logIn("alpha", *m_server));

    // A fresh server: the 26 defaults, in memory only until the first change.
    EXPECT_EQ(bindings(0), defaults());
    for (int context = 1; context < 5; ++context)
        EXPECT_TRUE(bindings(context).isEmpty());
    for (int context = 0; context < 5; ++context)
        EXPECT_TRUE(manager()->shortcuts(context)->isLoaded());
    EXPECT_FALSE(stored("default").second.isValid());

    // A bound key fires its PTZ action wherever keys are not typed text.
    QWidget widget;
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_TRUE(QCoreApplication::sendEvent(&widget, &left)); // consumed by the filter
    ASSERT_NE(manager()->shortcuts(0)->action(Qt::Key_Left), nullptr);
    EXPECT_TRUE(manager()->shortcuts(0)->action(Qt::Key_Left)->inherits("QPtzMoveAction"));
    QLineEdit edit;
    EXPECT_EQ(manager()->shortcuts(0)->action(Qt::Key_Right), nullptr);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &right);
    EXPECT_EQ(manager()->shortcuts(0)->action(Qt::Key_Right), nullptr);

    // Assigned and removed: each change is written at once.
    answerKeyDialog(int(Qt::CTRL) | Qt::Key_N);
    ASSERT_TRUE(manager()->assignShortcut("NextLayout", nullptr));
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].title, "Shortcut");
    EXPECT_EQ(prompts.requests()[0].text, "Shortcut `Ctrl+N` was assigned to this action.");
    manager()->shortcuts(0)->removeShortcut(Qt::Key_F10);
    manager()->shortcuts(1)->setShortcut(Qt::Key_Left, "PtzMove.right");
    QHash<int, QString> expected = defaults();
    expected.remove(Qt::Key_F10);
    expected.insert(int(Qt::CTRL) | Qt::Key_N, "NextLayout");
    EXPECT_EQ(stored("default").first.size(), 26);
    EXPECT_EQ(stored("default").second.toInt(), 1);
    EXPECT_EQ(stored("ptz").first, (QVariantMap {{"16777234", "PtzMove.right"}}));

    // Disconnected: the sets are unloaded and empty; back again they read
    // what the server holds.
    ASSERT_TRUE(shell().connection()->disconnect());
    EXPECT_FALSE(manager()->shortcuts(0)->isLoaded());
    EXPECT_TRUE(bindings(0).isEmpty());
    ASSERT_TRUE(logIn("alpha", *m_server));
    EXPECT_EQ(bindings(0), expected);
    EXPECT_EQ(bindings(1), (QHash<int, QString> {{Qt::Key_Left, "PtzMove.right"}}));
    ASSERT_TRUE(shell().connection()->disconnect());

    // A second server starts from its own (here: the defaults).
    TolmarcServer second(QStringLiteral(TOLMARC_SERVER_PROGRAM));
    ASSERT_TRUE(second.start()) << second.output().right(2000).constData();
    ASSERT_TRUE(logIn("beta", second));
    EXPECT_EQ(bindings(0), defaults());
    EXPECT_TRUE(bindings(1).isEmpty());
    manager()->shortcuts(0)->setShortcut(Qt::Key_F12, "PrevLayout");
    ASSERT_TRUE(shell().connection()->disconnect());
    EXPECT_EQ(second.stop(), 0);

    ASSERT_TRUE(logIn("alpha", *m_server));
    EXPECT_EQ(bindings(0), expected);
}

TEST_F(ShortcutsServer, AllGlobalBindingsRemovedStayRemovedAfterAReconnection)
{
    ASSERT_TRUE(logIn("alpha", *m_server));
    ActionShortcutsInterface *global = manager()->shortcuts(0);
    for (int key : global->keys())
        global->removeShortcut(key);
    EXPECT_TRUE(stored("default").first.isEmpty());
    EXPECT_EQ(stored("default").second.toInt(), 1);
    ASSERT_TRUE(shell().connection()->disconnect());
    ASSERT_TRUE(logIn("alpha", *m_server));
    EXPECT_TRUE(bindings(0).isEmpty());
}

TEST_F(ShortcutsServer, AnAssignmentWhileAnotherWriterHoldsTheLockIsReportedAsNotStored)
{
    PromptRecorder prompts;
    ASSERT_TRUE(logIn("alpha", *m_server));
    std::unique_ptr<GlobalSettingsInterface> top(
        shell().settings()->globalSettings(QStringLiteral("keyboardShortcuts")));
    std::unique_ptr<GlobalSettingsInterface> other(top->group(QStringLiteral("default")));
    other->validate();
    ASSERT_TRUE(other->lock());

    // Replacing a default asks first, then the store fails.
    prompts.queue(button(QMessageBox::Ok));
    answerKeyDialog(Qt::Key_F1);
    EXPECT_FALSE(manager()->assignShortcut("NextLayout", nullptr));
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests()[0].title, "Shortcut `F1` already exists");
    EXPECT_EQ(prompts.requests()[1].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts.requests()[1].title, "Shortcut");
    EXPECT_EQ(prompts.requests()[1].text, "Shortcut `F1` could not be stored.");
    // It holds for this connection only.
    EXPECT_EQ(manager()->shortcuts(0)->actionName(Qt::Key_F1), "NextLayout");
    EXPECT_FALSE(stored("default").second.isValid());
    other->commit();
    other.reset();
    top.reset();
    ASSERT_TRUE(shell().connection()->disconnect());
    ASSERT_TRUE(logIn("alpha", *m_server));
    EXPECT_EQ(manager()->shortcuts(0)->actionName(Qt::Key_F1), "PtzPreset.recall.0");
}
