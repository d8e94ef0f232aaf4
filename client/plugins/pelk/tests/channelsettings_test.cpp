// A camera's video channel settings: read from the channel's simulator when
// first shown (capabilities, then settings), the controls it offers, Apply
// sending the form; the capability table against recorded visibilities, the
// fill rules of the lists, and a reading that fails and is retried.

#include "client/plugins/pelk/pelkcameraconfigurationview2.h"
#include "client/plugins/pelk/tests/pelkfixture.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <functional>

using namespace tolmarc::test;

namespace {

using View = QPelkCameraConfigurationView2;
const QString kChannelViewName = QStringLiteral("PelkCameraConfig2.") + kChannelPath;

// Finds a child by object name. A wrong name is recorded as a test failure and null is returned;
// ASSERT_NE cannot be used in a function that returns a value, so callers that dereference the
// result rely on the name being right.
template <class W> W *child(QWidget &view, const char *name)
{
    W *found = view.findChild<W *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Uses isHidden() and not isVisible(): a child of a view that was never shown is not visible, but
// it counts as hidden only when it was hidden itself. This lets the tests below check views
// without showing them.
bool shown(QWidget &view, const char *name)
{
    QWidget *widget = child<QWidget>(view, name);
    return widget && !widget->isHidden();
}

// Texts in row order, so comparing them with a list also checks the order of the entries.
QStringList items(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Chosen for the edge cases: an empty text in the middle of the primary resolutions, an empty list
// of bit rates, different maximum frame rates for the two streams, and no flag for hue, so that
// its controls must stay hidden.
const char kChannelCapabilities[] = R"({"primaryResolutions": ["640x480", "", "1280x720"],
    "secondaryResolutions": ["320x240"], "codecs": ["H.264", "MJPEG", "MPEG4"],
    "isKeyQuality": true, "isContrast": true, "isBrightness": true, "isPrimaryFrameRate": true,
    "isSecondaryFrameRate": true, "isPrimaryResolution": true, "isSecondaryResolution": true,
    "isCodec": true, "isCbr": true, "isVbr": true, "isPrimaryDynamicFps": true,
    "maxBitrate": 8000, "minBitrate": 64, "bitrates": [], "primaryMaxFps": 25,
    "secondaryMaxFps": 12, "isWatermark": true})";
// Codec and resolutions are indexes into the capability lists, with empty entries counted: codec 2
// is MPEG4 and primaryResolution 2 is 1280x720. Brightness 0 checks that a label shows a value
// that causes no change of its slider.
const char kSettings[] = R"({"enabled": true, "name": "Gate", "brightness": 0, "contrast": 4000,
    "codec": 2, "cbr": true, "keyQuality": 80, "deltaQuality": 100, "bitRate": 2000,
    "primaryFrameRateSwitch": false, "primaryFrameRate0": 25, "primaryFrameRate1": 10,
    "secondaryFrameRate0": 6, "secondaryFrameRate1": 1, "primaryResolution": 2,
    "secondaryResolution": 0, "watermark": true})";

using ChannelSettings = PelkFixture;

} // namespace

