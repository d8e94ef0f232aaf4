// Recording 16 channels into the console's local archive: the CPU the engine
// costs, against a bare copy of the same frames to 16 files.
//
// A minute of 16 cameras at 25 pictures a second, 10 KB each (about 2 Mbit/s
// a camera), is pushed through the channel proxies as fast as they take it,
// three times over: to channels the engine records (ours), to channels with
// a consumer that takes nothing (what the pushing itself costs, subtracted),
// and as a bare fwrite and fflush of every picture to one file per camera
// (the reference). Printed: the engine's CPU as a share of one core at real
// time (aim < 2 %), and its ratio to the bare copy.

#include "localarchive/localarchiveengine.h"

#include "messages/localarchive_messages/localarchivemessages.h"

#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "framework/frameworkappmodule.h"
#include "media/ifchannels.h"
#include "media/mediaappmodule.h"
#include "media/videostream.h"

#include "core/app.h"
#include "core/corecallback.h"
#include "core/ifapplog.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "tests/support/appfixture.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 16;
constexpr int kSeconds = 60;
constexpr int kRate = 25;
constexpr int kPictureBytes = 10000;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Camera final : public IfObjectProxyObserver
{
public:
    Camera(IfApp *app, const QString &path)
    {
        m_proxy = app->objectManager()->object<IfObjectProxy>(path);
        m_service = QIfHolder<IfVideoChannelService>::adopt(
            qIfCast<IfVideoChannelService>(m_proxy.get()));
        m_service->setStreamCount(1);
        m_service->attach(this);
    }
    ~Camera() override { m_service->detach(); }
    void takeCommand(IfMsgBase *command) override { command->setResult(false); }
    bool attach(IfObjectProxyService *service) override { return service->attach(this); }
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override { return m_service->detach(); }
    IfVideoChannelService *service() { return m_service.get(); }

private:
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfVideoChannelService> m_service;
};

template <class Cmd>
bool run(
    IfApp *app, const QString &object, const std::function<void(typename Cmd::Request &)> &fill)
{
    QIfHolder<IfMsgBase> made;
    if (!app->ioManager()->createById(Cmd::InterfaceType::kId, made.slot()))
        return false;
    auto *command = static_cast<IfCmd *>(made.get());
    fill(*qCmdRequest<Cmd>(command));
    app->objectManager()->object<IfObjectProxy>(object)->request(command);
    return waitForCmd(command, app->log(), 5000);
}

// The engine's status as the status object answers it.
bool busy(IfApp *app)
{
    QIfHolder<IfMsgBase> made;
    if (!app->ioManager()->createById(QLocalArchiveGetStatus::InterfaceType::kId, made.slot()))
        return true;
    auto *command = static_cast<IfCmd *>(made.get());
    app->objectManager()
        ->object<IfObjectProxy>(QStringLiteral("object.archive.local.status..kiv"))
        ->request(command);
    return !waitForCmd(command, app->log(), 5000)
        || qCmdResponse<QLocalArchiveGetStatus>(command)->busy;
}

QString channelPath(int n)
{
    return QStringLiteral("video..live..0..pelk.bench..%1").arg(n);
}

// Pushes the minute of pictures of every camera, camera by camera in turn;
// after each second of them, settle (the engine's writer drains its queue,
// as it would between the seconds of real time).
void pushAll(IfApp *app, std::vector<std::unique_ptr<Camera>> &cameras, qint64 start,
    const std::function<void()> &settle = {})
{
    for (int i = 0; i < kSeconds * kRate; ++i) {
        if (i > 0 && i % kRate == 0 && settle)
            settle();
        for (auto &camera : cameras) {
            QIfHolder<IfFrame> frame;
            app->frameAllocator()->allocate(kPictureBytes, frame.slot());
            std::memset(frame->data(), i & 0xff, kPictureBytes);
            frame->setSize(kPictureBytes);
            frame->meta()->setFormat(5);
            frame->meta()->setKey(i % kRate == 0);
            frame->meta()->setTime(start + qint64(i) * 1000 / kRate);
            frame->meta()->setWidth(1280);
            frame->meta()->setHeight(720);
            camera->service()->pushFrame(0, frame.get());
        }
    }
}

// A consumer that takes the frames and does nothing with them.
struct Idle
{
    void onFrame(IfFrame *, int) { }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir root;
    tolmarc::test::AppFixture fixture({qFrameworkAppModule(), qMediaAppModule()});
    std::unique_ptr<QApp> app = fixture.make();
    app->initApplication();
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 7200000;

