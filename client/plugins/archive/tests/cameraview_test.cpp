// The camera recording view and the status panel against the test engine.

#include "archivefixture.h"

#include "client/plugins/archive/archivecameraconfigurationview.h"
#include "client/plugins/archive/archivestoragestatusview.h"
#include "client/plugins/archive/localarchiveview.h"
#include "tests/support/client/shell/screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const QString kChannel = QStringLiteral("video..live..0..pelk.001..1");
// The view name, a dot and the channel path, as the view manager expects it.
const QString kView = QStringLiteral("ArchiveCameraConfigView.") + kChannel;

// Only stream, mode and allocated bytes vary. The fixed values differ from what an empty form
// shows, such as a buffer of 7 against 1, so a view that ignored the engine's answer would fail.
QLocalArchiveChannelConfig config(qint32 stream, qint32 mode, qint32 allocated)
{
    QLocalArchiveChannelConfig c;
    c.channel = kChannel;
    c.stream = stream;
    c.mode = mode;
    c.name = "Gate";
    c.disconnectIdle = true;
    c.preBuffer = 7;
    c.iFramesOnly = true;
    c.allocatedBytes = allocated;
    c.frameCount = 42;
    return c;
}

using CameraView = ArchiveFixture;
using StatusView = ArchiveFixture;

} // namespace

// Every check follows directly on opening the view, without waiting, so the form has to be filled
// by the time it has been made.
TEST_F(CameraView, LoadsAConfiguredChannelAndOneThatIsNotSetUp)
{
    const struct
    {
        // Mode 5 has no button of its own and is expected to appear as the scheduler mode, just
        // like 2.
        qint32 mode;
        const char *checked;
        bool disconnectEnabled;
        // Bytes are shown as whole kb, rounded down: 1023 gives 0, 1536 gives 1 and 2048 gives 2.
        qint32 allocated;
        const char *memory;
    } rows[]
        = {{0, "alwaysButton", false, 1023, "0 kb"}, {1, "recorderButton", false, 2048, "2 kb"},
            {2, "schedulerButton", true, 0, "0 kb"}, {5, "schedulerButton", true, 1536, "1 kb"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode);
        engine->channelConfigs[kChannel] = config(1, row.mode, row.allocated);
        engine->message = "Recording";
        auto view = open<QArchiveCameraConfigurationView>(kView);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->objectName(), "ArchiveCameraConfigView");
        EXPECT_EQ(view->channel(), kChannel);
        // The view is never shown in this test, so isVisible would be false for every child.
        // isVisibleTo asks whether the label would appear if the view did.
        EXPECT_FALSE(
            view->findChild<QLabel *>(QStringLiteral("unavailableLabel"))->isVisibleTo(view.get()));
        EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("enableBox"))->isChecked());
        EXPECT_EQ(view->findChild<QComboBox *>(QStringLiteral("streamBox"))->currentIndex(), 1);
        EXPECT_TRUE(view->findChild<QRadioButton *>(row.checked)->isChecked());
        EXPECT_EQ(view->findChild<QCheckBox *>(QStringLiteral("disconnectBox"))->isEnabled(),
            row.disconnectEnabled);
        // Disabling the box must not clear it: the loaded value stays visible in the modes that do
        // not use it.
        EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("disconnectBox"))->isChecked());
        EXPECT_EQ(view->findChild<QSpinBox *>(QStringLiteral("bufferBox"))->value(), 7);
        EXPECT_EQ(view->findChild<QSpinBox *>(QStringLiteral("bufferBox"))->suffix(), " sec");
        EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("iFramesBox"))->isChecked());
        EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("memoryLabel"))->text(), row.memory);
        EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("framesLabel"))->text(), "42");
        EXPECT_EQ(view->findChild<QPlainTextEdit *>("statusText")->toPlainText(), "Recording");
    }
    // Choosing the scheduler mode enables the disconnect box again.
    engine->channelConfigs[kChannel] = config(0, 1, 0);
    auto view = open<QArchiveCameraConfigurationView>(kView);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->findChild<QCheckBox *>(QStringLiteral("disconnectBox"))->isEnabled());
    // click() acts as a user would and also emits clicked, which setChecked does not.
    view->findChild<QRadioButton *>(QStringLiteral("schedulerButton"))->click();
    EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("disconnectBox"))->isEnabled());

    // Not set up: unchecked, "Stream 1", one second, the fresh form's mode.
    engine->channelConfigs.clear();
    auto fresh = open<QArchiveCameraConfigurationView>(kView);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->findChild<QCheckBox *>(QStringLiteral("enableBox"))->isChecked());
    EXPECT_EQ(
        fresh->findChild<QComboBox *>(QStringLiteral("streamBox"))->currentText(), "Stream 1");
    EXPECT_EQ(fresh->findChild<QSpinBox *>(QStringLiteral("bufferBox"))->value(), 1);
    EXPECT_TRUE(fresh->findChild<QRadioButton *>(QStringLiteral("schedulerButton"))->isChecked());
    EXPECT_TRUE(fresh->findChild<QCheckBox *>(QStringLiteral("disconnectBox"))->isEnabled());
}

