// The channel editor layer on a display stand-in without OpenGL, with
// camera proxies of a started console core: drops of cameras, swaps of
// views, the preview's stream and the drag started from a view.
// Drags are synthesised events through handleEvent.

#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/tests/support.h"
#include "client/video/videolayerchanneleditor.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "media/ifchannels.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// Drives a channel editor layer with hand-made drag and mouse events and checks what ends up in
// the grid settings, the preview getters and the captured drag. The fixture describes the same
// four views twice, as rectangles in the display and as names in the settings, and the two agree
// at the start of a test. Events go straight into handleEvent, whose return value tells whether
// the layer took them. Time comes from display.clock, which the tests move by hand, so fades are
// checked without waiting.
const QString kOne = QStringLiteral("video.rec1..live..0..cam..1");
const QString kTwo = QStringLiteral("video.rec1..live..0..cam..2");
const QString kThree = QStringLiteral("video.rec1..live..0..cam..3");

// Four 400 x 300 views: cameras of one, two and three streams, and an empty view.
class ChannelEditor : public ::testing::Test
{
protected:
    ChannelEditor()
        : one(fixture.shell().app(), kOne, 1)
        , two(fixture.shell().app(), kTwo, 2)
        , three(fixture.shell().app(), kThree, 3)
        , display(&settings)
    {
        const QServedCamera *cameras[] = {&one, &two, &three, nullptr};
        const QString names[] = {kOne, kTwo, kThree, QString()};
        for (int i = 0; i < 4; ++i) {
            QFakeDisplay::View view;
            view.rect = QRect((i % 2) * 401, (i / 2) * 301, 400, 300);
            view.name = names[i];
            view.channel = cameras[i] ? cameras[i]->channel() : nullptr;
            display.views.append(view);
            settings.setView(i, names[i]);
            settings.setStream(i, 0);
        }
        layer = std::make_unique<QVideoLayerChannelEditor>(fixture.services(), &widget, &display);
        layer->start(nullptr);
        display.admin = true;
    }
    // The responder is reset here because one test installs a lambda that refers to its own local
    // variables, which are gone by the time this destructor runs.
    ~ChannelEditor() override
    {
        QPopupRunner::setDragResponder({});
        layer->stop();
    }

    QPoint centre(int view) const { return display.views[view].rect.center(); }

    bool enter(QMimeData *mime, QPoint at)
    {
        QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
        return layer->handleEvent(&event);
    }
    bool drop(QMimeData *mime, QPoint at)
    {
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
        return layer->handleEvent(&event);
    }
    bool mouse(QEvent::Type type, QPoint at)
    {
        QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
            Qt::NoModifier);
        return layer->handleEvent(&event);
    }

    // Declaration order matters: the cameras need the shell's app and the display takes a pointer
    // to the settings, so those come earlier, and the layer, declared last, is destroyed first.
    KivFixture fixture;
    QServedCamera one;
    QServedCamera two;
    QServedCamera three;
    QTestGridSettings settings {2, 2};
    QWidget widget;
    QFakeDisplay display;
    std::unique_ptr<QVideoLayerChannelEditor> layer;
};

TEST_F(ChannelEditor, OnlyCameraPathsInAdministratorModeAreTaken)
{
    QMimeData camera;
    camera.setText(kThree);
    QMimeData action;
    action.setText(QStringLiteral("NextLayout"));
    EXPECT_FALSE(enter(&action, centre(3)));
    EXPECT_FALSE(drop(&action, centre(3)));
    EXPECT_FALSE(enter(&camera, QPoint(2000, 2000))) << "no view there";
    // The flag is cleared after start(), so the layer has to look at it when the event arrives.
    display.admin = false;
    EXPECT_FALSE(enter(&camera, centre(3)));
    EXPECT_FALSE(drop(&camera, centre(3)));
    EXPECT_EQ(settings.view(3), QString());
}

TEST_F(ChannelEditor, DroppedCamerasGetTheirLastStream)
{
    struct Row
    {
        QString path;
        int preview;
        int assigned;
    };
    // The last stream has index count - 1, limited to 2: one stream gives 0, two give 1, three
    // give 2, and the check after the loop expects 2 for four as well. The rows share view 3, so
    // from the second row on the drop replaces the camera of the row before.
    const Row rows[] = {{kOne, 0, 0}, {kTwo, 1, 1}, {kThree, 2, 2}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        QMimeData mime;
        mime.setText(row.path);
        ASSERT_TRUE(enter(&mime, centre(3)));
        layer->render();
        EXPECT_EQ(layer->previewedPath(), row.path);
        EXPECT_EQ(layer->previewedStream(), row.preview);
        EXPECT_EQ(layer->previewRect(), QRectF(display.views[3].rect));
        EXPECT_TRUE(drop(&mime, centre(3)));
        EXPECT_EQ(settings.view(3), row.path);
        EXPECT_EQ(settings.stream(3), row.assigned);
        EXPECT_TRUE(layer->previewRect().isNull());
        layer->render();
        EXPECT_TRUE(layer->previewedPath().isEmpty());
    }
    EXPECT_EQ(QVideoLayerChannelEditor::previewStream(4), 2);
}

