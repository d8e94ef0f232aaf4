// The "video" view on a camera served in the test: the stream choice with
// and without settings, fewer streams than stored, text and picture frames,
// the info line, the selection frame and the cell mask.

#include "client/shell/inputcontext.h"
#include "client/video/videochannelview.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "media/ifchannels.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace tolmarc::test;

namespace {

// Runs a channel view against a camera whose stream count and frames the test sets itself. Frames
// put on the camera reach the view later, through its running process, so the picture tests show
// the view and then wait for composedPicture() to change, while stream choices, clicks and drags
// are checked right after the call. make() builds the view on demand, and the fixture owns it
// until the destructor takes things down in a fixed order.
const QString kCamera = QStringLiteral("video.rec1..live..0..cam..0");

class ChannelView : public ::testing::Test
{
protected:
    ChannelView()
        : fixture(std::make_unique<KivFixture>())
        , served(std::make_unique<ServedObject>(
              fixture->shell().app(), kCamera, [](IfMsgBase *) {}, false))
    {
        camera = QIfHolder<IfObjectProxy>(served->proxy()).query<IfVideoChannelService>();
        camera->setStreamCount(1);
        served->attach();
    }
    // The order reverses the setup: the view first, then the handle on the camera, then the served
    // object, and last the shell they were built on.
    ~ChannelView() override
    {
        view.reset();
        camera = QIfHolder<IfVideoChannelService>();
        served.reset();
        fixture->deleteShell();
    }

