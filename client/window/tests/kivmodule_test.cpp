// The shell modules of the layers above the window layer: built and torn
// down at the shell's points in order, their catalogue factories registered
// at their rows, and nothing of them left for a shell built after the
// installer went.

#include "client/shell/shellfactories.h"
#include "client/window/catalogue.h"
#include "client/window/kiv.h"
#include "client/window/kivexitappaction.h"
#include "client/window/kivmodule.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"

#include <gtest/gtest.h>

namespace {

const char *pointName(QKivPoint point)
{
    return point == QKivPoint::ServicesStarted ? "ServicesStarted" : "Registered";
}

// Notes every hook with the module's name and what the shell had at the time.
class RecordingModule : public IfKivModule
{
public:
    RecordingModule(QString name, QStringList &calls)
        : m_name(std::move(name))
        , m_calls(calls)
    { }
    ~RecordingModule() override { note("destroyed"); }

    void bind(QKiv &, QShellCatalogue::Bindings &bindings) override
    {
        note("bind");
        if (m_name == "video")
            bindings.views.insert("SchedulerConfigView", [](KivInterface *shell, int flags) {
                return new QViewFactory<tolmarc::test::TestView>(shell, flags);
            });
        else
            bindings.actions.insert("ArchiveAction", [](KivInterface *shell, int flags) {
                return new QActionFactory<QKivExitAppAction>(shell, flags);
            });
    }
    void build(QKiv &shell, QKivPoint point) override
    {
        // What the shell has built before each point.
        // (The audio player and the managers come with the live layer's
        // module, which this test does not load.)
        const bool audio = shell.audio() != nullptr;
        note(QString("build %1 audio=%2").arg(pointName(point)).arg(audio));
    }
    void teardown(QKiv &shell, QKivPoint point) override
    {
        const bool plugins = shell.plugins() != nullptr;
        note(QString("teardown %1 plugins=%2").arg(pointName(point)).arg(plugins));
    }
    void connectionChanged(QKiv &, bool connected) override
    {
        note(connected ? "connected" : "disconnected");
    }

private:
    void note(const QString &what) { m_calls << m_name + " " + what; }

    const QString m_name;
    QStringList &m_calls;
};

} // namespace

TEST(KivModules, TwoModulesBuildBindAndTearDownInOrderAndLeaveNothingBehind)
{
    QStringList calls;
    {
        QKivModules modules({[&] { return std::make_unique<RecordingModule>("video", calls); },
            [&] { return std::make_unique<RecordingModule>("live", calls); }});
        tolmarc::test::KivFixture fixture;
        QKiv &shell = fixture.shell();
        EXPECT_EQ(calls,
            QStringList({"video build ServicesStarted audio=0",
                "live build ServicesStarted audio=0", "video bind", "live bind",
                "video build Registered audio=0", "live build Registered audio=0"}));
        // The modules' factories stand at their rows of the catalogue.
        EXPECT_TRUE(shell.viewManager()->contains("SchedulerConfigView"));
        EXPECT_TRUE(shell.actionManager()->contains("ArchiveAction"));
        EXPECT_TRUE(shell.viewManager()->contains("LogView"));

        calls.clear();
        ASSERT_TRUE(shell.connection()->connect(QString(), QStringLiteral("Local")));
        ASSERT_TRUE(shell.connection()->disconnect());
        EXPECT_EQ(calls,
            QStringList(
                {"video connected", "live connected", "live disconnected", "video disconnected"}));

        calls.clear();
        fixture.deleteShell();
        EXPECT_EQ(calls,
            QStringList({"live teardown Registered plugins=1",
                "video teardown Registered plugins=1", "live teardown ServicesStarted plugins=1",
                "video teardown ServicesStarted plugins=1", "live destroyed", "video destroyed"}));
    }

    // Once the installer is gone a new shell has the window layer's own rows.
    calls.clear();
    tolmarc::test::KivFixture fixture;
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(fixture.shell().viewManager()->contains("SchedulerConfigView"));
    EXPECT_FALSE(fixture.shell().actionManager()->contains("ArchiveAction"));
    EXPECT_TRUE(fixture.shell().viewManager()->contains("LogView"));
}