    std::vector<std::unique_ptr<Camera>> cameras;
    for (int n = 0; n < kChannels; ++n)
        cameras.push_back(std::make_unique<Camera>(app.get(), channelPath(n)));

    // The bare consumers: what pushing costs without the engine.
    double idle = 0;
    {
        Idle sink;
        QCoreCallback callbacks;
        std::vector<QIfHolder<IfVideoChannel>> channels;
        for (int n = 0; n < kChannels; ++n) {
            channels.push_back(app->objectManager()->object<IfVideoChannel>(channelPath(n)));
            callbacks.connect(channels.back()->stream(0)->frameNotify(), &sink, &Idle::onFrame, n);
            channels.back()->stream(0)->addSecondConsumer(1, 0, 0);
        }
        const double before = cpuSeconds();
        pushAll(app.get(), cameras, start);
        idle = cpuSeconds() - before;
        for (auto &channel : channels)
            channel->stream(0)->removeSecondConsumer(1);
    }

    // Ours: the engine records every channel into two data paths.
    double ours = 0;
    qint64 written = 0, dropped = 0;
    {
        QLocalArchiveEngine::Options options;
        QLocalArchiveEngine engine(app.get(), options);
        engine.start();
        const QString storage = QStringLiteral("object.archive.local.storage..kiv");
        QDir().mkpath(root.filePath("index"));
        run<QLocalArchiveOpen>(
            app.get(), storage, [&](auto &r) { r.path = root.filePath("index"); });
        tolmarc::test::waitFor([&] { return !busy(app.get()); });
        for (const char *name : {"data1", "data2"}) {
            QDir().mkpath(root.filePath(name));
            run<QLocalArchiveAddPath>(
                app.get(), storage, [&](auto &r) { r.path = root.filePath(name); });
            tolmarc::test::waitFor([&] { return !busy(app.get()); });
            run<QLocalArchiveSetPathSize>(app.get(), storage, [&](auto &r) {
                r.path = root.filePath(name);
                r.size = 4096;
            });
            tolmarc::test::waitFor([&] { return !busy(app.get()); });
        }
        for (int n = 0; n < kChannels; ++n)
            run<QLocalArchiveSetChannelConfig>(app.get(), storage, [&](auto &r) {
                r.channel = channelPath(n);
                r.mode = 0;
            });
        tolmarc::test::waitFor([&] {
            engine.waitIdle();
            for (int n = 0; n < kChannels; ++n)
                if (!cameras[size_t(n)]->service()->hasSecondConsumers(0))
                    return false;
            return true;
        });
        const double before = cpuSeconds();
        pushAll(app.get(), cameras, start + qint64(kSeconds) * 1000, [&] { engine.waitIdle(); });
        engine.waitIdle();
        ours = cpuSeconds() - before - idle;
        written = engine.framesWritten();
        dropped = engine.framesDropped();
        engine.stop();
    }

    // The reference: the same pictures written bare, one file per camera.
    double bare = 0;
    {
        std::vector<FILE *> files;
        for (int n = 0; n < kChannels; ++n)
            files.push_back(std::fopen(
                QFile::encodeName(root.filePath(QStringLiteral("bare%1").arg(n))).constData(),
                "wb"));
        const QByteArray picture(kPictureBytes, 'x');
        const double before = cpuSeconds();
        for (int i = 0; i < kSeconds * kRate; ++i)
            for (FILE *file : files) {
                std::fwrite(picture.constData(), 1, size_t(picture.size()), file);
                std::fflush(file);
            }
        bare = cpuSeconds() - before;
        for (FILE *file : files)
            std::fclose(file);
    }

    const double share = ours / kSeconds * 100.0;
    std::printf("local archive, %d channels x %d s at %d pictures/s of %d bytes: %lld written, "
                "%lld dropped\n",
        kChannels, kSeconds, kRate, kPictureBytes, static_cast<long long>(written),
        static_cast<long long>(dropped));
    std::printf("engine CPU %.3f s (pushing alone %.3f s, subtracted), bare copy %.3f s\n", ours,
        idle, bare);
    std::printf("engine: %.2f %% of one core at real time (aim < 2 %%); ratio to the bare copy "
                "%.2f (ours / bare)\n",
        share, bare > 0 ? ours / bare : 0.0);
    app->exitApplication();
    return written == qint64(kChannels) * kSeconds * kRate && share < 2.0 ? 0 : 1;
}