// Follows one form from its first showing to Apply. The simulator must serve the channel before
// the view is shown, because show() triggers the reading, and the values sent at the end are the
// ones read with the edits made in between.
TEST_F(ChannelSettings, ReadsCapabilitiesAndSettingsWhenFirstShownAndAppliesTheForm)
{
    ASSERT_TRUE(startPeer({"--capabilities", kChannelCapabilities, "--settings", kSettings}));
    ASSERT_TRUE(m_peer->serveChannel());
    std::unique_ptr<View> view = open<View>(kChannelViewName);
    ASSERT_NE(view, nullptr);
    // Nothing read before the first showing; the labels show the sliders.
    EXPECT_EQ(m_peer->count("did "), 0);
    EXPECT_EQ(child<QLabel>(*view, "brightnessText")->text(), "0");
    view->show();
    // Checked without waiting, so the reading must be complete by the time show() returns.
    ASSERT_TRUE(view->isRead()) << messages().join(" | ").toStdString();
    EXPECT_TRUE(shown(*view, "settings"));
    EXPECT_TRUE(shown(*view, "video"));

    // Contrast but no hue.
    EXPECT_TRUE(shown(*view, "contrast"));
    EXPECT_TRUE(shown(*view, "contrastText"));
    EXPECT_FALSE(shown(*view, "hue"));
    EXPECT_FALSE(shown(*view, "hueLabel"));
    EXPECT_EQ(child<QLabel>(*view, "contrastText")->text(), "4000");
    EXPECT_EQ(child<QLabel>(*view, "brightnessText")->text(), "0");
    // The resolutions with an empty text left out, selected by data.
    auto *resolution = child<QComboBox>(*view, "primaryResolution");
    EXPECT_EQ(items(resolution), QStringList({"640x480", "1280x720"}));
    // The second row carries 2, its index in the list as received, and not its row number. Sending
    // the row would select the empty entry.
    EXPECT_EQ(resolution->itemData(1).toInt(), 2);
    EXPECT_EQ(resolution->currentText(), "1280x720");
    // Frame rates 1 to 25, 25 selected.
    auto *fps = child<QComboBox>(*view, "primaryFps0");
    // Row n stands for n + 1 frames, so the 25 rows run from "1" to "25".
    EXPECT_EQ(fps->count(), 25);
    EXPECT_EQ(fps->itemText(0), "1");
    EXPECT_EQ(fps->currentText(), "25");
    EXPECT_EQ(child<QComboBox>(*view, "secondaryFps0")->count(), 12);
    // No switch on: the maximum frame rate hidden, the switch offered.
    EXPECT_TRUE(shown(*view, "primaryFpsSwitch"));
    // The capabilities allow the dynamic frame rate, but the settings have its switch off, so only
    // the check box is offered.
    EXPECT_FALSE(shown(*view, "primaryFps1"));
    // An empty bitrates list: the spin box with the range.
    EXPECT_TRUE(shown(*view, "bitrate"));
    EXPECT_FALSE(shown(*view, "bitrates"));
    auto *bitrate = child<QSpinBox>(*view, "bitrate");
    // Both ends come from minBitrate and maxBitrate. The range has to be set before the value,
    // since a spin box clamps a value outside its current range.
    EXPECT_EQ(bitrate->minimum(), 64);
    EXPECT_EQ(bitrate->maximum(), 8000);
    EXPECT_EQ(bitrate->value(), 2000);
    EXPECT_EQ(items(child<QComboBox>(*view, "codec")), QStringList({"H.264", "MJPEG", "MPEG4"}));
    EXPECT_EQ(child<QComboBox>(*view, "codec")->currentText(), "MPEG4");
    EXPECT_TRUE(child<QCheckBox>(*view, "cbr")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(*view, "vbr")->isChecked());
    EXPECT_FALSE(shown(*view, "advanced"));

    // Toggling the switch shows the maximum frame rate with its label.
    child<QCheckBox>(*view, "primaryFpsSwitch")->setChecked(true);
    EXPECT_TRUE(shown(*view, "primaryFps1"));
    EXPECT_TRUE(shown(*view, "primaryFpsLabel1"));

    // Showing again reads nothing.
    const int reads = m_peer->count("did ");
    view->hide();
    view->show();
    EXPECT_EQ(m_peer->count("did "), reads);

    // Apply sends the form.
    child<QLineEdit>(*view, "name")->setText("Gate 2");
    child<QSlider>(*view, "contrast")->setValue(7000);
    resolution->setCurrentIndex(0);
    bitrate->setValue(3000);
    // Row 11 is 12 frames, the number expected in primaryFrameRate1 below.
    child<QComboBox>(*view, "primaryFps1")->setCurrentIndex(11);
    view->applyChanges();
    ASSERT_TRUE(m_peer->waitForCount("did PelkSetVideoChannelSettings 1", 1));
    // A second settings line is awaited before last() is used, so that an earlier one is not
    // mistaken for the form just sent.
    ASSERT_TRUE(m_peer->waitForCount("settings ", 2));
    const QJsonObject sent = m_peer->last("settings").object();
    EXPECT_EQ(sent.value("name").toString(), "Gate 2");
    EXPECT_EQ(sent.value("contrast").toInt(), 7000);
    // The first row carries index 0, so here row and index agree; the form was read with 2, which
    // shows that the new choice went out.
    EXPECT_EQ(sent.value("primaryResolution").toInt(), 0);
    EXPECT_EQ(sent.value("secondaryResolution").toInt(), 0);
    EXPECT_EQ(sent.value("bitRate").toInt(), 3000);
    EXPECT_EQ(sent.value("primaryFrameRate0").toInt(), 25);
    EXPECT_EQ(sent.value("primaryFrameRate1").toInt(), 12);
    // Not touched in the form: the value read comes back unchanged, as do the codec, cbr,
    // watermark and enabled below.
    EXPECT_EQ(sent.value("secondaryFrameRate0").toInt(), 6);
    EXPECT_TRUE(sent.value("primaryFrameRateSwitch").toBool());
    EXPECT_EQ(sent.value("codec").toInt(), 2);
    EXPECT_TRUE(sent.value("cbr").toBool());
    EXPECT_TRUE(sent.value("watermark").toBool());
    EXPECT_TRUE(sent.value("enabled").toBool());
    // Neither this nor muxEnabled is in the settings read, and the form sends both as false.
    EXPECT_FALSE(sent.value("sendMotionEvents").toBool());
    EXPECT_FALSE(sent.value("muxEnabled").toBool());
    EXPECT_TRUE(prompts.requests().isEmpty()) << messages().join(" | ").toStdString();
}

