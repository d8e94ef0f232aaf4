// The console's icons: every name the console uses is a picture of the
// installed icon theme, put into the resources by the build, or one of our
// own where the theme has none, and each picture points the way of its
// action.

#include "client/window/kiv.h"
#include "tests/support/client/window/kivfixture.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPointF>

#include <cmath>
#include <cstdlib>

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

// Our own icons, drawn where the theme has no picture.
const char *const kOwnNames[] = {"play_back", "up_left", "up_right", "down_left", "down_right"};

bool isOwn(const char *name)
{
    for (const char *own : kOwnNames) {
        if (qstrcmp(own, name) == 0)
            return true;
    }
    return false;
}

// The middle of a picture's ink (alpha-weighted), from its centre.
QPointF inkOffset(const QImage &image)
{
    double sum = 0, x = 0, y = 0;
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            const double alpha = qAlpha(image.pixel(column, row));
            sum += alpha;
            x += alpha * column;
            y += alpha * row;
        }
    }
    if (sum == 0)
        return {};
    return {x / sum - (image.width() - 1) / 2.0, y / sum - (image.height() - 1) / 2.0};
}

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
        const QImage image(QStringLiteral(":/icons/") + alias);
        ASSERT_FALSE(image.isNull());
        if (isOwn(name)) {
            EXPECT_FALSE(table.contains(alias));
            EXPECT_EQ(image.size(), QSize(32, 32));
            QFile drawing(QStringLiteral(TOLMARC_OWN_ICON_DIR "/") + QLatin1String(name) + ".svg");
            EXPECT_TRUE(drawing.exists());
        } else {
            ASSERT_TRUE(table.contains(alias));
            EXPECT_EQ(image, QImage(table.value(alias)));
        }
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

TEST(ThemeIcons, PlayAndPtzIconsPointTheWayOfTheirAction)
{
    tolmarc::test::KivFixture fixture;
    const auto icon = [](const char *name) {
        return QImage(QStringLiteral(":/icons/") + QLatin1String(name) + QStringLiteral(".png"))
            .convertToFormat(QImage::Format_ARGB32);
    };
    // Play forward is the play triangle; play back is the same turned round
    // (not skip-to-end pictures).
    const QImage play = icon("play");
    const QImage forward = icon("play_forw");
    const QImage back = icon("play_back");
    ASSERT_EQ(forward.size(), back.size());
    EXPECT_EQ(forward, play);
    const QImage turned = forward.mirrored(true, false);
    double difference = 0;
    for (int row = 0; row < back.height(); ++row) {
        for (int column = 0; column < back.width(); ++column)
            difference
                += std::abs(qAlpha(back.pixel(column, row)) - qAlpha(turned.pixel(column, row)));
    }
    EXPECT_LT(difference / (back.width() * back.height()), 12.0);
    EXPECT_LT(inkOffset(forward).x(), -1.0); // a triangle's ink lies toward its base
    EXPECT_GT(inkOffset(back).x(), 1.0);

    // Each diagonal move's arrow leans into its corner.
    const struct
    {
        const char *name;
        int x, y;
    } corners[]
        = {{"up_left", -1, -1}, {"up_right", 1, -1}, {"down_left", -1, 1}, {"down_right", 1, 1}};
    for (const auto &c : corners) {
        const QPointF ink = inkOffset(icon(c.name));
        EXPECT_GT(ink.x() * c.x, 2.0) << c.name;
        EXPECT_GT(ink.y() * c.y, 2.0) << c.name;
    }
}

} // namespace
