// The cameras' PTZ preset names between the console's channels and the real
// recorder stand-in: what the console names, saves or removes on a camera is
// kept by the recorder, which tells it back on every control link, and a
// link that logs in again hears the recorder's presets as they are, also
// after the recorder's restart.

#include "videoserver/tests/standin.h"

#include "framework/generalmessages.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace videoservertest;

namespace {

template <class Msg, class Fill> void send(Plugin &plugin, IfVideoChannel *camera, Fill fill)
{
    QIfHolder<Msg> message = qIoCreate<Msg>(plugin.app()->ioManager());
    ASSERT_TRUE(message);
    fill(message->dataRecord());
    camera->request(message.get());
}

void name(Plugin &plugin, IfVideoChannel *camera, qint32 preset, const QString &text)
{
    send<QPtzSetPresetNameMsg>(plugin, camera, [&](QPtzSetPresetName &m) {
        m.preset = preset;
        m.name = text;
    });
}

QString shown(const QMap<int, QString> &presets)
{
    QStringList out;
    for (auto it = presets.begin(); it != presets.end(); ++it)
        out << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST(VideoServerPresets, TheRecordersPresetNamesReachTheChannelAndOutliveItsRestart)
{
    QTemporaryDir folder;
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    StandIn standIn(folder.path(), {clip, clip});
    ASSERT_NE(standIn.port(), 0) << standIn.log().toStdString();
    Plugin::Links links = Plugin::straight(standIn.port());
    links.recentRetryMs = 200;
    Plugin plugin(links, 2);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return plugin.connection().isConnected(); }, 20000));
    QIfHolder<IfVideoChannel> camera = plugin.app()->objectManager()->object<IfVideoChannel>(
        QStringLiteral("video..live..0..%1..1").arg(kDvr));
    ASSERT_TRUE(camera);

    // Named, renamed, saved without a name, removed; the channel takes only
    // what the recorder tells back.
    name(plugin, camera.get(), 3, "Gate");
    name(plugin, camera.get(), 5, "Yard");
    name(plugin, camera.get(), 5, "Back yard");
    send<QPtzPresetSaveMsg>(plugin, camera.get(), [](QPtzPresetSave &m) { m.position = 7; });
    // Saving a named preset keeps its name.
    send<QPtzPresetSaveMsg>(plugin, camera.get(), [](QPtzPresetSave &m) { m.position = 3; });
    // Out of bounds: a negative number, a name that is too long.
    name(plugin, camera.get(), -1, "Minus");
    name(plugin, camera.get(), 8, QString(300, QLatin1Char('x')));
    name(plugin, camera.get(), 9, "Dock");
    send<QPtzDelPresetNameMsg>(plugin, camera.get(), [](QPtzDelPresetName &m) { m.preset = 9; });
    // Removing one that is not there changes nothing.
    send<QPtzDelPresetNameMsg>(plugin, camera.get(), [](QPtzDelPresetName &m) { m.preset = 4; });
    const QString expected = QStringLiteral("3=Gate 5=Back yard 7=");
    EXPECT_TRUE(waitFor([&] { return shown(camera->presets()) == expected; }, 15000))
        << shown(camera->presets()).toStdString();
    EXPECT_EQ(standIn.count("preset -1 not kept"), 1) << standIn.log().toStdString();
    EXPECT_EQ(standIn.count("preset 8 not kept"), 1);
    // The other camera has none.
    QIfHolder<IfVideoChannel> other = plugin.app()->objectManager()->object<IfVideoChannel>(
        QStringLiteral("video..live..0..%1..0").arg(kDvr));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->presets().isEmpty());

    // A name the channel holds that the recorder does not is gone once the
    // link logs in again; the recorder's own came through its restart.
    plugin.connection().cameras()[1]->service()->setPresetName(2, QStringLiteral("Stale"));
    ASSERT_TRUE(standIn.restart()) << standIn.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return plugin.connection().isConnected(); }, 20000));
    EXPECT_TRUE(waitFor([&] { return shown(camera->presets()) == expected; }, 15000))
        << shown(camera->presets()).toStdString();
    EXPECT_TRUE(other->presets().isEmpty());
    EXPECT_TRUE(standIn.stop()) << standIn.log().toStdString();
}