// Feeds capabilities straight into a view, without a simulator, and compares the controls left
// visible with a table. A new capability or control needs an entry here to be covered.
TEST_F(ChannelSettings, EachCapabilityShowsItsControls)
{
    // Every flag alone (with the codec's where it depends on it), and the
    // controls visible then beyond those that every channel shows.
    struct Case
    {
        // Printed when the comparison fails, to tell which case it was.
        const char *name;
        std::function<void(QPelkVideoChannelInfo &)> set;
        // Must follow the order of the controls list below, because string lists are compared
        // entry by entry.
        QStringList visible;
    };
    // Some flags count only together with another. The dynamic frame rate shows nothing without
    // the primary frame rate. The primary deinterlace box appears by itself, while the secondary
    // one shows nothing alone and appears with the secondary frame rate. With capabilities alone
    // the maximum frame rate is visible; it is the settings that hide it when the switch is off.
    const QList<Case> cases = {
        {"none", [](QPelkVideoChannelInfo &) {}, {}},
        {"brightness", [](QPelkVideoChannelInfo &i) { i.isBrightness = true; },
            {"brightness", "brightnessLabel", "brightnessText"}},
        {"hue", [](QPelkVideoChannelInfo &i) { i.isHue = true; }, {"hue", "hueLabel", "hueText"}},
        {"sharpness", [](QPelkVideoChannelInfo &i) { i.isSharpness = true; },
            {"sharpness", "sharpnessLabel", "sharpnessText"}},
        {"analog", [](QPelkVideoChannelInfo &i) { i.isAnalogMonitor = true; },
            {"analogMonitor", "osd"}},
        {"watermark", [](QPelkVideoChannelInfo &i) { i.isWatermark = true; }, {"watermark"}},
        {"primary fps", [](QPelkVideoChannelInfo &i) { i.isPrimaryFrameRate = true; },
            {"configLabel_1", "primaryFps0", "primaryFpsLabel0"}},
        {"primary dynamic alone", [](QPelkVideoChannelInfo &i) { i.isPrimaryDynamicFps = true; },
            {}},
        {"primary fps dynamic",
            [](QPelkVideoChannelInfo &i) { i.isPrimaryFrameRate = i.isPrimaryDynamicFps = true; },
            {"configLabel_1", "primaryFps0", "primaryFpsLabel0", "primaryFpsSwitch", "primaryFps1",
                "primaryFpsLabel1"}},
        {"primary deinterlace", [](QPelkVideoChannelInfo &i) { i.isPrimarySwDeinterlace = true; },
            {"primaryDeinterlace"}},
        {"primary resolution", [](QPelkVideoChannelInfo &i) { i.isPrimaryResolution = true; },
            {"configLabel_1", "primaryResolution", "primaryResolutionLabel"}},
        {"secondary deinterlace alone",
            [](QPelkVideoChannelInfo &i) { i.isSecondarySwDeinterlace = true; }, {}},
        {"secondary fps deinterlace",
            [](QPelkVideoChannelInfo &i) {
                i.isSecondaryFrameRate = i.isSecondarySwDeinterlace = true;
            },
            {"configLabel_3", "secondaryFps0", "secondaryFpsLabel0", "secondaryDeinterlace"}},
        {"secondary resolution", [](QPelkVideoChannelInfo &i) { i.isSecondaryResolution = true; },
            {"configLabel_3", "secondaryResolution", "secondaryResolutionLabel"}},
        {"qualities without codec",
            [](QPelkVideoChannelInfo &i) {
                // All four depend on isCodec, so without it none of their controls may appear.
                i.isKeyQuality = i.isDeltaQuality = i.isCbr = i.isVbr = true;
            },
            {}},
        {"codec", [](QPelkVideoChannelInfo &i) { i.isCodec = true; },
            {"configLabel_2", "codec", "codecLabel", "bitrate", "bitrateLabel"}},
        {"codec with all",
            [](QPelkVideoChannelInfo &i) {
                i.isCodec = i.isKeyQuality = i.isDeltaQuality = i.isCbr = i.isVbr = true;
                // A filled list replaces the bit rate spin box with the combo box, so "bitrates"
                // is expected here where the plain codec case has "bitrate".
                i.bitrates = QStringList {"512", "1024"};
            },
            {"configLabel_2", "codec", "codecLabel", "vbr", "deltaQuality", "deltaQualityLabel",
                "keyQuality", "keyQualityLabel", "cbr", "bitrates", "bitratesLabel"}},
    };
    // Every control whose visibility the table decides. One that is not listed here is never
    // checked, even if it shows up by mistake.
    const QStringList controls = {"brightness", "brightnessLabel", "brightnessText", "contrast",
        "contrastLabel", "contrastText", "saturation", "saturationLabel", "saturationText", "hue",
        "hueLabel", "hueText", "sharpness", "sharpnessLabel", "sharpnessText", "advanced",
        "analogMonitor", "osd", "watermark", "configLabel_1", "primaryFps0", "primaryFpsLabel0",
        "primaryFpsSwitch", "primaryFps1", "primaryFpsLabel1", "primaryResolution",
        "primaryResolutionLabel", "primaryDeinterlace", "configLabel_2", "codec", "codecLabel",
        "vbr", "deltaQuality", "deltaQualityLabel", "keyQuality", "keyQualityLabel", "cbr",
        "bitrate", "bitrateLabel", "bitrates", "bitratesLabel", "configLabel_3", "secondaryFps0",
        "secondaryFpsLabel0", "secondaryFpsSwitch", "secondaryFps1", "secondaryFpsLabel1",
        "secondaryResolution", "secondaryResolutionLabel", "secondaryDeinterlace"};
    for (const Case &c : cases) {
        // A new view for each case, so that visibility set by one case cannot carry over into the
        // next.
        View view(services(), kChannelViewName, nullptr, nullptr, {}, nullptr);
        QPelkVideoChannelInfo info;
        c.set(info);
        view.showCapabilities(info);
        QStringList visible;
        for (const QString &name : controls)
            if (shown(view, name.toLatin1().constData()))
                visible << name;
        EXPECT_EQ(visible, c.visible) << c.name;
    }
}

