// The application object as the programs build it: every layer's extension
// installed, then start, run and stop.

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "framework/frameworkappextension.h"
#include "media/archivemap.h"
#include "media/builtinobjectfactories.h"
#include "media/channelproxies.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/mediaappextension.h"
#include "media/objectproxy.h"
#include "media/videochannel.h"
#include "messages/pos_messages/poschannel.h"
#include "scheduler/scheduler.h"
#include "scheduler/schedulerappextension.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// Installs what a program installs before it builds its QApp.
void installEveryExtension()
{
    qFrameworkAddAppExtension();
    qMediaAddAppExtension();
    qSchedulerAddAppExtension();
    qPosAddObjectFactory();
}

struct CompleteApp : ::testing::Test
{
    CompleteApp() { installEveryExtension(); }
    ~CompleteApp() override
    {
        app.reset();
        qAppRemoveExtension(qSchedulerAppExtension());
        qAppRemoveExtension(qMediaAppExtension());
        qAppRemoveExtension(qFrameworkAppExtension());
        qMediaSetPosObjectFactory(nullptr);
    }

    void build()
    {
        app = std::make_unique<QApp>(appDir.path(),
                                     QStringList{"Tolmarc", "-log_path", logDir.path(),
                                                 "-settings_path", settingsDir.path()},
                                     false);
    }

    // The log file's entries as "source: message" (or the message alone),
    // without time stamps and categories.
    QStringList logTexts()
    {
        QFile file(logDir.filePath("log1.txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        QStringList result;
        for (const QString &line :
             QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(" | ");
            if (parts.size() < 4)
                continue;
            const QString source = parts.at(1).trimmed();
            const QString text = parts.mid(3).join(" | ");
            result.append(source.isEmpty() ? text : source + ": " + text);
        }
        return result;
    }

    QTemporaryDir appDir;
    QTemporaryDir logDir;
    QTemporaryDir settingsDir;
    std::unique_ptr<QApp> app;
};

template <class Class, class Face>
bool isA(IfUnknownObject *object)
{
    auto face = QIfHolder<Face>::adopt(qIfCast<Face>(object));
    return face && dynamic_cast<Class *>(face.get()) != nullptr;
}

} // namespace

TEST_F(CompleteApp, GoldenStartAndStopLog)
{
    build();
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QScheduler("tolmarc")));
    app->initApplication();
    EXPECT_NE(app->cmdDispatcher(), nullptr);
    ASSERT_TRUE(app->connectionManagerObject()->connect("local", "admin", ""));
    ASSERT_TRUE(app->connectionManagerObject()->disconnect());
    app->exitApplication();
    EXPECT_EQ(app->cmdDispatcher(), nullptr);
    app.reset();

    EXPECT_EQ(logTexts(),
              (QStringList{"----------------------",
                           " Core app initialized",
                           "----------------------",
                           "Media backend : Default",
                           "> Init application",
                           "> Starting core app ...",
                           "Settings path: \"" + settingsDir.path() + "\"",
                           "> Codecs init",
                           "> Plugins init",
                           "scheduler.tolmarc: Plugin was successfully loaded",
                           "> Objects init",
                           "> Io manager init",
                           "> Network start",
                           "NetworkCmdDispatcherPlugin: Network plugin was initialized",
                           "> Plugins start",
                           "> Objects start",
                           "> Core app started.",
                           "> load",
                           "NetworkPlugins: Connecting network plugins...",
                           "NetworkPlugins: Network plugins connected sucessfully.",
                           "> save",
                           "NetworkPlugins: Disconnecting network plugins ...",
                           "NetworkPlugins: Network plugins disconnected sucessfully.",
                           "> Exit application",
                           "> Stopping core app ...",
                           "> Objects stop",
                           "> Plugins stop",
                           "> Threads stop",
                           "> Network exit",
                           "NetworkCmdDispatcherPlugin: Network plugin exited",
                           "> Io manager exit",
                           "> Objects exit",
                           "> Plugins exit",
                           "scheduler.tolmarc: Plugin exiting",
                           "scheduler.tolmarc: Plugin exited",
                           "scheduler.tolmarc: Deleting plugin",
                           "> Codecs exit",
                           "Core app stopped ...",
                           "-----------------",
                           " Core app exited",
                           "-----------------"}));
}

TEST_F(CompleteApp, EveryServiceIsBuiltAndEveryPrefixCreatesItsObject)
{
    build();
    EXPECT_NE(app->cmdLine(), nullptr);
    EXPECT_NE(app->codecFactory(), nullptr);
    EXPECT_NE(app->objectManager(), nullptr);
    EXPECT_NE(app->cpuThreadPool(), nullptr);
    EXPECT_NE(app->taskThreadPool(), nullptr);
    EXPECT_NE(app->taskScheduler(), nullptr);
    EXPECT_NE(app->frameAllocator(), nullptr);
    EXPECT_NE(app->connectionManager(), nullptr);
    EXPECT_NE(app->deviceManager(), nullptr);
    EXPECT_NE(app->schedulerItemFactory(), nullptr);
    EXPECT_NE(app->networkManager(), nullptr);
    EXPECT_NE(app->networkManagerObject(), nullptr);
    ASSERT_NE(app->archive(), nullptr);
    EXPECT_EQ(app->archive()->reader(0)->name(), "Remote archives");
    EXPECT_EQ(app->archive()->reader(1)->name(), "Local archives");
    EXPECT_EQ(app->objectManager()->names(), qMediaBuiltinObjectPrefixes());

    app->initApplication();
    struct Case
    {
        QString path;
        std::function<bool(IfUnknownObject *)> check;
    };
    const Case cases[] = {
        {"object.dvrs..tolmarc", isA<QObjectProxy, IfObjectProxy>},
        {"video.1..dvr1", isA<QVideoChannel, IfVideoChannel>},
        {"audio.1..dvr1", isA<QAudioChannel, IfAudioChannel>},
        {"input.1..dvr1", isA<QInput, IfInput>},
        {"output.1..dvr1", isA<QOutput, IfOutput>},
        {"door.1..dvr1", isA<QDoor, IfDoor>},
        {"scheduler.tasks..tolmarc", isA<QObjectProxy, IfObjectProxy>},
        {"pelk.servers.list", isA<QObjectProxy, IfObjectProxy>},
        {"map.video.1..dvr1", isA<QCoreArchiveMap, IfArchiveMapEx>},
        {"serial.1..dvr1", isA<QObjectProxy, IfObjectProxy>},
        {"pos.1..dvr1", isA<QPosChannel, IfPosChannel>},
        {"app.shell..tolmarc", isA<QObjectProxy, IfObjectProxy>},
    };
    ASSERT_EQ(std::size(cases), size_t(qMediaBuiltinObjectPrefixes().size()));
    for (const Case &c : cases) {
        auto created = app->objectManager()->object<IfUnknownObject>(c.path);
        ASSERT_TRUE(created) << qPrintable(c.path);
        EXPECT_TRUE(c.check(created.get())) << qPrintable(c.path);
    }
    EXPECT_FALSE(app->objectManager()->object<IfUnknownObject>("camera.1..dvr1"));
    app->exitApplication();
}