    QKiv &shell() { return fixture->shell(); }
    // Press, one move and release with the modifiers, as the mouse sends them.
    static void drag(QWidget *w, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers)
    {
        QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton,
            Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent move(
            QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton,
            Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(w, &release);
    }

    // The returned pointer stays owned by the fixture, and a second call would destroy the view
    // made before.
    QVideoChannelView *make()
    {
        view = std::make_unique<QVideoChannelView>(
            fixture->services(), kCamera, nullptr, nullptr, QHash<QString, QVariant>(), nullptr);
        view->resize(160, 120);
        return view.get();
    }
    QIfHolder<IfFrame> picture(int width, int height, quint8 luma)
    {
        QIfHolder<IfFrame> frame;
        EXPECT_TRUE(shell().app()->frameAllocator()->allocateVideo(frame.slot(), width, height, 0));
        std::memset(frame->data(), luma, size_t(frame->size()));
        return frame;
    }
    QIfHolder<IfFrame> text(const QString &message)
    {
        QIfHolder<IfFrame> frame;
        EXPECT_TRUE(shell().app()->frameAllocator()->allocateText(frame.slot(), message));
        return frame;
    }

    std::unique_ptr<KivFixture> fixture;
    std::unique_ptr<ServedObject> served;
    QIfHolder<IfVideoChannelService> camera;
    std::unique_ptr<QVideoChannelView> view;
};

TEST_F(ChannelView, StreamChoiceWithoutSettingsAndOnAChannelOfFewerStreams)
{
    QVideoChannelView *v = make();
    // No settings: stream index 2 with the third entry checked.
    EXPECT_EQ(v->stream(), 2);
    ASSERT_EQ(v->streamActions().size(), 3);
    EXPECT_EQ(v->streamActions().at(0)->text(), "Stream 1");
    EXPECT_TRUE(v->streamActions().at(2)->isChecked());
    EXPECT_FALSE(v->streamActions().at(0)->isChecked());

    // Shown on a one-stream channel: its only stream runs, 2 stays stored.
    v->show();
    EXPECT_TRUE(v->process()->isRunning());
    // The running index is the stored one limited to the channel: 2 on a single stream becomes 0.
    // The stored choice survives, so setStream(1) below changes stream() and leaves the process on
    // 0.
    EXPECT_EQ(v->process()->streamIndex(), 0);
    EXPECT_EQ(v->stream(), 2);
    v->setStream(1);
    EXPECT_EQ(v->process()->streamIndex(), 0);
    EXPECT_EQ(v->stream(), 1);
    EXPECT_EQ(v->property("stream").toInt(), 1);
    EXPECT_EQ(v->menuActions().size(), 1);

    // The menu's current entry keeps its check; another moves it.
    v->streamActions().at(0)->trigger();
    EXPECT_EQ(v->stream(), 0);
    EXPECT_TRUE(v->streamActions().at(0)->isChecked());
    // Triggering a checkable action normally toggles it, so a second trigger of the current entry
    // could take its check away.
    v->streamActions().at(0)->trigger();
    EXPECT_TRUE(v->streamActions().at(0)->isChecked());

    v->hide();
    EXPECT_FALSE(v->process()->isRunning());
}

TEST_F(ChannelView, APictureIsShownScaledAndATextFrameGreenOnBlack)
{
    QVideoChannelView *v = make();
    v->setProperty("showInfo", true);
    // Before the first picture the info line knows nothing.
    EXPECT_EQ(v->infoText(), "Stream3: Unknown, 0x0, 0.00 Mbps, 0 fps");
    v->show();
    ASSERT_TRUE(v->process()->isRunning());

    camera->setStatusFrame(0, picture(64, 48, 200).get());
    ASSERT_TRUE(waitFor([v] { return !v->composedPicture().isNull(); }, 5000));
    const QImage shown = v->composedPicture().toImage();
    EXPECT_EQ(shown.size(), QSize(160, 120));
    EXPECT_GT(qGray(shown.pixel(80, 40)), 100);

    camera->setStatusFrame(0, text("Camera not connected").get());
    // The earlier picture may still be composed at this point, so waiting for a non-null picture
    // would pass too early; a black pixel near the corner shows that the text frame has arrived.
    ASSERT_TRUE(
        waitFor([v] { return qGray(v->composedPicture().toImage().pixel(2, 2)) == 0; }, 5000));
    const QImage status = v->composedPicture().toImage();
    bool green = false;
    for (int y = 0; y < status.height() && !green; ++y)
        for (int x = 0; x < status.width() && !green; ++x) {
            const QColor c = status.pixelColor(x, y);
            green = c.green() > 40 && c.red() < 20 && c.blue() < 20;
        }
    EXPECT_TRUE(green);
}

TEST_F(ChannelView, AStatusTextIsReadWithinItsFrameUpToTheFirstZero)
{
    const struct
    {
        QString units;
        // The size counts bytes of two-byte units: 14 covers the six letters of "Camera" and their
        // zero, 6 covers three units and so cuts ABCDEF to ABC, and 1 does not hold a single unit
        // and gives an empty text.
        int sizeBytes;
        QString expected;
    } rows[] = {
        {"Camera", 14, "Camera"},
        {"ABCDEF", 6, "ABC"}, // no zero inside the frame
        {QString("A") + QChar(0) + "C", 6, "A"},
        {"X", 1, ""},
    };
    for (const auto &row : rows) {
        QIfHolder<IfFrame> frame;
        ASSERT_TRUE(
            shell().app()->frameAllocator()->allocate(int(row.units.size() * 2 + 2), frame.slot()));
        // The copy includes the zero that ends utf16(), and the allocation has 2 bytes for it.
        // setSize() then declares less than was written in some rows, so DEF lies in memory right
        // behind the frame's end and must not show up in the result.
        std::memcpy(frame->data(), row.units.utf16(), size_t(row.units.size() + 1) * 2);
        frame->setSize(row.sizeBytes);
        EXPECT_EQ(QVideoChannelViewProcess::frameText(frame.get()), row.expected)
            << qPrintable(row.units);
    }
}

TEST_F(ChannelView, TheCurrentCameraGetsARedFrameAndAControlDragClearsCells)
{
    QVideoChannelView *v = make();
    v->show();
    camera->setStatusFrame(0, picture(64, 48, 16).get());
    ASSERT_TRUE(waitFor([v] { return !v->composedPicture().isNull(); }, 5000));

    // A press makes the channel current: the red frame.
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(shell().current()->videoChannel(), kCamera);
    EXPECT_TRUE(v->isSelected());
    EXPECT_EQ(v->composedPicture().toImage().pixelColor(0, 60), QColor(255, 0, 0));

    // Dragging marks the cells under the rectangle; with Control it clears.
    ASSERT_EQ(v->size(), QSize(160, 120));
    v->setMaskEnabled(true);
    // x 0..25 touches columns 0 to 2 and y 0..20 touches rows 0 to 2, so 3 * 3 = 9 cells. The mask
    // has one byte per cell, row after row, 16 to a row.
    drag(v, QPoint(0, 0), QPoint(25, 20), Qt::NoModifier);
    QByteArray mask = v->mask();
    ASSERT_EQ(mask.size(), 256);
    EXPECT_EQ(mask.count(char(1)), 9); // cells (0..2, 0..2)
    EXPECT_EQ(mask.at(2 * 16 + 2), 1);

    // x 0..10 touches columns 0 and 1 of row 0, so 9 - 2 = 7 remain.
    drag(v, QPoint(0, 0), QPoint(10, 0), Qt::ControlModifier);
    EXPECT_EQ(v->mask().count(char(1)), 7);
    // Control and another modifier marks again.
    drag(v, QPoint(0, 0), QPoint(0, 0), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(v->mask().count(char(1)), 8);
    // Dragged from the bottom right to the top left, the rectangle still covers the whole grid.
    drag(v, QPoint(159, 119), QPoint(0, 0), Qt::ControlModifier);
    // Clearing the last marked cell leaves an empty mask.
    EXPECT_TRUE(v->mask().isEmpty());

    // 256 zero bytes mean no marked cell and read back as the empty mask, so "nothing marked" has
    // one form.
    v->setProperty("mask", QByteArray(256, 0));
    EXPECT_TRUE(v->mask().isEmpty());
}

} // namespace
