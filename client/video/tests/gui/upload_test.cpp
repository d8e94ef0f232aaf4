// Pure parts of the camera pictures, without OpenGL: the frame upload
// utility against stand-in textures, the stream entries, the fisheye maths
// (circle, PTZ angles and matrix, seam pans), the camera layer's texture
// sizes and the background layer's status text and band geometry.

#include "client/shell/videorendererinterface.h"
#include "client/video/setstreamaction.h"
#include "client/video/tests/pictures.h"
#include "client/video/videofisheyetexture.h"
#include "client/video/videolayerbackground.h"
#include "client/video/videolayercamera.h"
#include "client/video/videoutils.h"
#include "core/ifframe.h"
#include "media/mediaframeallocator.h"
#include "tests/support/client/video/gridsettings.h"

#include <QImage>
#include <QVector4D>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using tolmarc::test::QTestGridSettings;
using tolmarc::test::solidPicture;

namespace {

// A texture that draws nothing, of a storage size; what it is given, its
// kind remembers.
template <class Interface> class FakeTexture : public Interface
{
public:
    // The storage size is fixed here and limits what an upload may deliver. It is kept apart from
    // the size of the picture last taken.
    explicit FakeTexture(const QSize &size)
        : m_textureSize(size)
    { }
    bool draw(const QPointF &, double) override { return true; }
    bool draw(const QPoint &, double) override { return true; }
    bool draw(const QRectF &, double) override { return true; }
    bool draw(const QRect &, double) override { return true; }
    bool draw(const QPoint &, const QSize &, double) override { return true; }
    QSize textureSize() override { return m_textureSize; }
    QSize size() override { return m_size; }

protected:
    // Set by the derived classes on each upload, and invalid until the first one.
    QSize m_size;

private:
    QSize m_textureSize;
};

class FakeRgbTexture : public FakeTexture<VideoRendererTextureRGBInterface>
{
public:
    using FakeTexture::FakeTexture;
    // Refuses, so an RGB upload can succeed only by handing over raw bytes through setData().
    bool setImage(const QImage &) override { return false; }
    bool setData(const uchar *data, int bytesPerLine, const QSize &size) override
    {
        m_size = size;
        // A QImage built on foreign memory does not own it. The deep copy keeps the pixels valid
        // when the uploader writes its next picture into the same buffer.
        image = QImage(data, size.width(), size.height(), bytesPerLine, QImage::Format_RGBA8888)
                    .copy();
        return true;
    }
    QImage image;
};

class FakeYuvTexture : public FakeTexture<VideoRendererTextureYUVInterface>
{
public:
    using FakeTexture::FakeTexture;
    bool setFrame(IfFrame *frame) override
    {
        m_size = QSize(frame->meta()->width(), frame->meta()->height());
        // Kept without a reference of its own, so it serves only for comparing addresses and must
        // not be followed after the upload.
        last = frame;
        return true;
    }
    // The picture last given, to tell one scaled picture from two.
    const IfFrame *last = nullptr;
};

// Takes over the one reference it is given and releases it at the end of the scope, also when an
// ASSERT leaves the test early. Null is allowed.
struct Frame
{
    explicit Frame(IfFrame *frame)
        : frame(frame)
    { }
    ~Frame()
    {
        if (frame)
            frame->release();
    }
    IfFrame *frame;
};

} // namespace