// Calls showCapabilities() before showSettings(), the order the view reads them in: the settings
// select among entries that the capabilities have to fill in first.
TEST_F(ChannelSettings, FillRulesOfTheListsAndTheSettingsThatSelect)
{
    View view(services(), kChannelViewName, nullptr, nullptr, {}, nullptr);
    QPelkVideoChannelInfo info;
    info.isCodec = true;
    info.isPrimaryFrameRate = true; // no dynamic frame rate
    info.isPrimaryResolution = true;
    info.primaryResolutions = QStringList {"640x480", "", "1280x720"};
    // Gives the rows "1", "2" and "3".
    info.primaryMaxFps = 3;
    info.bitrates = QStringList {"256", "512", "1024"};
    view.showCapabilities(info);
    QPelkVideoChannelSettings settings;
    settings.primaryResolution = 1; // the empty text: nothing offered there
    // Set although the capabilities offer no dynamic frame rate, to see which of the two decides
    // about each control.
    settings.primaryFrameRateSwitch = true;
    settings.primaryFrameRate0 = 2;
    settings.bitRate = 2;
    settings.brightness = 0;
    view.showSettings(settings);
    // No row carries index 1, because the empty text was left out, so the box stays on its first
    // entry.
    EXPECT_EQ(child<QComboBox>(view, "primaryResolution")->currentText(), "640x480");
    // The switch's setting shows the maximum frame rate, its check box stays
    // hidden.
    EXPECT_TRUE(shown(view, "primaryFps1"));
    EXPECT_TRUE(shown(view, "primaryFpsLabel1"));
    EXPECT_FALSE(shown(view, "primaryFpsSwitch"));
    EXPECT_EQ(child<QComboBox>(view, "primaryFps0")->currentText(), "2");
    // A list of bit rates: bitRate is the index.
    EXPECT_EQ(child<QComboBox>(view, "bitrates")->currentText(), "1024");
    // The form gives back the index 2 and not the rate 1024 shown in the box, so reading and
    // sending use the same meaning.
    EXPECT_EQ(view.formSettings().bitRate, 2);
    // The labels show the values read, also one equal to the start.
    EXPECT_EQ(child<QLabel>(view, "brightnessText")->text(), "0");
    // Contrast was not set above; 5000 is its default in the settings.
    EXPECT_EQ(child<QLabel>(view, "contrastText")->text(), "5000");

    // Filled again: the frame-rate boxes grow, the lists are replaced.
    view.showCapabilities(info);
    // Three rates from the first filling and three from the second make 6. The resolutions still
    // number 2, with the empty text skipped again, and the bit rates 3.
    EXPECT_EQ(child<QComboBox>(view, "primaryFps0")->count(), 6);
    EXPECT_EQ(child<QComboBox>(view, "primaryResolution")->count(), 2);
    EXPECT_EQ(child<QComboBox>(view, "bitrates")->count(), 3);

    // Unchecking the switch sends false.
    child<QCheckBox>(view, "primaryFpsSwitch")->setChecked(false);
    EXPECT_FALSE(view.formSettings().primaryFrameRateSwitch);
}

