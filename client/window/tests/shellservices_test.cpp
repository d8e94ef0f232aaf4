// The shell's built-in icons and the least forms of its video display
// factory, grid layout manager and e-map manager.

#include "client/shell/factoryinterfaces.h"
#include "client/shell/iconmanager.h"
#include "client/window/gridlayoutmanager.h"
#include "client/window/kiv.h"
#include "client/window/playbackservices.h"
#include "client/window/videodisplayfactory.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;

namespace {

struct LayerCounter
{
    int alive = 0;
};

class CountedLayerFactory : public VideoLayerFactoryInterface
{
public:
    explicit CountedLayerFactory(LayerCounter &counter)
        : m_counter(counter)
    {
        ++m_counter.alive;
    }
    ~CountedLayerFactory() override { --m_counter.alive; }
    VideoLayerInterface *create(KivInterface *, QWidget *, VideoDisplayInterface *) override
    {
        return nullptr;
    }

private:
    LayerCounter &m_counter;
};

class CountedRenderer : public VideoRendererFactoryInterface
{
public:
    explicit CountedRenderer(LayerCounter &counter)
        : m_counter(counter)
    {
        ++m_counter.alive;
    }
    ~CountedRenderer() override { --m_counter.alive; }

private:
    LayerCounter &m_counter;
};

} // namespace

TEST(ShellIcons, EveryCatalogueIconNameHasABuiltInPicture)
{
    KivFixture fixture;
    QIconManager *icons = fixture.shell().icons();
    const QStringList names = icons->iconNames();
    for (const QString name : {"live", "browse", "config", "web", "toolbar", "log", "layout",
             "toolbox", "pelk", "archive", "locked", "disconnect", "keyboard", "close", "monitor",
             "forward", "back", "ptz", "zoom_in", "focus_far", "iris_close", "dock", "folder",
             "windows", "left", "speed_fast", "play_forw", "view", "zoom", "info", "icon"}) {
        EXPECT_TRUE(names.contains(name)) << qPrintable(name);
        const QImage picture = icons->icon(name).pixmap(32, 32).toImage();
        EXPECT_EQ(picture.size(), QSize(32, 32)) << qPrintable(name);
    }
    // A preset's icon is its operation's picture.
    EXPECT_FALSE(icons->icon("preset_recall.3").isNull());
    EXPECT_FALSE(icons->icon("live", IconActive).isNull());
    // The reserved picture of the console itself is not offered.
    EXPECT_FALSE(names.contains("kiv"));
}

TEST(VideoDisplayFactory, KeepsLayerFactoriesByOrderAndOwnsThem)
{
    LayerCounter counter;
    {
        QVideoDisplayFactory display;
        auto *late = new CountedLayerFactory(counter);
        auto *first = new CountedLayerFactory(counter);
        auto *sameA = new CountedLayerFactory(counter);
        auto *sameB = new CountedLayerFactory(counter);
        display.addLayerFactory(100, late);
        display.addLayerFactory(10, first);
        display.addLayerFactory(50, sameA);
        display.addLayerFactory(50, sameB);
        display.addLayerFactory(20, nullptr);
        EXPECT_EQ(display.layerFactories(),
            (QList<VideoLayerFactoryInterface *> {first, sameA, sameB, late}));
        display.setRendererFactory(new CountedRenderer(counter));
        display.setRendererFactory(new CountedRenderer(counter));
        EXPECT_EQ(counter.alive, 5); // the first renderer is gone
        EXPECT_EQ(display.createDisplay(nullptr, nullptr, nullptr, {}), nullptr);
        display.shutdown();
        EXPECT_EQ(counter.alive, 0);
        EXPECT_TRUE(display.layerFactories().isEmpty());
        display.addLayerFactory(10, new CountedLayerFactory(counter));
    }
    EXPECT_EQ(counter.alive, 0); // the destructor deletes what is left
}

TEST(VideoDisplayFactory, ReadsItsSettingAndOptions)
{
    {
        KivFixture fixture;
        QVideoDisplayFactory *video = fixture.shell().video();
        EXPECT_FALSE(video->keepAspectRatio());
        EXPECT_TRUE(video->multipleThreads());
        EXPECT_EQ(video->threadPriority(), 3);
        std::unique_ptr<LocalSettingsInterface> settings(
            fixture.shell().settings()->localSettings("videoSettings"));
        settings->setValue("keepAspectRatio", true);
        settings.reset();
        QVideoDisplayFactory again;
        again.init(&fixture.shell());
        EXPECT_TRUE(again.keepAspectRatio());
    }
    KivFixture fixture({"-video.multipleThreads", "false", "-video.threadPriority", "5"});
    QVideoDisplayFactory *video = fixture.shell().video();
    EXPECT_FALSE(video->multipleThreads());
    EXPECT_EQ(video->threadPriority(), 5);
}

TEST(GridLayoutManager, FollowsTheConnectionsSettingsAndHasNoLayoutsYet)
{
    KivFixture fixture;
    QDvrGridLayoutManager *layouts = fixture.shell().layouts();
    QEmapManager *emaps = fixture.shell().emaps();
    EXPECT_EQ(layouts->layoutSettings(), nullptr);
    EXPECT_FALSE(emaps->isLoaded());
    emit fixture.shell().connection()->loadSettings();
    EXPECT_NE(layouts->layoutSettings(), nullptr);
    EXPECT_TRUE(emaps->isLoaded());
    emit fixture.shell().connection()->saveSettings();
    EXPECT_EQ(layouts->layoutSettings(), nullptr);
    EXPECT_FALSE(emaps->isLoaded());

    QDomDocument document;
    QDomElement parent = document.createElement("item");
    layouts->copyLayouts(parent);
    EXPECT_FALSE(parent.hasChildNodes());
    EXPECT_EQ(layouts->text("layout.grid2x2c4.a"), "");
    EXPECT_TRUE(layouts->contains("group.root"));
    EXPECT_TRUE(layouts->canDelete("layout.a"));
    EXPECT_FALSE(layouts->canDelete("layout.allCameras"));
    EXPECT_FALSE(layouts->canMove("layout.a", "group.root"));
}

TEST(ShellServices, WindowStatesAndTheCurrentItemFollowTheConnectionManager)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    shell.current()->setDevice("dvr1");
    shell.current()->setVideoChannel("video..live..0..dvr1..1");
    QWindowState *state = shell.windows()->windowStateObject("window.n1");
    state->setView("live");

    // The console is disconnected: a state change drops the views.
    emit shell.connection()->connectionStateChanged(Disconnected);
    EXPECT_EQ(state->view(), "");
    emit shell.connection()->connectionStateChanged(false);
    EXPECT_EQ(shell.current()->videoChannel(), "");
    EXPECT_EQ(shell.current()->device(), "dvr1");
}