TEST(VideoUtils, FittedSizesAreEvenAtLeastTwoAndNeverLargerThanTheTexture)
{
    const struct
    {
        QSize frame;
        // In ten-thousandths of the frame, so 5000 of a 640-pixel width is 320 pixels.
        QRect region;
        QSize texture;
        QSize expected;
    } rows[] = {
        {{1920, 1080}, {0, 0, 10000, 10000}, {300, 300}, {300, 300}},
        {{1920, 1080}, {0, 0, 10000, 10000}, {1920, 1080}, {1920, 1080}},
        {{1921, 1081}, {0, 0, 10000, 10000}, {1921, 1081}, {1920, 1080}},
        {{640, 480}, {0, 0, 5000, 5000}, {640, 480}, {320, 240}},
        {{640, 480}, {0, 0, 10, 10}, {640, 480}, {2, 2}}, // narrower than two pixels
        {{640, 480}, {0, 0, 10000, 10000}, {301, 199}, {300, 198}},
        {{320, 240}, {0, 0, 10000, 10000}, {640, 480}, {320, 240}}, // no enlargement
    };
    // Each side is worked out alone: the region's share of the frame, cut to the texture, made
    // even downwards, at least 2. The aspect ratio is not kept, so 1920 x 1080 fills 300 x 300. A
    // region of 10 in a width of 640 is 0.64 pixels and ends at 2.
    for (const auto &row : rows)
        EXPECT_EQ(QVideoUtils::fittedSize(row.frame, row.region, row.texture), row.expected)
            << row.frame.width() << "x" << row.frame.height() << " " << row.texture.width();
}

TEST(VideoUtils, UploadsScaleTheRegionAndRefuseOtherFormats)
{
    // Declared before the utility that points to it, and so destroyed after it.
    QMediaFrameAllocator allocator;
    QVideoUtils utils(&allocator);
    FakeRgbTexture rgb(QSize(300, 300));
    FakeYuvTexture yuv(QSize(300, 300));

    // Grey: Y 128 with neutral chroma is the same value on all channels.
    Frame picture(solidPicture(1920, 1080, 128, 128, 128));
    ASSERT_TRUE(utils.uploadRgb(picture.frame, QVideoUtils::wholePicture(), &rgb));
    EXPECT_EQ(rgb.size(), QSize(300, 300));
    const QColor centre = rgb.image.pixelColor(150, 150);
    // Two steps of tolerance leave room for rounding in the conversion from YUV to RGB.
    EXPECT_NEAR(centre.red(), centre.green(), 2);
    EXPECT_NEAR(centre.green(), centre.blue(), 2);
    EXPECT_EQ(centre.alpha(), 255);
    // A tenth of 1920 x 1080 is 192 x 108. That is below the 300 x 300 storage, and it is not
    // enlarged to fill it.
    ASSERT_TRUE(utils.uploadYuv(picture.frame, QRect(0, 0, 1000, 1000), &yuv));
    EXPECT_EQ(yuv.size(), QSize(192, 108));

    // A second picture of the same size reuses the buffer.
    Frame again(solidPicture(1920, 1080, 200, 128, 128));
    ASSERT_TRUE(utils.uploadRgb(again.frame, QVideoUtils::wholePicture(), &rgb));
    // The brighter luma has to arrive in the texture, which shows that the reused buffer was
    // filled again. The earlier colour is a copy of its own and does not change with it.
    EXPECT_GT(rgb.image.pixelColor(150, 150).red(), centre.red());

    IfFrame *text = nullptr;
    ASSERT_TRUE(allocator.allocateText(&text, QStringLiteral("No signal")));
    // From here on the wrapper owns the reference; the raw pointer remains usable for the calls
    // below.
    Frame textFrame(text);
    EXPECT_FALSE(utils.uploadRgb(text, QVideoUtils::wholePicture(), &rgb));
    EXPECT_FALSE(utils.uploadYuv(text, QVideoUtils::wholePicture(), &yuv));
    EXPECT_FALSE(utils.uploadRgb(nullptr, QVideoUtils::wholePicture(), &rgb));
    // An empty region stands for the whole picture.
    EXPECT_EQ(QVideoUtils::validRegion(QRect()), QVideoUtils::wholePicture());
}

