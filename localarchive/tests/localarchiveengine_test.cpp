// The local archive engine in a real application object: a camera channel
// served by the test pushes coded frames; the engine records them through
// its commands into two data paths, plays them back through reader 1, goes
// on in the other path when one vanishes, records by the record action with
// its prealarm buffer, and opens its archive again at the next start with
// the index rebuilt.

#include "localarchive/localarchiveengine.h"

#include "messages/localarchive_messages/localarchivemessages.h"
#include "segments/segmentstore.h"

#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "framework/frameworkappmodule.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/mediaappmodule.h"
#include "media/videostream.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerappmodule.h"

#include "core/app.h"
#include "core/corecallback.h"
#include "core/ifapplog.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "core/objectpath.h"
#include "tests/support/appfixture.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using tolmarc::test::AppFixture;
using tolmarc::test::waitFor;

namespace {

// The same channel twice: live, as the test's camera serves it, and as archive 1, where the engine
// offers its recording.
const QString kCamera = QStringLiteral("video..live..0..pelk.t..0");
const QString kArchived = QStringLiteral("video..arch..1..pelk.t..0");

// The serving side of one camera: pushes a picture every call of push while
// it has consumers.
class Camera final : public IfObjectProxyObserver
{
public:
    // Two streams are declared although push feeds only stream 0, so a configuration that asks for
    // stream 3 is out of range.
    Camera(IfApp *app, const QString &path)
        : m_app(app)
    {
        m_proxy = app->objectManager()->object<IfObjectProxy>(path);
        m_service = QIfHolder<IfVideoChannelService>::adopt(
            qIfCast<IfVideoChannelService>(m_proxy.get()));
        m_service->setStreamCount(2);
        m_service->attach(this);
    }
    // Detaching here lets a test end the camera before the engine by closing its scope.
    ~Camera() override { m_service->detach(); }
    void takeCommand(IfMsgBase *command) override { command->setResult(false); }
    bool attach(IfObjectProxyService *service) override { return service->attach(this); }
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override { return m_service->detach(); }

    // True once the engine has subscribed to stream 0. Tests wait for this before they push, since
    // pictures pushed earlier would reach no recorder.
    bool wanted() { return m_service->hasSecondConsumers(0); }
    // One second of 25 pictures, a key picture every 10.
    void pushSecond()
    {
        // The picture index runs on between calls. The second call therefore begins with picture
        // 25, which is no key picture; the next key picture is 30.
        for (int i = 0; i < 25; ++i)
            push();
    }
    // An empty payload stands for 2000 bytes of filler, which is enough for storing and counting
    // but cannot be decoded. The function returns nothing because ASSERT_TRUE can only be used in
    // a void function.
    void push(const QByteArray &payload = QByteArray())
    {
        QIfHolder<IfFrame> frame;
        const int size = payload.isEmpty() ? 2000 : payload.size();
        ASSERT_TRUE(m_app->frameAllocator()->allocate(size, frame.slot()));
        if (payload.isEmpty())
            std::memset(frame->data(), m_index & 0xff, size);
        else
            std::memcpy(frame->data(), payload.constData(), size_t(size));
        frame->setSize(size);
        frame->meta()->setFormat(5);
        // At 40 ms a picture, every tenth being a key picture puts the key pictures 400 ms apart:
        // 0, 400, 800 and so on from the first time.
        frame->meta()->setKey(m_index % 10 == 0);
        frame->meta()->setTime(m_time);
        frame->meta()->setWidth(320);
        frame->meta()->setHeight(240);
        m_service->pushFrame(0, frame.get());
        ++m_index;
        m_time += 40;
    }
    qint64 time() const { return m_time; }

private:
    IfApp *m_app;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfVideoChannelService> m_service;
    int m_index = 0;
    // Starts an hour in the past, so even several pushed seconds stay behind the present. Times
    // depend only on the number of pushes, not on how fast the test runs.
    qint64 m_time = QDateTime::currentMSecsSinceEpoch() - 3600000;
};

// Sends one command through the object's proxy, as a client would, and waits up to five seconds
// for the answer. The command is returned even when it failed, so the caller can check the result
// or read the response. It uses EXPECT because a function with a return value cannot use ASSERT.
template <class Cmd>
QIfHolder<IfCmd> run(IfApp *app, const QString &object,
    const std::function<void(typename Cmd::Request &)> &fill = {})
{
    QIfHolder<IfMsgBase> made;
    EXPECT_TRUE(app->ioManager()->createById(Cmd::InterfaceType::kId, made.slot()));
    QIfHolder<IfCmd> command(static_cast<IfCmd *>(made.get()));
    // The request must be filled before it is sent: a handler may run at once inside request.
    if (fill)
        fill(*qCmdRequest<Cmd>(command.get()));
    QIfHolder<IfObjectProxy> proxy = app->objectManager()->object<IfObjectProxy>(object);
    proxy->request(command.get());
    waitForCmd(command.get(), app->log(), 5000);
    return command;
}

// Configuration and archive commands go to the storage object, the state query to the status
// object. Both exist only while an engine serves them.
const QString kStorage = QStringLiteral("object.archive.local.storage..kiv");
const QString kStatus = QStringLiteral("object.archive.local.status..kiv");

// An application with one engine and a temporary directory for its archive. The engine uses the
// application, so it is started after initApplication and must be gone before exitApplication.
struct Fixture
{
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> app;
    std::unique_ptr<QLocalArchiveEngine> engine;
    QTemporaryDir root;

