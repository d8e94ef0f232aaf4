// The play-sound action with the real sound player on a real sound server: a
// PulseAudio daemon of the test's own with a null sink; while the file made
// by sox plays, the server has a sink input. Skipped where PulseAudio is not
// installed.

#include "client/scheduler/schedulerguiactions.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifsettings.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/client/shell/pulseserver.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolmarc::test;

TEST(PlaySoundOnPulseAudio, ASinkInputAppearsWhileTheFilePlays)
{
    PulseServer server;
    QString why;
    const PulseServer::Start started = server.start(&why);
    if (started == PulseServer::Start::NotInstalled)
        GTEST_SKIP() << why.toStdString();
    ASSERT_EQ(started, PulseServer::Start::Running) << why.toStdString();
    const QString sox = QStandardPaths::findExecutable("sox");
    ASSERT_FALSE(sox.isEmpty()) << "sox is not installed (scripts/install-deps)";
    QTemporaryDir dir;
    const QString path = dir.filePath("chime.wav");
    ASSERT_EQ(QProcess::execute(sox,
                  {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1", "sine", "660"}),
        0);

    QKivModules modules({qSchedulerKivModule()});
    KivFixture fixture;
    registerSchedulerMessages(fixture.app().ioManager());
    fixture.app().connectionManager()->connect("sound", "admin", QString());
    QIfHolder<IfSettings> group;
    fixture.app().settingsManager()->coreGroup("playsound.chime", group.slot());
    auto *action
        = new QSchedulerPlaySoundAction(&fixture.shell(), nullptr, group.get(), nullptr, "chime");
    QIfHolder<QSchedulerSetPlaySoundAction> set
        = qIoCreate<QSchedulerSetPlaySoundAction>(fixture.app().ioManager());
    set->requestRecord().mediaSource = path;
    action->handleCommand(set.get());
    ASSERT_TRUE(set->isSucceeded());

    QByteArray inputs;
    ASSERT_TRUE(server.pactl({"list", "short", "sink-inputs"}, &inputs));
    EXPECT_TRUE(inputs.trimmed().isEmpty()) << inputs.constData();
    action->trigger(nullptr, {}, true);
    EXPECT_TRUE(waitFor([&] {
        return server.pactl({"list", "short", "sink-inputs"}, &inputs)
            && !inputs.trimmed().isEmpty();
    })) << "no sink input while the file plays";
    // Played to its end, the sound's input goes and the player frees it.
    EXPECT_TRUE(waitFor([&] {
        return server.pactl({"list", "short", "sink-inputs"}, &inputs)
            && inputs.trimmed().isEmpty();
    })) << inputs.constData();
    action->deleteThis();
    waitFor([] { return false; }, 300);
}