TEST(VideoUtils, TwoTexturesOfOneSizeTakeOneScaledPicture)
{
    QMediaFrameAllocator allocator;
    QVideoUtils utils(&allocator);
    Frame picture(solidPicture(1920, 1080, 128, 128, 128));

    FakeYuvTexture ptz(QSize(300, 300));
    FakeYuvTexture panorama(QSize(300, 300));
    bool secondTook = false;
    ASSERT_TRUE(
        utils.uploadYuv(picture.frame, QVideoUtils::wholePicture(), &ptz, &panorama, &secondTook));
    EXPECT_TRUE(secondTook);
    EXPECT_EQ(ptz.size(), QSize(300, 300));
    EXPECT_EQ(panorama.size(), QSize(300, 300));
    // A different address from the source shows that a scaled picture was made, and the same
    // address in both textures shows that it was made once.
    EXPECT_NE(ptz.last, picture.frame);
    EXPECT_EQ(ptz.last, panorama.last);

    // Of other sizes, each is scaled for itself.
    FakeYuvTexture small(QSize(100, 100));
    ASSERT_TRUE(
        utils.uploadYuv(picture.frame, QVideoUtils::wholePicture(), &ptz, &small, &secondTook));
    EXPECT_TRUE(secondTook);
    EXPECT_EQ(small.size(), QSize(100, 100));
    EXPECT_EQ(ptz.size(), QSize(300, 300));

    // Without a second texture it is the one-texture upload.
    ASSERT_TRUE(
        utils.uploadYuv(picture.frame, QVideoUtils::wholePicture(), &ptz, nullptr, &secondTook));
    // The flag was still true from the call before, so this also checks that it is written when
    // there is no second texture.
    EXPECT_FALSE(secondTook);
}

TEST(SetStreamAction, NamesTheStreamsAndStoresTheChoice)
{
    const struct
    {
        int stream;
        const char *text;
    } rows[] = {{0, "Stream 1 - highest quality"}, {1, "Stream 2 - medium quality"},
        {2, "Stream 3 - low bandwidth"}, {3, "Stream 4"}, {7, "Stream 8"}};
    // Stream numbers count from 0 but are shown from 1. Only the first three have a description; 7
    // gives plain "Stream 8".
    for (const auto &row : rows)
        EXPECT_EQ(QSetStreamAction::streamText(row.stream), QLatin1String(row.text));

    QTestGridSettings settings(2, 1);
    // View 1 starts on stream 2, so of the two actions below only the one for stream 2 may be
    // checked.
    settings.setStream(1, 2);
    QSetStreamAction first(&settings, 1, 0);
    QSetStreamAction current(&settings, 1, 2);
    EXPECT_TRUE(first.isCheckable());
    EXPECT_FALSE(first.isChecked());
    EXPECT_TRUE(current.isChecked()); // the view's current stream
    // Triggering a checkable action toggles it as well: the first call checks it and stores stream
    // 0, the second unchecks it and must leave stream 0 in place.
    first.trigger();
    EXPECT_EQ(settings.stream(1), 0);
    // Unchecking runs it too; the settings keep a stream equal to the current one.
    first.trigger();
    EXPECT_EQ(settings.stream(1), 0);
    // The other view's stream is not touched.
    EXPECT_EQ(settings.stream(0), 0);
}

TEST(FisheyeMath, TheCircleIsTheLargestEllipseAroundTheCentreShrunkByItsMargins)
{
    const struct
    {
        QSize picture;
        QPointF centre;
        double marginX, marginY;
        QRectF expected;
    } rows[] = {
        {{640, 480}, {0.5, 0.5}, 0, 0, {0, 0, 1, 1}},
        {{640, 480}, {0.5, 0.5}, 0.25, 0, {0.125, 0, 0.75, 1}}, // a circle of radius 240
        {{640, 480}, {0.25, 0.5}, 0, 0, {0, 0, 0.5, 1}},
        {{1000, 1000}, {0.5, 0.4}, 0, 0.5, {0, 0.2, 1, 0.4}},
    };
    // The result is in fractions of the picture. Each half axis reaches from the centre to the
    // nearer edge and is then shortened by its margin. With the centre at 0.4 in height the half
    // axis is 0.4, a margin of 0.5 halves it to 0.2, and the ellipse runs from 0.2 to 0.6.
    for (const auto &row : rows) {
        const QRectF r
            = QFisheyeMath::circleRect(row.picture, row.centre, row.marginX, row.marginY);
        EXPECT_NEAR(r.x(), row.expected.x(), 1e-9);
        EXPECT_NEAR(r.y(), row.expected.y(), 1e-9);
        EXPECT_NEAR(r.width(), row.expected.width(), 1e-9);
        EXPECT_NEAR(r.height(), row.expected.height(), 1e-9);
    }
}