TEST_F(ChannelEditor, ViewsSwapWithinALayoutAndCopyToAnother)
{
    settings.setStream(0, 0);
    settings.setStream(2, 2);
    QMimeData same;
    same.setText(kOne);
    // The area is the index of the view the drag came from and the layout is the id of its grid.
    // With this layout's own id, dropping view 0 on view 2 exchanges names and streams: (kOne, 0)
    // and (kThree, 2) change places.
    same.setData("application/x-area", "0");
    same.setData("application/x-layout", settings.id().toLatin1());
    ASSERT_TRUE(enter(&same, centre(2)));
    EXPECT_TRUE(drop(&same, centre(2)));
    EXPECT_EQ(settings.view(0), kThree);
    EXPECT_EQ(settings.view(2), kOne);
    EXPECT_EQ(settings.stream(0), 2);
    EXPECT_EQ(settings.stream(2), 0);

    QMimeData other;
    other.setText(kThree);
    other.setData("application/x-area", "2");
    // With a foreign layout id the drop copies: view 1 takes kThree with stream 2, the last of
    // three, and view 0, which got kThree in the swap above, keeps it.
    other.setData("application/x-layout", "layout.elsewhere");
    EXPECT_TRUE(drop(&other, centre(1)));
    EXPECT_EQ(settings.view(1), kThree);
    EXPECT_EQ(settings.stream(1), 2);
    EXPECT_EQ(settings.view(0), kThree) << "the source stays";
}

TEST_F(ChannelEditor, LeavingRemovesThePreviewAtOnceAndFadesTheVeil)
{
    QMimeData mime;
    mime.setText(kTwo);
    ASSERT_TRUE(enter(&mime, centre(0)));
    // The veil is at its full 0.3 after 10 clock units. On leaving it falls evenly over 10 units,
    // so 5 units later it is 0.3 * (1 - 5 / 10) = 0.15 and after 10 it is exactly zero.
    display.clock += 10;
    EXPECT_NEAR(layer->veil(), 0.3, 1e-9);
    QDragMoveEvent move(centre(1), Qt::CopyAction, &mime, Qt::LeftButton, {});
    EXPECT_TRUE(layer->handleEvent(&move));
    display.clock += 3;
    EXPECT_EQ(layer->previewRect(), QRectF(display.views[1].rect));
    QDragLeaveEvent leave;
    EXPECT_FALSE(layer->handleEvent(&leave));
    EXPECT_TRUE(layer->previewRect().isNull());
    display.clock += 5;
    EXPECT_NEAR(layer->veil(), 0.15, 1e-9);
    display.clock += 5;
    EXPECT_EQ(layer->veil(), 0.0);
}

TEST_F(ChannelEditor, ViewsWithACameraStartDragsAfterTheDragDistance)
{
    QStringList formats;
    QString text;
    QByteArray area;
    int drags = 0;
    // The responder copies what the checks need, as the drag object may not outlive the call.
    // IgnoreAction reports that no target accepted the drop.
    QPopupRunner::setDragResponder([&](QDrag *drag) {
        ++drags;
        text = drag->mimeData()->text();
        area = drag->mimeData()->data("application/x-area");
        formats = drag->mimeData()->formats();
        return Qt::IgnoreAction;
    });
    // No camera: nothing pending, the release is not taken.
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, centre(3)));
    EXPECT_FALSE(widget.testAttribute(Qt::WA_SetCursor));
    EXPECT_FALSE(mouse(QEvent::MouseButtonRelease, centre(3)));
    // A press and release in place: the release is taken, no drag.
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, centre(2)));
    // The press returns false although it is remembered: its traces are the cursor and the
    // release, which is then taken.
    EXPECT_EQ(widget.cursor().shape(), Qt::SizeAllCursor);
    EXPECT_FALSE(mouse(QEvent::MouseMove, centre(2) + QPoint(1, 0)));
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, centre(2)));
    EXPECT_EQ(drags, 0);
    // Beyond the distance: a drag of the view.
    mouse(QEvent::MouseButtonPress, centre(2));
    // One pixel more than Qt's drag distance, whatever that is set to; the single pixel moved
    // above stayed below it.
    mouse(QEvent::MouseMove, centre(2) + QPoint(QApplication::startDragDistance() + 1, 0));
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(text, kThree);
    EXPECT_EQ(area, QByteArray("2"));
    EXPECT_TRUE(formats.contains("application/x-layout"));
}

} // namespace