    explicit Fixture(QLocalArchiveEngine::Options options = {}, bool codecs = false)
    {
        // One-second segments make even a short test produce several files. The retry time of ten
        // minutes keeps a stopped data path from being tried again while a test runs.
        options.segmentSeconds = 1;
        options.retryMs = 600000;
        // The decoder plug-in is copied before the application is made, so that it is in place
        // when the plug-ins are loaded.
        if (codecs) {
            QDir(fixture.applicationPath()).mkpath("coreplugins");
            QFile::copy(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR) + "/libavplugin.so",
                fixture.applicationPath() + "/coreplugins/libavplugin.so");
        }
        app = fixture.make();
        app->initApplication();
        start(options);
    }
    ~Fixture()
    {
        // Explicit, since exitApplication runs in this body, before the members would be destroyed
        // by themselves.
        engine.reset();
        app->exitApplication();
    }
    // Also serves for a second start within a test. The options are then taken as given, without
    // the short segments and the long retry that the constructor sets.
    void start(const QLocalArchiveEngine::Options &options)
    {
        engine = std::make_unique<QLocalArchiveEngine>(app.get(), options);
        engine->start();
        engine->waitIdle();
        waitFor([this] { return !status().busy; });
    }
    QString folder(const char *name)
    {
        QDir().mkpath(root.filePath(name));
        return root.filePath(name);
    }
    bool ok(const QIfHolder<IfCmd> &command) { return command->isSucceeded(); }
    // Waits until the engine has nothing left to do. The work may end in two stages, so the queue
    // is drained once more after the status is no longer busy. A failed ASSERT leaves only this
    // function, not the test that called it.
    void idle()
    {
        engine->waitIdle();
        ASSERT_TRUE(waitFor([this] { return !status().busy; }));
        engine->waitIdle();
    }
    // Each call is a full command round trip, so the status is what a client would be told at that
    // moment.
    QLocalArchiveStatus status()
    {
        auto command = run<QLocalArchiveGetStatus>(app.get(), kStatus);
        return *qCmdResponse<QLocalArchiveGetStatus>(command.get());
    }
};

// Frames that reach the archive channel's stream.
struct Seen
{
    QMutex lock;
    QList<qint64> times;
    void onFrame(IfFrame *frame, int)
    {
        // The lock keeps the list whole whichever thread delivers the frame.
        QMutexLocker locker(&lock);
        times.append(frame->meta()->time());
    }
};

