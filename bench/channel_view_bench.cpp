// The "video" view's pictures: 1080p pictures (a moving 4:2:0 test pattern,
// as a decoder hands them out) set on a camera's stream 30 times a second
// from a thread of their own; the view's pipeline converts each to RGB on
// that thread and the GUI thread makes the widget's pixmap (1280 x 720).
// Measured: the GUI thread's time per shown picture and the pictures
// dropped; against a bare QFrameConverter::toRgb24, QImage::scaled and
// QPixmap::fromImage of the same pictures on one thread, in the same run.

#include "client/video/videochannelview.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "media/frameconverter.h"
#include "media/ifchannels.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace tolmarc::test;

namespace {

constexpr int kFrames = 150; // five seconds at 30 a second
constexpr int kPattern = 8;
const QSize kPicture(1920, 1080);
const QSize kWidget(1280, 720);

// Times the view's picture events on the GUI thread.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::Type(QVideoChannelViewProcess::kEventType))
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const bool done = QApplication::notify(receiver, event);
        busyNs += clock.nsecsElapsed();
        ++events;
        return done;
    }
    qint64 busyNs = 0;
    int events = 0;
};

QIfHolder<IfFrame> pattern(IfApp *app, int phase)
{
    QIfHolder<IfFrame> frame;
    app->frameAllocator()->allocateVideo(frame.slot(), kPicture.width(), kPicture.height(), 0);
    IfFrameRaw *raw = frame->raw();
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? kPicture.width() / 2 : kPicture.width();
        const int h = plane ? kPicture.height() / 2 : kPicture.height();
        quint8 *base = frame->data() + raw->offset(plane);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                base[y * raw->stride(plane) + x] = quint8((x + y + phase * 16) * (plane + 1));
    }
    return frame;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication application(argc, argv);
    KivFixture fixture;
    IfApp *app = fixture.shell().app();
    const QString path = QStringLiteral("video.bench..live..0..cam..0");
    ServedObject served(
        app, path, [](IfMsgBase *) {}, false);
    QIfHolder<IfVideoChannelService> camera
        = QIfHolder<IfObjectProxy>(served.proxy()).query<IfVideoChannelService>();
    camera->setStreamCount(1);
    served.attach();

    std::vector<QIfHolder<IfFrame>> pictures;
    for (int i = 0; i < kPattern; ++i)
        pictures.push_back(pattern(app, i));

    QVideoChannelView view(fixture.services(), path, nullptr, nullptr, {}, nullptr);
    view.resize(kWidget);
    view.show();
    QCoreApplication::processEvents();
    application.busyNs = 0;
    application.events = 0;

    // The camera's feeder: one picture every 33 ms.
    std::atomic<bool> done {false};
    QElapsedTimer run;
    run.start();
    std::thread feeder([&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            camera->setStatusFrame(0, pictures[i % kPattern].get());
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    feeder.join();
    QCoreApplication::processEvents();
    const double seconds = run.nsecsElapsed() / 1e9;
    const int shown = application.events;
    const double viewMs = shown ? application.busyNs / 1e6 / shown : 0;

    // The bare path on one thread: conversion, scaling, pixmap.
    QFrameConverter converter;
    QImage image(kPicture, QImage::Format_RGB888);
    QElapsedTimer bare;
    bare.start();
    for (int i = 0; i < kFrames; ++i) {
        converter.toRgb24(pictures[i % kPattern].get(), image.bits(), int(image.bytesPerLine()));
        const QPixmap pixmap = QPixmap::fromImage(
            image.scaled(kWidget, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        Q_UNUSED(pixmap);
    }
    const double bareMs = bare.nsecsElapsed() / 1e6 / kFrames;

    std::printf("channel_view_bench: %d pictures of %dx%d at 30 a second in %.2f s, "
                "widget %dx%d\n",
        kFrames, kPicture.width(), kPicture.height(), seconds, kWidget.width(), kWidget.height());
    std::printf("  view: GUI thread %.3f ms per shown picture, %d shown, %d dropped\n", viewMs,
        shown, kFrames - shown);
    std::printf("  bare toRgb24 + scaled + fromImage: %.3f ms per picture\n", bareMs);
    std::printf("  ratio %.2f (aim >= 0.8)\n", viewMs > 0 ? bareMs / viewMs : 0.0);
    return 0;
}
