// The shell's built-in icons and the services that follow the connection.

#include "client/shell/iconmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;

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

TEST(ShellServices, WithoutTheLayersAboveThereIsNoGridLayoutOrEmapManager)
{
    KivFixture fixture;
    EXPECT_EQ(fixture.shell().gridLayoutManager(), nullptr);
    EXPECT_EQ(fixture.shell().emapManager(), nullptr);
    EXPECT_EQ(fixture.shell().emaps(), nullptr);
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