TEST(FisheyeMath, PtzAnglesFollowTheTiltMappingOfTheLastChange)
{
    using QFisheyeMath::TiltMapping;
    // Pan is in turns, tilt and zoom run from 0 to 1, and the results are in degrees. Zoom narrows
    // the 90-degree view by 90 times its value. The furthest tilt is 90 minus half the field of
    // view: 67.5 at 45 degrees. Relative scales the tilt to that limit, so 0.5 at full width gives
    // 22.5; Absolute takes 0.5 as 45 and stops at the limit.
    const struct
    {
        double pan, tilt, zoom;
        TiltMapping mapping;
        float fieldOfView, tiltAngle, panAngle;
    } rows[] = {
        {0, 0.5, 0, TiltMapping::Absolute, 90, 45, 0},
        {0, 0.5, 0, TiltMapping::Relative, 90, 22.5f, 0},
        {0, 1, 0, TiltMapping::Absolute, 90, 45, 0}, // never past the furthest angle
        {0, 1, 0.5, TiltMapping::Relative, 45, 67.5f, 0},
        {0, 1, 1, TiltMapping::Relative, 3, 88.5f, 0}, // the narrowing stops at 87
        {1.25, 0, 0, TiltMapping::Absolute, 90, 0, 90},
        {-0.25, 0, 0, TiltMapping::Absolute, 90, 0, 270},
    };
    for (const auto &row : rows) {
        const QFisheyeMath::PtzAngles a
            = QFisheyeMath::ptzAngles(row.pan, row.tilt, row.zoom, row.mapping);
        EXPECT_FLOAT_EQ(a.fieldOfView(), row.fieldOfView) << row.tilt << " " << row.zoom;
        EXPECT_FLOAT_EQ(a.tilt, row.tiltAngle) << row.tilt << " " << row.zoom;
        // A pan outside one turn is wrapped: 1.25 turns become 90 degrees and -0.25 become 270.
        EXPECT_NEAR(a.pan, row.panAngle, 1e-3) << row.pan;
    }
    // Looking at the fisheye centre, the pole lands in the middle of the view;
    // at the horizon it is out of sight above.
    const QVector4D pole(0, 0, 1, 1);
    // The matrix projects in perspective, so x and y have to be divided by w before they are
    // compared with the view, whose edges lie at -1 and 1.
    const QVector4D centre = QFisheyeMath::ptzMatrix(0, 0, 0, TiltMapping::Absolute) * pole;
    EXPECT_NEAR(centre.x() / centre.w(), 0, 1e-5);
    EXPECT_NEAR(centre.y() / centre.w(), 0, 1e-5);
    const QVector4D edge = QFisheyeMath::ptzMatrix(0, 0.5, 0, TiltMapping::Absolute) * pole;
    EXPECT_NEAR(std::abs(edge.y() / edge.w()), 1, 1e-4); // 45 degrees off in a 90-degree view
    // Only the fraction of a turn counts, and the result is not negative: -0.25 becomes 0.75.
    EXPECT_DOUBLE_EQ(QFisheyeMath::wrapPan(1.25), 0.25);
    EXPECT_DOUBLE_EQ(QFisheyeMath::wrapPan(0.25 - 0.5), 0.75);
}

TEST(CameraLayerMaths, PansTurnTheShortWayAcrossTheSeam)
{
    const struct
    {
        double from, to, offset;
    } rows[] = {{0.9, 0.1, 0.2}, {0.1, 0.9, -0.2}, {0.2, 0.4, 0.2}, {0.4, 0.2, -0.2},
        {0.0, 0.5, 0.5}, {0.75, 0.25, -0.5}};
    // The target is the first argument, the reverse of the table's order. From 0.9 to 0.1 the
    // plain difference is -0.8, more than half a turn, so one turn is added and 0.2 remains.
    // Differences of exactly half a turn keep their sign.
    for (const auto &row : rows)
        EXPECT_NEAR(QVideoLayerCamera::panOffset(row.to, row.from), row.offset, 1e-12)
            << row.from << " -> " << row.to;
}

