// A receipt over live video end to end: the recorder stand-in's POS
// terminal reads a receipt printer's output from a virtual-file port, the
// receipt lines travel with its camera's frames, the console's video-server
// plug-in (through the real server's message proxy) makes them the frames'
// text attachment, and the POS text layer paints them into the tile on a
// real OpenGL display; the terminal's events reach the console's POS channel.

#include "client/plugins/pos/videolayerpos.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"
#include "messages/pos_messages/posmessages.h"
#include "poschannel/poschannel.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/servedrecorder.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QImage>
#include <QMutexLocker>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

const bool g_posReceiptDriver = useSoftwareRenderer();
const QString kTill = QStringLiteral("pelk.till");

using PosReceiptServerTest = TolmarcServerTest;

} // namespace

TEST_F(PosReceiptServerTest, TheTerminalsReceiptIsPaintedOverItsCamerasLiveTile)
{
    TolmarcServer &server = *m_server;
    {
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "tilda", "Tilda-pw-1", true, {kTill}));
        local.shell().connection()->disconnect();
    }
    QTemporaryDir folder;
    QFile receipts(folder.filePath("receipts.txt"));
    ASSERT_TRUE(receipts.open(QIODevice::WriteOnly));
    receipts.write("RECEIPT #77 TEST\nCASHIER 5 Dora\nITEM 1 x Lemonade @ 2.40 = 2.40\n"
                   "TOTAL 2.40\nPAID CASH 2.40 CHANGE 0.00\n");
    receipts.close();
    // The terminal's port and the terminal follow the camera's settings.
    ServedRecorder recorder(QStringLiteral(TOLMARC_RECORDER_PROGRAM), folder.path(), kTill,
        QStringLiteral("[serial.port.0]\nkind=file\nname=Till\nfileName=%1\ninterval=100\n"
                       "[pos.terminal.0]\nserialPort=object.serial.port.0..%2\n"
                       "protocol=Receipt printer\n")
            .arg(receipts.fileName(), kTill));
    ASSERT_NE(recorder.port(), 0) << recorder.output().constData();

    QKivModules modules({qVideoKivModule()});
    KivFixture console({}, [](const QString &applicationPath) {
        ServedRecorder::copyPlugins(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR), applicationPath);
    });
    // As the POS plug-in does: the console reads the POS messages.
    registerPosMessages(console.shell().app()->ioManager());
    ASSERT_TRUE(logInOnCommandPort(console, server, "tilda", "Tilda-pw-1"));
    QString why;
    ASSERT_TRUE(recorder.serveThrough(console, server, "tilda", "Tilda-pw-1", &why))
        << why.toStdString();

    // Magenta text, which the test picture does not hold, on an opaque box.
    VideoLayerPosConfig config(&console.shell());
    config.setMaxLayout(1);
    config.setFontColor(QColor(255, 0, 255));
    config.setTransparency(255);
    QVideoDisplayFactory *factory = console.shell().video();
    factory->addLayerFactory(31, new QVideoLayerPosFactory(&config));
    QTestGridSettings settings {1, 1};
    settings.setView(0, QStringLiteral("video..live..0..%1..0").arg(kTill));
    QVideoTestWidget widget;
    widget.resize(640, 360);
    widget.show();
    ASSERT_TRUE(
        waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    std::unique_ptr<VideoDisplayInterfaceEx> display(factory->createDisplay(
        &console.shell(), &settings, &widget, {{"window", "window.n0"}, {"winnum", 0}}));
    ASSERT_TRUE(display);
    display->resize(widget.size());
    ASSERT_TRUE(display->start());
    QVideoLayerPos *pos = nullptr;
    for (int i = 0; i < display->layerCount(); ++i)
        if (auto *layer = dynamic_cast<QVideoLayerPos *>(display->layer(i)))
            pos = layer;
    ASSERT_NE(pos, nullptr);

    // The receipt's lines as the terminal printed them, painted into the
    // tile's text box.
    QStringList lines;
    ASSERT_TRUE(waitFor(
        [&] {
            QMutexLocker locker(display->mutex());
            lines = pos->lines(0);
            return pos->texture(0) && pos->paintCount(0) >= 1
                && lines.contains(QStringLiteral("TOTAL  2.40"));
        },
        60000))
        << lines.join('|').toStdString() << "\n"
        << recorder.output().right(2000).constData();
    EXPECT_TRUE(lines.startsWith(QStringLiteral("RECEIPT #77 TEST")))
        << lines.join('|').toStdString();
    // A new line repaints the box.
    int paints = 0;
    {
        QMutexLocker locker(display->mutex());
        paints = pos->paintCount(0);
    }
    ASSERT_TRUE(waitFor(
        [&] {
            QMutexLocker locker(display->mutex());
            return pos->paintCount(0) > paints;
        },
        30000));
    QTest::qWait(300);
    keepScreenScreenshot(QStringLiteral("posreceipt_live"));
    // The text's pixels: magenta in the box (by default the tile's right
    // part), none in the same stretch of the left part.
    // From the X server: the display's thread owns the OpenGL context.
    const QImage shot = widget.windowHandle()->screen()->grabWindow(widget.winId()).toImage();
    const QRectF box = config.rect();
    const QRect area(int(box.x() * shot.width()), int(box.y() * shot.height()),
        int(box.width() * shot.width()), int(box.height() * shot.height()));
    auto magenta = [&shot](const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom() && y < shot.height(); ++y)
            for (int x = r.left(); x <= r.right() && x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.red() > 160 && c.blue() > 160 && c.green() < 90;
            }
        return n;
    };
    const int inBox = magenta(area);
    const int outside = magenta(area.translated(-area.left(), 0));
    EXPECT_GT(inBox, 50) << "outside the box " << outside;
    EXPECT_LT(outside, inBox / 10);

    // The terminal's events reach the console's POS channel, which the POS
    // live view lists.
    QIfHolder<IfPosChannel> channel = console.shell().app()->objectManager()->object<IfPosChannel>(
        QStringLiteral("pos..live..0..%1..0").arg(kTill));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QPosEvent &e : channel->events())
                if (e.textOSD == QLatin1String("TOTAL  2.40")
                    && e.cashierName == QLatin1String("Dora"))
                    return true;
            return false;
        },
        30000));
    display.reset();
}