// One view is used for three saves, a disable and an outside change, so the command counts below
// add up over the whole test.
TEST_F(CameraView, SavesAConfigurationOrDisablesTheChannelAndReloadsOnTheEnginesMessage)
{
    // A channel path with dots beyond the view name's first one stays whole;
    // the name is that of the camera channel object of the path.
    const QString channel = QStringLiteral("video..live..0..pelk.001.a..3");
    auto view = open<QArchiveCameraConfigurationView>("ArchiveCameraConfigView." + channel);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->channel(), channel);
    const struct
    {
        const char *button;
        qint32 mode;
    } modes[] = {{"alwaysButton", 0}, {"recorderButton", 1}, {"schedulerButton", 2}};
    for (const auto &row : modes) {
        SCOPED_TRACE(row.mode);
        // Each round sets every field again, because a reload triggered by the engine may have
        // refilled the form since the last one.
        view->findChild<QCheckBox *>(QStringLiteral("enableBox"))->setChecked(true);
        view->findChild<QComboBox *>(QStringLiteral("streamBox"))->setCurrentIndex(2);
        view->findChild<QRadioButton *>(row.button)->click();
        view->findChild<QSpinBox *>(QStringLiteral("bufferBox"))->setValue(12);
        view->findChild<QCheckBox *>(QStringLiteral("iFramesBox"))->setChecked(false);
        // setChecked works on a disabled box too, so the value is expected to be saved as true in
        // all three modes, including those where the user could not change it.
        view->findChild<QCheckBox *>(QStringLiteral("disconnectBox"))->setChecked(true);
        // Taken right before the save, so that the check below proves exactly one status request
        // per applyChanges, whatever was loaded earlier.
        const int statusLoads = engine->count("LocalArchiveGetStatus");
        view->applyChanges();
        ASSERT_TRUE(engine->channelConfigs.contains(channel));
        const QLocalArchiveChannelConfig &saved = engine->channelConfigs[channel];
        EXPECT_EQ(saved.stream, 2);
        EXPECT_EQ(saved.mode, row.mode);
        EXPECT_EQ(saved.preBuffer, 12);
        EXPECT_FALSE(saved.iFramesOnly);
        EXPECT_TRUE(saved.disconnectIdle);
        EXPECT_EQ(saved.name, "C4");
        EXPECT_EQ(engine->count("LocalArchiveGetStatus"), statusLoads + 1);
    }
    // The engine announces the change: the form reloads.
    const int loads = engine->count("LocalArchiveGetChannelConfig");
    // The announcement arrives through the event loop, so the reload has to be waited for.
    ASSERT_TRUE(waitFor([&] { return engine->count("LocalArchiveGetChannelConfig") > loads; }));

    // Unchecked: the channel is disabled, not configured.
    view->findChild<QCheckBox *>(QStringLiteral("enableBox"))->setChecked(false);
    view->applyChanges();
    EXPECT_EQ(engine->count("LocalArchiveDisableChannel"), 1);
    EXPECT_FALSE(engine->channelConfigs.contains(channel));
    // Still the three saves of the loop above: disabling must not send a configuration as well.
    EXPECT_EQ(engine->count("LocalArchiveSetChannelConfig"), 3);

    // A path that no camera channel object has gives an empty name.
    auto other = open<QArchiveCameraConfigurationView>("ArchiveCameraConfigView.object.cam.a");
    ASSERT_TRUE(other);
    other->findChild<QCheckBox *>(QStringLiteral("enableBox"))->setChecked(true);
    other->applyChanges();
    ASSERT_TRUE(engine->channelConfigs.contains("object.cam.a"));
    EXPECT_EQ(engine->channelConfigs["object.cam.a"].name, "");

    // A change made elsewhere reaches the open form.
    engine->channelConfigs[channel] = config(1, 0, 4096);
    // config() always writes kChannel into the record, so the channel is set again to agree with
    // the key it is stored under.
    engine->channelConfigs[channel].channel = channel;
    // Writing to the engine's map directly bypasses its commands, so the change has to be
    // announced by hand.
    engine->publishChanged();
    ASSERT_TRUE(waitFor(
        [&] { return view->findChild<QCheckBox *>(QStringLiteral("enableBox"))->isChecked(); }));
    // 4096 bytes are 4 kb, a value no earlier step of this test produced, so the text can only
    // come from the reload.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("memoryLabel"))->text(), "4 kb");
    EXPECT_TRUE(view->findChild<QRadioButton *>(QStringLiteral("alwaysButton"))->isChecked());
    view->resize(420, 640);
    view->show();
    keepScreenshot(view.get(), QStringLiteral("archive_camera_view"));
}