TEST(CameraLayerMaths, TexturesAreTheFittedViewSizeAndNeverLargerThanASmallFrame)
{
    const struct
    {
        QSize frame, picture, expected;
    } rows[] = {
        {{1920, 1080}, {640, 480}, {640, 360}},
        {{1920, 1080}, {319, 239}, {320, 180}}, // 319 x 179 made even
        {{320, 240}, {640, 480}, {320, 240}}, // smaller in both directions
        {{640, 180}, {320, 480}, {320, 90}},
    };
    // The frame is fitted into the view with its aspect ratio kept, and odd sides are rounded up,
    // so 319 x 179 becomes 320 x 180, a pixel beyond the view. The frame's own size is used only
    // if it is smaller in both directions: 640 x 180 in 320 x 480 is still scaled, to 320 x 90.
    for (const auto &row : rows)
        EXPECT_EQ(QVideoLayerCamera::textureSizeFor(row.frame, row.picture), row.expected)
            << row.picture.width() << "x" << row.picture.height();
}

TEST(BackgroundLayer, StatusTextsAreReadOnlyWithinTheFrame)
{
    QMediaFrameAllocator allocator;
    IfFrame *text = nullptr;
    ASSERT_TRUE(allocator.allocateText(&text, QStringLiteral("Camera offline")));
    Frame terminated(text);
    EXPECT_EQ(QVideoLayerBackground::statusText(text), QStringLiteral("Camera offline"));

    // No terminator inside the used size: the text ends with the frame, even
    // though the buffer holds more units after it.
    IfFrame *raw = nullptr;
    // 64 bytes are exactly the 32 UTF-16 units of the string below, which leaves no room for a
    // terminator.
    ASSERT_TRUE(allocator.allocate(64, &raw));
    Frame unterminated(raw);
    const QString long16 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
    std::memcpy(raw->data(), long16.utf16(), 64);
    // Nine bytes hold four whole units; the odd byte must not be read as half of a fifth.
    raw->setSize(9); // four units and an odd byte
    // The buffer was allocated as plain bytes, so its format has to be set by hand before it is
    // read as text.
    raw->meta()->setFormat(QMediaFormat::Text);
    EXPECT_EQ(QVideoLayerBackground::statusText(raw), QStringLiteral("ABCD"));
    raw->setSize(0);
    EXPECT_EQ(QVideoLayerBackground::statusText(raw), QString());

    // Up to 20 characters get the large font, and 21 is the first length with the small one. An
    // empty text counts as short.
    const struct
    {
        int length, points;
    } sizes[] = {{0, 20}, {20, 20}, {21, 10}, {200, 10}};
    for (const auto &row : sizes)
        EXPECT_EQ(QVideoLayerBackground::textPointSize(QString(row.length, 'x')), row.points)
            << row.length;
}

TEST(BackgroundLayer, TheBandIsAFifthOfTheViewWithTheLabelCentredInIt)
{
    const QRect view(10, 20, 300, 100);
    const QRect band = QVideoLayerBackground::bandRect(view, 7);
    // The band keeps 5 pixels free on each side, so 10 becomes 15 and a width of 300 becomes 290.
    // The second argument moves it down from the view's top, 20 + 7 = 27, and a fifth of 100 gives
    // its height of 20.
    EXPECT_EQ(band, QRect(15, 27, 290, 20));
    const QRect label = QVideoLayerBackground::labelRect(band);
    EXPECT_EQ(label.size(), QSize(160, 20));
    // QRect::center() rounds to whole pixels. Both widths are even, so the centres can agree
    // exactly: the label runs from 80 to 239 and the band from 15 to 304, both with centre 159.
    EXPECT_EQ(label.center(), band.center());
}