// Goes through the life of an archive in order: check and open the index directory, add data
// paths, record three seconds, read the configuration and status back, then play the recording.
TEST(LocalArchiveEngine, RecordsIntoItsDataPathsAndPlaysBackAsReaderOne)
{
    Fixture f;
    IfApp *app = f.app.get();
    const QString index = f.folder("index");
    const QString data1 = f.folder("data1");
    const QString data2 = f.folder("data2");

    // A directory without an archive; a path that is no directory.
    auto check = run<QLocalArchiveCheckPath>(app, kStorage, [&](auto &r) { r.path = index; });
    ASSERT_TRUE(f.ok(check));
    EXPECT_FALSE(qCmdResponse<QLocalArchiveCheckPath>(check.get())->exists);
    EXPECT_FALSE(f.ok(run<QLocalArchiveOpen>(
        app, kStorage, [&](auto &r) { r.path = f.root.filePath("missing"); })));

    ASSERT_TRUE(f.ok(run<QLocalArchiveOpen>(app, kStorage, [&](auto &r) { r.path = index; })));
    f.idle();
    // Before a data path nothing can be set up to record somewhere.
    for (const QString &path : {data1, data2}) {
        ASSERT_TRUE(
            f.ok(run<QLocalArchiveAddPath>(app, kStorage, [&](auto &r) { r.path = path; })));
        f.idle();
    }
    // A data path that is already in the list is refused; the list read below still has two
    // entries.
    EXPECT_FALSE(f.ok(run<QLocalArchiveAddPath>(app, kStorage, [&](auto &r) { r.path = data1; })));
    ASSERT_TRUE(f.ok(run<QLocalArchiveSetPathSize>(app, kStorage, [&](auto &r) {
        r.path = data2;
        r.size = 10;
    })));
    f.idle();
    auto config = run<QLocalArchiveGetConfig>(app, kStorage);
    EXPECT_EQ(
        qCmdResponse<QLocalArchiveGetConfig>(config.get())->dataPaths, QStringList({data1, data2}));
    // data1 keeps the size it got when it was added, 1024, and only data2 shows the value set
    // above.
    EXPECT_EQ(qCmdResponse<QLocalArchiveGetConfig>(config.get())->sizes, QList<qint64>({1024, 10}));
    check = run<QLocalArchiveCheckPath>(app, kStorage, [&](auto &r) { r.path = index; });
    // The same directory that had no archive at the beginning of the test has one now.
    EXPECT_TRUE(qCmdResponse<QLocalArchiveCheckPath>(check.get())->exists);

    Camera camera(app, kCamera);
    ASSERT_TRUE(f.ok(run<QLocalArchiveSetChannelConfig>(app, kStorage, [&](auto &r) {
        r.channel = kCamera;
        r.stream = 0;
        r.mode = 0;
        r.name = QStringLiteral("Gate");
    })));
    ASSERT_TRUE(waitFor([&] { return camera.wanted(); }));
    // Taken before the first push, so it is the time of picture 0, and every later time in this
    // test is counted from it.
    const qint64 first = camera.time();
    for (int s = 0; s < 3; ++s)
        camera.pushSecond();
    f.idle();
    // Three seconds of 25 pictures, with none lost before the first key picture, because picture 0
    // is one itself.
    EXPECT_EQ(f.engine->framesWritten(), 75);
    auto channels = run<QLocalArchiveGetChannels>(app, kStorage);
    EXPECT_TRUE(qCmdResponse<QLocalArchiveGetChannels>(channels.get())
                    ->document.contains(QStringLiteral("object=\"%1\"").arg(kCamera)));
    auto got
        = run<QLocalArchiveGetChannelConfig>(app, kStorage, [&](auto &r) { r.channel = kCamera; });
    EXPECT_EQ(qCmdResponse<QLocalArchiveGetChannelConfig>(got.get())->name, QStringLiteral("Gate"));

    QLocalArchiveStatus status = f.status();
    EXPECT_TRUE(status.ready);
    EXPECT_EQ(status.path, index);
    EXPECT_EQ(status.firstRecordTime, first);
    // The payload alone is 150000 bytes; the files also hold what describes the frames, so the
    // size must be greater.
    EXPECT_GT(status.size, 75 * 2000);
    EXPECT_TRUE(status.message.startsWith(QStringLiteral("Archive is running")))
        << qPrintable(status.message);

    // Played back through reader 1: the archive channel and its stream.
    QIfHolder<IfVideoChannel> archived = app->objectManager()->object<IfVideoChannel>(kArchived);
    // The archive channel is served by the engine on its own thread, so the test waits until it
    // appears.
    ASSERT_TRUE(waitFor([&] { return archived && archived->isAttached(); }));
    Seen seen;
    QCoreCallback callbacks;
    callbacks.connect(archived->stream(0)->frameNotify(), &seen, &Seen::onFrame, 0);
    // The test takes the player's part and steps the reader's stream by hand, so no clock decides
    // how many frames come.
    IfMediaStream *stream = app->archive()->reader(1)->secondStream();
    // From inside a group of pictures: its key picture (frame 20) on.
    ASSERT_TRUE(stream->seek(first + 1100));
    // Key pictures lie at 0, 400, 800 and 1200 ms. The last one not after 1100 is 800, which is
    // picture 20.
    EXPECT_EQ(stream->nextFrameTime(), first + 800);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(stream->step());
    QMutexLocker locker(&seen.lock);
    ASSERT_EQ(seen.times.size(), 10);
    EXPECT_EQ(seen.times.first(), first + 800);
    // Ten steps from picture 20 end at picture 29, at 1160 ms: the start plus nine intervals of 40
    // ms.
    EXPECT_EQ(seen.times.last(), first + 800 + 9 * 40);
}

