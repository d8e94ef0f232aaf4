// The console's icons: every name the console uses is a picture of the
// installed icon theme, put into the resources by the build.

#include "client/window/kiv.h"
#include "tests/support/client/window/kivfixture.h"

#include <QFile>
#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// The icon names of the toolbar, the wizard, the trees, the views and the
// actions.
const char *const kNames[] = {"access", "add", "apply", "archive", "aspect_ratio", "audio", "back",
    "backup", "browse", "browser_refresh", "browser_stop", "button_delete", "camera", "cancel",
    "central", "close", "config", "connect", "database_config", "database_events", "default",
    "delete", "disconnect", "dock", "door", "down", "down_left", "down_right", "edit", "email",
    "emap", "favorites", "fisheye", "focus_far", "focus_near", "folder", "forward", "icon", "info",
    "iris_close", "input_gauge", "input_hdd", "iris_open", "item_add", "key", "keyboard", "kiv",
    "layout", "left", "live", "locked", "log", "menu", "message", "monitor", "network", "off", "on",
    "panel_resize_down", "panel_resize_left", "panel_resize_right", "panel_resize_up", "pelk",
    "pin_up", "play", "play_back", "play_forw", "pos", "preset_recall", "preset_save", "ptz",
    "reports", "right", "save", "scheduler", "search", "server", "speed_fast", "speed_normal",
    "speed_slow", "step_back", "step_forward", "stop", "text", "time", "tolmarc", "toolbar",
    "toolbox", "unc", "unlocked", "up", "up_left", "up_right", "user", "vca", "video",
    "access_control", "win", "view", "warning", "web", "windows", "wizard", "zoom", "zoom_in",
    "zoom_out", "play_fast_back", "play_fast_forw", "export_avi", "day", "calendar", "extend"};

// The table of the build: alias to the theme file.
QHash<QString, QString> themeTable()
{
    QHash<QString, QString> table;
    QFile file(QStringLiteral(TOLMARC_ICON_TABLE));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2 && !line.startsWith('#'))
            table.insert(QString::fromUtf8(fields.at(0)),
                QStringLiteral(TOLMARC_ICON_THEME_DIR "/") + QString::fromUtf8(fields.at(1)));
    }
    return table;
}

TEST(ThemeIcons, EveryNameIsAPictureOfTheIconTheme)
{
    tolmarc::test::KivFixture fixture;
    const QHash<QString, QString> table = themeTable();
    ASSERT_FALSE(table.isEmpty());
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        const QString alias = QLatin1String(name) + QStringLiteral(".png");
        ASSERT_TRUE(table.contains(alias));
        const QImage image(QStringLiteral(":/icons/") + alias);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image, QImage(table.value(alias)));
        EXPECT_GE(image.width(), 16);
        EXPECT_FALSE(fixture.shell().iconManager()->icon(QLatin1String(name)).isNull());
    }
    for (const char *svg : {"kiv.svg", "keyboard.svg", "config.svg"}) {
        QFile file(QStringLiteral(":/icons/") + QLatin1String(svg));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << svg;
        QFile theme(table.value(QLatin1String(svg)));
        ASSERT_TRUE(theme.open(QIODevice::ReadOnly)) << svg;
        EXPECT_EQ(file.readAll(), theme.readAll()) << svg;
    }
}

} // namespace