// Polls by direct calls, so the values can be checked at once and without depending on the timer.
TEST_F(StatusView, ShowsPathSizeDurationAndUsedSpaceOrTheEnginesMessage)
{
    auto view = open<QArchiveStorageStatusView>("ArchiveStorageStatusView");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->objectName(), "ArchiveStorageStatusView");
    EXPECT_EQ(view->size(), QSize(302, 214));
    // Nothing is shown as a value before the first poll.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("errorLabel"))->text(), "Archive error ");
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("pathValue"))->text(), "");
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("sizeValue"))->text(), "");
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("durationValue"))->text(), "");
    EXPECT_EQ(view->findChild<QProgressBar *>(QStringLiteral("usedBar"))->value(), 0);

    // An index path makes the test engine report a ready archive; clearing it further down gives
    // the other case.
    engine->indexPath = folder("index");
    const struct
    {
        qint64 size;
        // The bar shows the used share, 100 minus this value: 60 percent free gives 40.
        qint32 freePercent;
        // A negative value stands for an archive without records: its first record time is set to
        // 0, which must read as no duration at all.
        qint64 hoursAgo;
        const char *sizeText;
        int used;
        const char *duration;
    } rows[] = {{qint64(14.625 * (1 << 30)), 100, -1, "14.625 GB", 0, "0 days, 0 hours"},
        {qint64(1) << 30, 0, 37, "1.000 GB", 100, "1 days, 13 hours"},
        {0, 60, 2, "0.000 GB", 40, "0 days, 2 hours"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.sizeText);
        engine->archiveSize = row.size;
        engine->freePercent = row.freePercent;
        // The extra 60000 ms put the time one minute past the full hour, away from the edge where
        // a small clock change would alter the result. 37 hours and a minute still count as 37,
        // shown as 1 day and 13 hours.
        engine->firstRecordTime = row.hoursAgo < 0
            ? 0
            : QDateTime::currentMSecsSinceEpoch() - row.hoursAgo * 3600000 - 60000;
        view->pollStatus();
        // isHidden tells whether the label itself was hidden, which works although the view has
        // not been shown yet.
        EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("errorLabel"))->isHidden());
        EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("detailsPanel"))->isHidden());
        EXPECT_EQ(
            view->findChild<QLabel *>(QStringLiteral("pathValue"))->text(), engine->indexPath);
        EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("sizeValue"))->text(), row.sizeText);
        EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("durationValue"))->text(), row.duration);
        EXPECT_EQ(view->findChild<QProgressBar *>(QStringLiteral("usedBar"))->value(), row.used);
    }
    view->show();
    keepScreenshot(view.get(), QStringLiteral("archive_status_view"));

    // Not ready: the caption and the engine's message only.
    engine->indexPath.clear();
    engine->message = "Archive <b>not</b> open";
    view->pollStatus();
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("errorLabel"))->isHidden());
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("errorLabel"))->text(), "Archive <b>not</b> open");
    // text() returns the raw string under any format, so comparing it cannot show whether the tags
    // would be rendered. The format has to be checked as well.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("errorLabel"))->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("detailsPanel"))->isHidden());

    // A failed request changes nothing.
    engine->failing = QStringList {"LocalArchiveGetStatus"};
    // The engine would now be ready again, so a poll that got through would bring the details
    // back. That they stay hidden proves the failed request was ignored.
    engine->indexPath = folder("index");
    view->pollStatus();
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("detailsPanel"))->isHidden());
}

// Nothing here calls pollStatus, so the path can only appear through the view's own polling.
TEST_F(StatusView, PollsEveryTwoSecondsWhileVisible)
{
    auto view = open<QArchiveStorageStatusView>("ArchiveStorageStatusView");
    ASSERT_TRUE(view);
    engine->indexPath = folder("index");
    // Runs the pending events once; a view that is still hidden must not have asked for the status
    // by then.
    QTest::qWait(0);
    EXPECT_EQ(engine->count("LocalArchiveGetStatus"), 0);
    view->show();
    ASSERT_TRUE(waitFor(
        [&] {
            return view->findChild<QLabel *>(QStringLiteral("pathValue"))->text()
                == engine->indexPath;
        },
        5000));
}
