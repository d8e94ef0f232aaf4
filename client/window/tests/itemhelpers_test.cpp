// Video frames as images.

#include "client/window/frameimage.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifframe.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

#include <cstring>

using tolmarc::test::KivFixture;

namespace {

// A grey 4:2:0 picture: every luma sample luma, chroma neutral.
QIfHolder<IfFrame> greyPicture(QApp &app, int width, int height, quint8 luma)
{
    QIfHolder<IfFrame> picture;
    if (!app.frameAllocator()->allocateVideo(picture.slot(), width, height, 0))
        return picture;
    IfFrameRaw *raw = picture->raw();
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? height / 2 : height;
        const int columns = plane ? width / 2 : width;
        for (int row = 0; row < rows; ++row)
            std::memset(picture->data() + raw->offset(plane) + row * raw->stride(plane),
                plane ? 128 : luma, columns);
    }
    return picture;
}

TEST(FrameImage, PictureFramesBecomeRgbImagesAndOthersNull)
{
    KivFixture fixture;
    QIfHolder<IfFrame> picture = greyPicture(fixture.app(), 16, 8, 180);
    ASSERT_TRUE(picture);
    const QImage image = imageFromFrame(picture.get());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(16, 8));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    const QColor pixel = image.pixelColor(5, 3);
    EXPECT_NEAR(pixel.red(), pixel.green(), 3);
    EXPECT_NEAR(pixel.red(), pixel.blue(), 3);
    EXPECT_GT(pixel.red(), 150);

    EXPECT_TRUE(imageFromFrame(nullptr).isNull());
    QImage wrongFormat(16, 8, QImage::Format_ARGB32);
    EXPECT_FALSE(copyFrameToImage(picture.get(), wrongFormat));
    QImage wrongSize(8, 8, QImage::Format_RGB888);
    EXPECT_FALSE(copyFrameToImage(picture.get(), wrongSize));

    QIfHolder<IfFrame> compressed;
    ASSERT_TRUE(fixture.app().frameAllocator()->allocate(100, compressed.slot()));
    compressed->meta()->setFormat(QMediaFormat::H264);
    compressed->meta()->setWidth(16);
    compressed->meta()->setHeight(8);
    EXPECT_TRUE(imageFromFrame(compressed.get()).isNull());
    QImage target(16, 8, QImage::Format_RGB888);
    EXPECT_FALSE(copyFrameToImage(compressed.get(), target));
}

} // namespace