// The maximum comes from the other side and decides how many rows are made, so a huge number could
// fill the boxes without end in sight. The view therefore offers at most 1000 rates.
TEST_F(ChannelSettings, FrameRatesAreBoundedWhateverTheRecorderSends)
{
    const struct
    {
        int maximum;
        // Rows expected for that maximum: none for zero or a negative number, the maximum itself
        // up to 1000, and 1000 above it. The pair 1000 and 1001 marks the limit from both sides.
        int offered;
    } rows[] = {{-5, 0}, {0, 0}, {1000, 1000}, {1001, 1000}, {2000000000, 1000}};
    for (const auto &row : rows) {
        View view(services(), kChannelViewName, nullptr, nullptr, {}, nullptr);
        QPelkVideoChannelInfo info;
        info.isPrimaryFrameRate = info.isSecondaryFrameRate = true;
        info.primaryMaxFps = row.maximum;
        info.secondaryMaxFps = row.maximum;
        view.showCapabilities(info);
        // The limit has to hold for both streams, and for the second frame rate box of each as
        // well as the first.
        for (const char *box : {"primaryFps0", "primaryFps1", "secondaryFps0", "secondaryFps1"})
            EXPECT_EQ(child<QComboBox>(view, box)->count(), row.offered)
                << row.maximum << " " << box;
    }
}

// No simulator is started, so the channel's object does not exist and the reading fails at once,
// without a wait in the test.
TEST_F(ChannelSettings, AFailedReadingKeepsTheFormHiddenAndTheNextShowingRetries)
{
    std::unique_ptr<View> view = open<View>(kChannelViewName);
    ASSERT_NE(view, nullptr);
    view->show();
    EXPECT_FALSE(view->isRead());
    EXPECT_FALSE(shown(*view, "settings"));
    EXPECT_FALSE(shown(*view, "video"));
    ASSERT_EQ(prompts.requests().size(), 1);
    // One prompt carries both the view's general message and the reason given for the failure; the
    // two are checked apart.
    const QString text = prompts.requests().first().text;
    EXPECT_TRUE(text.contains("Can't read channel settings ! Make sure you have rights to change "
                              "settings and server is connected."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Destination object does not exist!")) << text.toStdString();
    view->applyChanges(); // not read: nothing
    EXPECT_EQ(prompts.requests().size(), 1);
    // Hidden first, because show() on a widget that is already visible sends no show event and
    // would start no reading. The second prompt is the proof that it was tried again.
    view->hide();
    view->show();
    EXPECT_EQ(prompts.requests().size(), 2);
}
