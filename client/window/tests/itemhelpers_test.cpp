// Video frames as images and the quick-access list model.

#include "client/widgets/quickaccessdialogmodel.h"
#include "client/window/frameimage.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifframe.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAction>
#include <QDomDocument>

#include <gtest/gtest.h>

#include <cstring>

using tolmarc::test::KivFixture;

namespace {

// A grey 4:2:0 picture: every luma sample luma, chroma neutral.
QIfHolder<IfFrame> greyPicture(QApp &app, int width, int height, quint8 luma)
{
    QIfHolder<IfFrame> picture;
    // A failed allocation hands the holder back as it is; the caller asserts on it before using
    // the picture.
    if (!app.frameAllocator()->allocateVideo(picture.slot(), width, height, 0))
        return picture;
    IfFrameRaw *raw = picture->raw();
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the size both ways: a 16x8 picture has 16x8 luma samples and 8x4
        // in each chroma plane.
        const int rows = plane ? height / 2 : height;
        const int columns = plane ? width / 2 : width;
        // Filling goes row by row because the stride may be larger than the visible columns; one
        // memset over rows times columns would then miss the later rows.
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
    // Neutral chroma gives equal colour channels apart from rounding, hence the tolerance of 3.
    // The bound of 150 holds for either luma range: 180 stays 180 in full range and becomes about
    // 191 in limited range, (180 - 16) * 255 / 219.
    EXPECT_NEAR(pixel.red(), pixel.green(), 3);
    EXPECT_NEAR(pixel.red(), pixel.blue(), 3);
    EXPECT_GT(pixel.red(), 150);

    EXPECT_TRUE(imageFromFrame(nullptr).isNull());
    // Each target differs from the frame's needs in one respect, first the format and then the
    // width, so both checks are proven separately.
    QImage wrongFormat(16, 8, QImage::Format_ARGB32);
    EXPECT_FALSE(copyFrameToImage(picture.get(), wrongFormat));
    QImage wrongSize(8, 8, QImage::Format_RGB888);
    EXPECT_FALSE(copyFrameToImage(picture.get(), wrongSize));

    QIfHolder<IfFrame> compressed;
    ASSERT_TRUE(fixture.app().frameAllocator()->allocate(100, compressed.slot()));
    // The frame gets the same 16x8 size as the good picture, and the target below fits it too, so
    // only the compressed format can be the reason for the refusal.
    compressed->meta()->setFormat(QMediaFormat::H264);
    compressed->meta()->setWidth(16);
    compressed->meta()->setHeight(8);
    EXPECT_TRUE(imageFromFrame(compressed.get()).isNull());
    QImage target(16, 8, QImage::Format_RGB888);
    EXPECT_FALSE(copyFrameToImage(compressed.get(), target));
}

TEST(QuickAccessModel, NumbersCountEveryChildAndActionsUpdateTheirRow)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<item><item text=\"Heading\"/><item object=\"KivExitApp\" text=\"x\" icon=\"close\"/>"
        "<item object=\"noSuchAction\" text=\"Plain\" icon=\"locked\"/></item>")));
    QQuickAccessDialogModel model(&shell);
    fillXmlItemModel(&model, document.documentElement(), true);
    // Three children give two rows: the heading has no object and gets no row, yet it uses up
    // number 1, so the rows are numbered 2 and 3.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.item(0, 0)->text(), "2");
    EXPECT_EQ(model.item(0, 0)->textAlignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(model.item(0, 0)->font().bold());
    EXPECT_EQ(model.item(0, 0)->sizeHint(), QSize(30, 22));
    EXPECT_EQ(model.item(0, 0)->background().color(), QColor(Qt::lightGray));
    // A known action supplies its own text in place of the "x" in the XML, while an unknown object
    // name keeps the XML text.
    EXPECT_EQ(model.item(0, 1)->text(), "Exit application");
    EXPECT_EQ(model.item(1, 0)->text(), "3");
    EXPECT_EQ(model.item(1, 1)->text(), "Plain");

    // Only the row with a known action owns a QAction. Its data holds the row index, 0, and not
    // the displayed number 2, and a later change of its text must reach that row alone.
    const QList<QAction *> actions = model.findChildren<QAction *>();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0)->data().toInt(), 0);
    actions.at(0)->setText("Changed");
    EXPECT_EQ(model.item(0, 1)->text(), "Changed");
    EXPECT_EQ(model.item(1, 1)->text(), "Plain");
}

TEST(QuickAccessModel, AnEmptyListShowsOneDisabledHint)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    QDomDocument document;
    const QDomElement empty = document.createElement("item");
    // Each call fills a fresh model, so the rows of one case can't leak into the next; the shell
    // and its current device are shared by all three calls.
    const auto hint = [&](bool noServerHint) {
        QQuickAccessDialogModel model(&shell);
        fillXmlItemModel(&model, empty, noServerHint);
        EXPECT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.item(0, 1)->flags(), Qt::NoItemFlags);
        EXPECT_TRUE(model.item(0, 0)->text().isEmpty());
        return model.item(0, 1)->text();
    };
    EXPECT_EQ(hint(false), "No items available");
    EXPECT_EQ(hint(true), "No server selected !");
    // The device is set last because it stays set in the shell: with it, the same argument that
    // gave the server hint now gives the ordinary one.
    shell.current()->setDevice("dvr1");
    EXPECT_EQ(hint(true), "No items available");
}

} // namespace
