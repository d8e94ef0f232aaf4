// The context info layer on a display stand-in without OpenGL: the banner
// per context, its fade, the PTZ context's choice of a steerable camera and
// the option that switches it all off.

#include "client/shell/inputcontext.h"
#include "client/video/tests/gui/fakedisplay.h"
#include "client/video/videolayercontextinfo.h"
#include "client/window/kiv.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/window/kivfixture.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

struct Banner
{
    InputContext context;
    const char *title;
    const char *hint;
};

class ContextInfo : public ::testing::Test
{
protected:
    // The arguments have to be there when the shell's fixture is built, so a derived fixture
    // passes them up to switch an option before the layer exists.
    explicit ContextInfo(const QStringList &arguments = {})
        : fixture(arguments)
        , display(&settings)
    {
        const char *names[]
            = {"video.r..live..0..cam..0", "video.r..live..0..cam..1", "video.r..live..0..cam..2"};
        for (int i = 0; i < 3; ++i) {
            QFakeDisplay::View view;
            view.rect = QRect(i * 200, 0, 200, 200);
            view.name = QString::fromLatin1(names[i]);
            display.views.append(view);
        }
        layer = std::make_unique<QVideoLayerContextInfo>(fixture.services(), &widget, &display);
        layer->start(nullptr);
    }

    void setContext(InputContext context)
    {
        fixture.shell().inputDeviceContext()->setContext(context);
    }

    KivFixture fixture;
    QTestGridSettings settings {2, 2};
    QWidget widget;
    QFakeDisplay display;
    std::unique_ptr<QVideoLayerContextInfo> layer;
};

class ContextInfoOff : public ContextInfo
{
protected:
    ContextInfoOff()
        : ContextInfo({"-showInputContexInfo", "false"})
    { }
};

TEST_F(ContextInfo, EverySettingShowsItsBannerWhichFades)
{
    const Banner banners[] = {
        {InputContextPtz, "PTZ mode", "use mouse to control PTZ cameras"},
        {InputContextView, "VIEW mode", "use mouse to place cameras on layout"},
        {InputContextZoom, "ZOOM mode", "use mouse to control digital zoom on cameras"},
        {InputContextText, "TEXT mode", ""}, {InputContextDefault, "Default mode", ""},
        {InputContextDefault, "Default mode", ""}, // the same again shows again
    };
    ASSERT_TRUE(layer->isEnabled());
    for (const Banner &banner : banners) {
        SCOPED_TRACE(banner.title);
        // 1000 units are far beyond a banner's life, so a row starts with nothing left of the row
        // before.
        display.clock += 1000;
        EXPECT_EQ(layer->visibility(), 0.0);
        EXPECT_TRUE(layer->bandRect().isEmpty());
        setContext(banner.context);
        EXPECT_EQ(layer->paintedTitle(), QString::fromLatin1(banner.title));
        EXPECT_EQ(QVideoLayerContextInfo::hint(banner.context), QString::fromLatin1(banner.hint));
        // The band is 200 pixels high, as wide as the display and centred: a height of 600 gives
        // (600 - 200) / 2 = 200 as its top.
        EXPECT_EQ(layer->bandRect(), QRect(0, 200, 800, 200));
        // The banner stays fully visible for 20 units and then falls evenly to zero over 10, so at
        // 25 it is 1 - 5 / 10 = 0.5.
        display.clock += 20;
        EXPECT_DOUBLE_EQ(layer->visibility(), 1.0);
        display.clock += 5;
        EXPECT_NEAR(layer->visibility(), 0.5, 1e-9);
        display.clock += 5;
        EXPECT_EQ(layer->visibility(), 0.0);
    }
    EXPECT_TRUE(QVideoLayerContextInfo::title(7).isEmpty());
}

TEST_F(ContextInfo, PtzContextKeepsOrChoosesASteerableCurrentCamera)
{
    QCurrentItem *current = fixture.shell().current();
    // No steerable view: unchanged.
    current->setVideoChannel(display.views[0].name);
    setContext(InputContextPtz);
    EXPECT_EQ(current->videoChannel(), display.views[0].name);

    // Views 1 and 2 can both be steered while view 0 is current, so the first of them in view
    // order is taken. After that view 2 is made current and, being steerable itself, stays
    // although view 1 comes earlier.
    display.views[1].ptz = 1;
    display.views[2].ptz = 1;
    setContext(InputContextPtz);
    EXPECT_EQ(current->videoChannel(), display.views[1].name);
    current->setVideoChannel(display.views[2].name);
    setContext(InputContextPtz);
    EXPECT_EQ(current->videoChannel(), display.views[2].name);
    // A steerable view without a rectangle is not chosen.
    current->setVideoChannel(display.views[0].name);
    display.views[1].rect = QRect();
    setContext(InputContextPtz);
    EXPECT_EQ(current->videoChannel(), display.views[2].name);
}

TEST_F(ContextInfoOff, ShowsNothingAndLeavesTheCameraAlone)
{
    EXPECT_FALSE(layer->isEnabled());
    // A steerable view is there and the current camera is another one, so an enabled layer would
    // switch to view 1 here.
    display.views[1].ptz = 1;
    QCurrentItem *current = fixture.shell().current();
    current->setVideoChannel(display.views[0].name);
    setContext(InputContextPtz);
    EXPECT_EQ(current->videoChannel(), display.views[0].name);
    EXPECT_EQ(layer->visibility(), 0.0);
    EXPECT_TRUE(layer->paintedTitle().isEmpty());
}

TEST(ContextInfoBand, ALowDisplayShowsNoBanner)
{
    // The banner's band needs a display higher than its 200 pixels.
    QTestGridSettings settings {1, 1};
    QFakeDisplay display(&settings);
    KivFixture fixture;
    QVideoLayerContextInfo layer(fixture.services(), nullptr, &display);
    layer.start(nullptr);
    layer.inputContextChanged(InputContextZoom);
    EXPECT_EQ(layer.bandRect(), QRect(0, 200, 800, 200));
    // The band follows displaySize without a new context: a height of 200 leaves no band, and 201
    // gives (201 - 200) / 2 = 0 as its top.
    display.displaySize = QSize(800, 200);
    EXPECT_TRUE(layer.bandRect().isEmpty());
    display.displaySize = QSize(800, 201);
    EXPECT_EQ(layer.bandRect(), QRect(0, 0, 800, 200));
}

} // namespace