// An archive with one channel recording always into the given paths.
void setUp(Fixture &f, const QStringList &paths, int mode = 0, int preBuffer = 0)
{
    IfApp *app = f.app.get();
    ASSERT_TRUE(
        f.ok(run<QLocalArchiveOpen>(app, kStorage, [&](auto &r) { r.path = f.folder("index"); })));
    f.idle();
    for (const QString &path : paths) {
        ASSERT_TRUE(
            f.ok(run<QLocalArchiveAddPath>(app, kStorage, [&](auto &r) { r.path = path; })));
        f.idle();
    }
    ASSERT_TRUE(f.ok(run<QLocalArchiveSetChannelConfig>(app, kStorage, [&](auto &r) {
        r.channel = kCamera;
        // In these tests mode 0 records all the time, and mode 2 records only on the action while
        // preBuffer holds the seconds kept before it.
        r.mode = mode;
        r.preBuffer = preBuffer;
        r.iFramesOnly = false;
    })));
    f.idle();
}

TEST(LocalArchiveEngine, APathThatVanishesStopsThereWithOneLineAndTheOtherGoesOn)
{
    Fixture f;
    const QString data1 = f.folder("data1");
    const QString data2 = f.folder("data2");
    setUp(f, {data1, data2});
    Camera camera(f.app.get(), kCamera);
    ASSERT_TRUE(waitFor([&] { return camera.wanted(); }));
    camera.pushSecond();
    f.idle();
    // The first segment went to one path; that one vanishes.
    const bool inFirst = !QDir(data1).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    const QString gone = inFirst ? data1 : data2;
    const QString other = inFirst ? data2 : data1;
    // Removed under the running engine, as when a disk is pulled out.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const qint64 before = f.engine->framesWritten();
    for (int s = 0; s < 4; ++s)
        camera.pushSecond();
    f.idle();
    // Recording went on in the other path from the next key picture.
    EXPECT_GE(f.engine->framesWritten() - before, 90);
    EXPECT_FALSE(QDir(other).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    const QLocalArchiveStatus status = f.status();
    EXPECT_TRUE(
        status.message.contains(QStringLiteral("Data path %1: recording stopped").arg(gone)))
        << qPrintable(status.message);
    // The status names only the path that failed.
    EXPECT_FALSE(status.message.contains(other));
    // Stopped before the log is read, so that no more lines can come while they are counted.
    f.engine->stop();
    int lines = 0;
    for (const QString &line : f.fixture.logTexts())
        lines += line.contains(QStringLiteral("Data path %1: recording stopped").arg(gone)) ? 1 : 0;
    // One line in all, although many pictures came after the failure: the path is reported once,
    // not for each frame.
    EXPECT_EQ(lines, 1);
}

TEST(LocalArchiveEngine, APathThatFillsStopsThereWithItsReasonAndTheOtherGoesOn)
{
    Fixture f;
    const QString data1 = f.folder("data1");
    const QString data2 = f.folder("data2");
    setUp(f, {data1, data2});
    Camera camera(f.app.get(), kCamera);
    ASSERT_TRUE(waitFor([&] { return camera.wanted(); }));
    // The first segment goes to the first of two equal paths: onto a device
    // that is always full.
    const QString folder = data1 + "/" + segmentKeyFolder(kCamera);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString full = QStringLiteral("%1/%2.seg").arg(folder).arg(camera.time());
    // Opening /dev/full works, but writing to it fails with "No space left on device", which gives
    // a full disk without filling one.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    for (int s = 0; s < 3; ++s)
        camera.pushSecond();
    f.idle();
    // Every picture went to the other path, from the first key picture on.
    EXPECT_EQ(f.engine->framesWritten(), 75);
    EXPECT_FALSE(QDir(data2).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // The failed segment is removed too. isSymLink is asked as well because exists follows the
    // link and would not see a dangling one.
    EXPECT_FALSE(QFileInfo(full).exists() || QFileInfo(full).isSymLink());
    const QLocalArchiveStatus status = f.status();
    EXPECT_TRUE(status.message.contains(
        QStringLiteral("Data path %1: recording stopped: No space left on device").arg(data1)))
        << qPrintable(status.message);
    EXPECT_TRUE(status.ready);
}

TEST(LocalArchiveEngine, TheArchiveOpensAgainAtTheNextStartWithItsIndexRebuilt)
{
    Fixture f;
    const QString data = f.folder("data");
    setUp(f, {data});
    {
        Camera camera(f.app.get(), kCamera);
        ASSERT_TRUE(waitFor([&] { return camera.wanted(); }));
        for (int s = 0; s < 3; ++s)
            camera.pushSecond();
        f.idle();
    }
    const QLocalArchiveStatus before = f.status();
    // Destroying the engine closes its files, which gives the finished state that the rebuilt
    // index is compared with below.
    f.engine.reset();
    // What a crash leaves: a segment still under its open name.
    const QString folder
        = QDir(data).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot).value(0).absoluteFilePath();
    const QStringList files = QDir(folder).entryList({"*.seg"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    const QString last = folder + "/" + files.last();
    // A finished segment has a second part after a dash in its name. Keeping only the part before
    // the dash gives it the name of a segment that was still being written.
    ASSERT_TRUE(QFile::rename(last, folder + "/" + files.last().section('-', 0, 0) + ".seg"));

    // No path is given here: the engine has to find the archive it had open before by itself.
    f.start({});
    f.idle();
    const QLocalArchiveStatus after = f.status();
    EXPECT_TRUE(after.ready) << qPrintable(f.fixture.logTexts().join("\n"));
    EXPECT_EQ(after.path, f.root.filePath("index"));
    EXPECT_EQ(after.firstRecordTime, before.firstRecordTime);
    // The same size and first time mean that the renamed segment was read in full and neither lost
    // nor counted twice.
    EXPECT_EQ(after.size, before.size);
    // The rebuild also gives the open segment its finished name back, so the list of files matches
    // the one from before.
    EXPECT_EQ(QDir(folder).entryList({"*.seg"}, QDir::Files), files);
    auto got = run<QLocalArchiveGetChannelConfig>(
        f.app.get(), kStorage, [&](auto &r) { r.channel = kCamera; });
    EXPECT_EQ(qCmdResponse<QLocalArchiveGetChannelConfig>(got.get())->channel, kCamera);
}

TEST(LocalArchiveEngine, TheRecordActionRecordsWithItsPrealarmAndPostTime)
{
    Fixture f;
    // Mode 2 with a buffer of two seconds: the camera is consumed all the time, but pictures stay
    // in memory until the action comes.
    setUp(f, {f.folder("data")}, 2, 2);
    Camera camera(f.app.get(), kCamera);
    ASSERT_TRUE(waitFor([&] { return camera.wanted(); }));
    for (int s = 0; s < 3; ++s)
        camera.pushSecond();
    f.idle();
    // Three seconds have arrived and nothing has been written yet.
    EXPECT_EQ(f.engine->framesWritten(), 0);
    auto got = run<QLocalArchiveGetChannelConfig>(
        f.app.get(), kStorage, [&](auto &r) { r.channel = kCamera; });
    const QLocalArchiveChannelConfig buffered
        = *qCmdResponse<QLocalArchiveGetChannelConfig>(got.get());
    // Two seconds from a key picture: 50 to 60 frames of 2000 bytes.
    EXPECT_GE(buffered.frameCount, 50);
    EXPECT_LE(buffered.frameCount, 60);
    EXPECT_EQ(buffered.allocatedBytes, buffered.frameCount * 2000);

    // Starting the action writes the buffer first, then what follows. The wait after it makes sure
    // that the buffer is out before more pictures come.
    f.engine->recordAction(kCamera, true, 0);
    f.idle();
    camera.pushSecond();
    // With a post time of 0 the recording ends here, after the 25 pictures just pushed.
    f.engine->recordAction(kCamera, false, 0);
    f.idle();
    const qint64 recorded = f.engine->framesWritten();
    // Buffer and live pictures join without a gap or a double: with 55 buffered, 80 are written.
    EXPECT_EQ(recorded, buffered.frameCount + 25);
    // Past the post time: no more.
    ASSERT_TRUE(waitFor(
        [&] {
            camera.push();
            f.engine->waitIdle();
            // The count never goes down, so a single picture written after the end would keep this
            // false until the time runs out.
            return f.engine->framesWritten() == recorded;
        },
        5000));
    // Unknown channels and bad configurations are refused.
    EXPECT_FALSE(f.ok(run<QLocalArchiveSetChannelConfig>(
        f.app.get(), kStorage, [&](auto &r) { r.channel = QStringLiteral("no channel"); })));
    EXPECT_FALSE(f.ok(run<QLocalArchiveSetChannelConfig>(f.app.get(), kStorage, [&](auto &r) {
        r.channel = kCamera;
        // The camera has two streams, 0 and 1.
        r.stream = 3;
    })));
    // A well-formed path is refused too when no such channel was configured.
    EXPECT_FALSE(f.ok(run<QLocalArchiveDisableChannel>(f.app.get(), kStorage,
        [&](auto &r) { r.channel = QStringLiteral("video..live..0..x..9"); })));
    EXPECT_TRUE(f.ok(run<QLocalArchiveDisableChannel>(
        f.app.get(), kStorage, [&](auto &r) { r.channel = kCamera; })));
    // Disabling also gives up the subscription, so the camera no longer has a consumer.
    EXPECT_TRUE(waitFor([&] { return !camera.wanted(); }));
}

// Uses the application fixture directly, because it needs the scheduler module and two engines,
// one after the other, in one application.
TEST(LocalArchiveEngine, AnEngineStartedAgainKeepsTheRecordActionOfTheFirst)
{
    // The item factory keeps the action of the first engine and refuses the
    // second's, which the engine then deletes (a leak otherwise); the action
    // stays offered.
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    std::unique_ptr<QApp> app = fixture.make();
    app->initApplication();
    ASSERT_NE(app->schedulerItemFactory(), nullptr);
    // In the second round the factory already holds an action, so this round shows that the
    // refusal does no harm to the list.
    for (int i = 0; i < 2; ++i) {
        QLocalArchiveEngine engine(app.get(), {});
        engine.start();
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("items"));
        document.appendChild(root);
        ASSERT_TRUE(app->schedulerItemFactory()->fillFactoryList(
            root, QStringLiteral("video"), QSchedulerKind::Action));
        // The round is added to the message, since only the second one tests the refusal.
        EXPECT_TRUE(document.toString().contains(QStringLiteral("ArchiveRecord"))) << i;
        engine.stop();
    }
    app->exitApplication();
}

// One second of real H.264 (a key picture first), each an access unit.
std::vector<QByteArray> realPictures(const QString &folder)
{
    const QString file = folder + QStringLiteral("/second.h264");
    QProcess ffmpeg;
    // A key picture every 10 frames matches the flag that Camera sets by its index. Without
    // B-frames the pictures are stored in the order they are shown. Repeated headers let decoding
    // begin at any key picture, and the aud option puts a delimiter before each picture for the
    // split below.
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
            "-frames:v", "25", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "10",
            "-x264-params", "aud=1:repeat-headers=1", "-pix_fmt", "yuv420p", "-f", "h264", file});
    std::vector<QByteArray> pictures;
    // An empty list when ffmpeg is absent, fails or takes over two minutes; the test then stops at
    // its check for 25 pictures.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return pictures;
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    const QByteArray all = in.readAll();
    // The length is given because the text begins with zero bytes, at which a plain C string would
    // end.
    const QByteArray delimiter("\x00\x00\x00\x01\x09", 5);
    for (int at = all.indexOf(delimiter); at >= 0;) {
        // The search goes on behind the delimiter just found, or it would find the same one again.
        // The last picture has no follower, and a length of -1 takes everything that is left.
        const int next = all.indexOf(delimiter, at + 5);
        pictures.push_back(all.mid(at, next < 0 ? -1 : next - at));
        at = next;
    }
    return pictures;
}

TEST(LocalArchiveEngine, ATilePlayingTheArchiveGetsDecodedPictures)
{
    // With the codec plug-in, unlike the other tests, since the pictures have to be decoded here.
    Fixture f({}, true);
    setUp(f, {f.folder("data")});
    const std::vector<QByteArray> pictures = realPictures(f.root.path());
    ASSERT_EQ(pictures.size(), 25u);
    Camera camera(f.app.get(), kCamera);
    ASSERT_TRUE(waitFor([&] { return camera.wanted(); }));
    const qint64 first = camera.time();
    // The first picture pushed has index 0, so the camera's key flags fall on the real key
    // pictures 0, 10 and 20.
    for (const QByteArray &picture : pictures)
        camera.push(picture);
    f.idle();

    QIfHolder<IfVideoChannel> archived = f.app->objectManager()->object<IfVideoChannel>(kArchived);
    ASSERT_TRUE(waitFor([&] { return archived && archived->isAttached(); }));
    // A tile of 160 by 120 on the archive channel.
    ASSERT_TRUE(archived->stream(0)->addFirstConsumer(7, 160, 120));
    IfMediaStream *stream = f.app->archive()->reader(1)->secondStream();
    // The very first time is a key picture, so the decoder starts with one that needs no other.
    ASSERT_TRUE(stream->seek(first));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(stream->step());
    QIfHolder<IfFrame> shown;
    EXPECT_TRUE(waitFor([&] {
        // The holder is emptied before each try, so a frame from an earlier try is neither kept
        // nor taken for a new one.
        shown = QIfHolder<IfFrame>();
        // The coded frames pass through the same stream, so the format tells a decoded picture
        // from them.
        return archived->stream(0)->picture(shown.slot()) && shown
            && shown->meta()->format() == QMediaFormat::Picture;
    }));
    ASSERT_TRUE(shown);
    // Half of the recorded 320 by 240: the picture comes in the size the tile asked for, not in
    // that of the recording.
    EXPECT_EQ(shown->meta()->width(), 160);
    EXPECT_EQ(shown->meta()->height(), 120);
    archived->stream(0)->removeFirstConsumer(7);
}

} // namespace
