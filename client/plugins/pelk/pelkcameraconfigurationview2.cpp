/*
 * Builds the settings form of one video channel, fills it from the channel and sends it back as
 * one settings record. Construction makes the controls, hides them and looks up the channel and
 * its preview; a show event then runs two commands in turn, capabilities before settings. The
 * capabilities decide which controls are visible and which lists and ranges they hold, and the
 * settings select values within those, so this order must stay. When both replies have arrived,
 * m_read turns true, the form appears and applyChanges may send what formSettings collects. These
 * steps share the widgets through Form.
 */
#include "client/plugins/pelk/pelkcameraconfigurationview2.h"

#include "client/plugins/pelk/pelkpage.h"
#include "client/shell/apploginterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "framework/iotype.h"
#include "media/ifchannels.h"
#include "messages/pelk_messages/pelkmessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <initializer_list>

// Plain pointers to the controls, which keeps widget types out of the header. Qt's parent-child
// tree owns the widgets, so destroying a Form frees only this struct. The constructor sets every
// pointer, and the other methods use them without a null check.
struct QPelkCameraConfigurationView2::Form
{
    QWidget *settings = nullptr;
    QFrame *video = nullptr;
    QCheckBox *enabled = nullptr;
    QLineEdit *name = nullptr;
    // brightness, contrast, saturation, hue, sharpness
    QSlider *sliders[5] = {};
    // The three slider arrays run in parallel: one index means the same picture value in each of
    // them.
    QLabel *sliderLabels[5] = {};
    QLabel *sliderTexts[5] = {};
    QToolButton *advanced = nullptr;
    QCheckBox *analogMonitor = nullptr;
    QCheckBox *osd = nullptr;
    QCheckBox *watermark = nullptr;
    QLabel *primaryCaption = nullptr;
    // Row r of a frame rate box stands for the rate r + 1.
    QComboBox *primaryFps0 = nullptr;
    QLabel *primaryFpsLabel0 = nullptr;
    QCheckBox *primaryFpsSwitch = nullptr;
    QComboBox *primaryFps1 = nullptr;
    QLabel *primaryFpsLabel1 = nullptr;
    // The item data, not the row, is the number the channel knows a resolution by; see
    // fillResolutions.
    QComboBox *primaryResolution = nullptr;
    QLabel *primaryResolutionLabel = nullptr;
    QCheckBox *primaryDeinterlace = nullptr;
    QLabel *encodingCaption = nullptr;
    QComboBox *codec = nullptr;
    QLabel *codecLabel = nullptr;
    QCheckBox *vbr = nullptr;
    QSpinBox *deltaQuality = nullptr;
    QLabel *deltaQualityLabel = nullptr;
    QSpinBox *keyQuality = nullptr;
    QLabel *keyQualityLabel = nullptr;
    QCheckBox *cbr = nullptr;
    // bitrate and bitrates are alternatives: a number within a range, or a choice from the
    // channel's list. bitrateList tells which of the two is in use.
    QSpinBox *bitrate = nullptr;
    QLabel *bitrateLabel = nullptr;
    QComboBox *bitrates = nullptr;
    QLabel *bitratesLabel = nullptr;
    QLabel *secondaryCaption = nullptr;
    QComboBox *secondaryFps0 = nullptr;
    QLabel *secondaryFpsLabel0 = nullptr;
    QCheckBox *secondaryFpsSwitch = nullptr;
    QComboBox *secondaryFps1 = nullptr;
    QLabel *secondaryFpsLabel1 = nullptr;
    QComboBox *secondaryResolution = nullptr;
    QLabel *secondaryResolutionLabel = nullptr;
    QCheckBox *secondaryDeinterlace = nullptr;
    // The channel offers a list of bit rates (the combo box is shown).
    bool bitrateList = false;
};

namespace {

// The new widget belongs to parent, so callers never delete it. W needs a constructor that takes
// the parent alone.
template <class W> W *named(QWidget *parent, const char *name)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The name may be left out for texts that Form does not keep, because nothing changes them after
// construction.
QLabel *label(QWidget *parent, const QString &text, const char *name = nullptr)
{
    auto *made = new QLabel(text, parent);
    if (name)
        made->setObjectName(QLatin1String(name));
    return made;
}

QCheckBox *check(QWidget *parent, const QString &text, const char *name)
{
    auto *box = named<QCheckBox>(parent, name);
    box->setText(text);
    return box;
}

// font() returns a copy, so the bold font has to be set back on the label. An empty toolTip means
// that none is shown.
QLabel *caption(QWidget *parent, const QString &text, const char *name, const QString &toolTip)
{
    QLabel *made = label(parent, text, name);
    QFont font = made->font();
    font.setBold(true);
    made->setFont(font);
    made->setToolTip(toolTip);
    return made;
}

// Switches a control together with its labels. Under a hidden parent setVisible(true) only marks a
// widget as wanted, so the visibility can be settled while the settings panel is still hidden, and
// the panel then appears in its final shape.
void setShown(bool visible, std::initializer_list<QWidget *> widgets)
{
    for (QWidget *widget : widgets)
        widget->setVisible(visible);
}

// The most frame rates a box offers: a recorder's maximum above it (a
// broken or hostile peer) would make a list that no one can use and that
// freezes the window.
constexpr int kMaxFrameRate = 1000;

// Offers the rates from 1 up to maximum, so a maximum of 25 gives rows 0 to 24, and 0 or less
// gives none. showSettings and formSettings rely on this offset of one. The rows are appended, so
// the box must be empty at the call. A null log silences the message but the limit still holds.
void fillFrameRates(QComboBox *box, int maximum, AppLogInterface *log)
{
    if (maximum > kMaxFrameRate) {
        if (log)
            log->write(QStringLiteral("Video channel settings: the recorder's maximum frame rate "
                                      "%1 is out of range (1 to %2); %2 are offered")
                           .arg(maximum)
                           .arg(kMaxFrameRate));
        maximum = kMaxFrameRate;
    }
    for (int fps = 1; fps <= maximum; ++fps)
        box->addItem(QString::number(fps));
}

// Empty entries are left out, and each item keeps its position in the channel's list as item data.
// From {"704x576", "", "352x288"} the box gets two rows with the data 0 and 2, so choosing the
// second row sends 2, not 1. Code that used the row instead would pick the wrong resolution after
// a gap.
void fillResolutions(QComboBox *box, const QStringList &resolutions)
{
    box->clear();
    for (int k = 0; k < resolutions.size(); ++k)
        if (!resolutions.at(k).isEmpty())
            box->addItem(resolutions.at(k), k);
}

// Counterpart of currentData. A number that the box does not offer leaves the current choice as it
// is.
void selectData(QComboBox *box, int data)
{
    const int index = box->findData(data);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// Gives 0 when nothing is selected, as in a box that was filled from an empty list.
int currentData(const QComboBox *box)
{
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

} // namespace

// Takes ownership of both settings objects and deletes them; the unnamed context argument is not
// used. Nothing is asked of the channel here: that waits for the first showing, so creating the
// view does not open a command dialog.
QPelkCameraConfigurationView2::QPelkCameraConfigurationView2(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_form(std::make_unique<Form>())
{
    // 1. The form.
    Form &f = *m_form;
    auto *layout = new QHBoxLayout(this);
    f.settings = named<QWidget>(this, "settings");
    layout->addWidget(f.settings);
    f.video = named<QFrame>(this, "video");
    f.video->setMinimumSize(320, 240);
    layout->addWidget(f.video, 1);
    QWidget *s = f.settings;
    auto *grid = new QGridLayout(s);
    int line = 0;
    // Adds one line to the grid and moves on. The grid has three columns because the slider lines
    // need label, slider and value; a single widget therefore spans all three, and a pair gives
    // its right widget the last two.
    const auto row = [&](QWidget *left, QWidget *right = nullptr) {
        if (right) {
            grid->addWidget(left, line, 0);
            grid->addWidget(right, line, 1, 1, 2);
        } else {
            grid->addWidget(left, line, 0, 1, 3);
        }
        ++line;
    };

    row(caption(s, tr("General configuration"), "configLabel_0", QString()));
    f.enabled = check(s, tr("Connect camera"), "enabled");
    row(f.enabled);
    f.name = named<QLineEdit>(s, "name");
    row(label(s, tr("Camera name :")), f.name);
    const char *const sliderNames[5] = {"brightness", "contrast", "saturation", "hue", "sharpness"};
    const char *const labelNames[5]
        = {"brightnessLabel", "contrastLabel", "saturationLabel", "hueLabel", "sharpnessLabel"};
    const char *const textNames[5]
        = {"brightnessText", "contrastText", "saturationText", "hueText", "sharpnessText"};
    const QString sliderTexts[5]
        = {tr("Brightness"), tr("Contrast"), tr("Saturation"), tr("Hue"), tr("Sharpness")};
    // The index ties the arrays together: 0 is brightness, 1 contrast, 2 saturation, 3 hue and 4
    // sharpness. showCapabilities, showSettings and formSettings use the same order, so a change
    // here has to be made there too.
    for (int i = 0; i < 5; ++i) {
        f.sliderLabels[i] = label(s, sliderTexts[i], labelNames[i]);
        f.sliders[i] = named<QSlider>(s, sliderNames[i]);
        f.sliders[i]->setOrientation(Qt::Horizontal);
        f.sliders[i]->setRange(0, 10000);
        f.sliders[i]->setValue(0);
        // The label shows the slider's value from the start.
        f.sliderTexts[i] = label(s, QString::number(f.sliders[i]->value()), textNames[i]);
        f.sliderTexts[i]->setMinimumWidth(40);
        grid->addWidget(f.sliderLabels[i], line, 0);
        grid->addWidget(f.sliders[i], line, 1);
        grid->addWidget(f.sliderTexts[i], line, 2);
        ++line;
    }
    f.advanced = named<QToolButton>(s, "advanced");
    f.advanced->setText(tr("Advanced"));
    row(f.advanced);
    f.analogMonitor = check(s, tr("Show on analog monior"), "analogMonitor");
    row(f.analogMonitor);
    f.osd = check(s, tr("Show OSD on analog monitor"), "osd");
    row(f.osd);
    f.watermark = check(s, tr("Watermark"), "watermark");
    row(f.watermark);

    f.primaryCaption = caption(s, tr("Primary stream"), "configLabel_1",
        tr("Primary stream is used for video recording."));
    row(f.primaryCaption);
    f.primaryFps0 = named<QComboBox>(s, "primaryFps0");
    f.primaryFpsLabel0 = label(s, tr("Frame rate"), "primaryFpsLabel0");
    row(f.primaryFpsLabel0, f.primaryFps0);
    f.primaryFpsSwitch = check(s, tr("Dynamic frame rate"), "primaryFpsSwitch");
    row(f.primaryFpsSwitch);
    f.primaryFps1 = named<QComboBox>(s, "primaryFps1");
    f.primaryFpsLabel1 = label(s, tr("Maximum frame rate"), "primaryFpsLabel1");
    row(f.primaryFpsLabel1, f.primaryFps1);
    f.primaryResolution = named<QComboBox>(s, "primaryResolution");
    f.primaryResolutionLabel = label(s, tr("Resolution"), "primaryResolutionLabel");
    row(f.primaryResolutionLabel, f.primaryResolution);
    f.primaryDeinterlace = check(s, tr("Software deinterlace"), "primaryDeinterlace");
    row(f.primaryDeinterlace);

    f.encodingCaption
        = caption(s, tr("Encoding"), "configLabel_2", tr("Encoding settings of primary stream."));
    row(f.encodingCaption);
    f.codec = named<QComboBox>(s, "codec");
    // Only a start list: showCapabilities replaces it with the codecs the channel names.
    f.codec->addItems({QStringLiteral("MPEG4"), QStringLiteral("MJPEG")});
    f.codecLabel = label(s, tr("Codec"), "codecLabel");
    row(f.codecLabel, f.codec);
    f.vbr = check(s, tr("Variable bit rate"), "vbr");
    row(f.vbr);
    f.deltaQuality = named<QSpinBox>(s, "deltaQuality");
    // The range has to come before the value. A spin box starts with the range 0 to 99, so
    // setValue(100) on its own would be cut to 99.
    f.deltaQuality->setRange(1, 100);
    f.deltaQuality->setValue(100);
    f.deltaQualityLabel = label(s, tr("Delta quality"), "deltaQualityLabel");
    row(f.deltaQualityLabel, f.deltaQuality);
    f.keyQuality = named<QSpinBox>(s, "keyQuality");
    f.keyQuality->setRange(1, 100);
    f.keyQuality->setValue(100);
    f.keyQualityLabel = label(s, tr("Key quality"), "keyQualityLabel");
    row(f.keyQualityLabel, f.keyQuality);
    f.cbr = check(s, tr("Constant bit rate"), "cbr");
    row(f.cbr);
    f.bitrate = named<QSpinBox>(s, "bitrate");
    // Holds until showCapabilities sets the channel's own limits.
    f.bitrate->setRange(1, 100);
    f.bitrate->setValue(100);
    f.bitrateLabel = label(s, tr("Bitrate (*)"), "bitrateLabel");
    row(f.bitrateLabel, f.bitrate);
    f.bitrates = named<QComboBox>(s, "bitrates");
    f.bitratesLabel = label(s, tr("Bitrate"), "bitratesLabel");
    row(f.bitratesLabel, f.bitrates);
    row(label(s, tr("(*) may also limit maximum bitrate for `Variable bit rate` option.")));

    f.secondaryCaption = caption(s, tr("Secondary stream"), "configLabel_3",
        tr("Secondary stream is used for video preview."));
    row(f.secondaryCaption);
    f.secondaryFps0 = named<QComboBox>(s, "secondaryFps0");
    f.secondaryFpsLabel0 = label(s, tr("Frame rate"), "secondaryFpsLabel0");
    row(f.secondaryFpsLabel0, f.secondaryFps0);
    f.secondaryFpsSwitch = check(s, tr("Dynamic frame rate"), "secondaryFpsSwitch");
    row(f.secondaryFpsSwitch);
    f.secondaryFps1 = named<QComboBox>(s, "secondaryFps1");
    f.secondaryFpsLabel1 = label(s, tr("Maximum frame rate"), "secondaryFpsLabel1");
    row(f.secondaryFpsLabel1, f.secondaryFps1);
    f.secondaryResolution = named<QComboBox>(s, "secondaryResolution");
    f.secondaryResolutionLabel = label(s, tr("Resolution"), "secondaryResolutionLabel");
    row(f.secondaryResolutionLabel, f.secondaryResolution);
    f.secondaryDeinterlace = check(s, tr("Software deinterlace"), "secondaryDeinterlace");
    row(f.secondaryDeinterlace);
    // line is now one past the last used row, and that empty row takes the spare height, so the
    // controls stay together at the top.
    grid->setRowStretch(line, 1);

    // Hidden until the settings are read.
    f.settings->hide();
    f.video->hide();

    // The view keeps no settings.
    delete localSettings;
    delete globalSettings;

    // 2. The channel.
    m_channel = pelkpage::objectOfView<IfVideoChannel>(services, name);

    // 3. The preview.
    m_preview = pelkpage::addChannelPreview(services, name, f.video, false);

    // 4.
    for (int i = 0; i < 5; ++i)
        connect(f.sliders[i], &QSlider::valueChanged, f.sliderTexts[i],
            QOverload<int>::of(&QLabel::setNum));

    // 5.
    connect(f.primaryFpsSwitch, &QCheckBox::toggled, f.primaryFps1, &QWidget::setVisible);
    // toggled carries the new state straight into setVisible. It is emitted only when the state
    // changes, which is why showSettings sets the visibility once itself.
    connect(f.primaryFpsSwitch, &QCheckBox::toggled, f.primaryFpsLabel1, &QWidget::setVisible);
    connect(f.secondaryFpsSwitch, &QCheckBox::toggled, f.secondaryFps1, &QWidget::setVisible);
    connect(f.secondaryFpsSwitch, &QCheckBox::toggled, f.secondaryFpsLabel1, &QWidget::setVisible);
}

// Lets go of the commands before the channel they were sent to. The destructor also has to be
// defined here, where Form is a complete type, because std::unique_ptr<Form> deletes it.
QPelkCameraConfigurationView2::~QPelkCameraConfigurationView2()
{
    m_infoCommand = {};
    m_settingsCommand = {};
    m_channel = {};
}

// Show events come repeatedly, for instance each time the window is restored. m_read keeps a later
// one from reading again, which would overwrite what the user has entered but not yet applied.
void QPelkCameraConfigurationView2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_read)
        readChannelSettings();
}

// Runs the two commands one after the other; the second is sent only if the first succeeded, and
// m_read becomes true only if both did. The commands are members, so their response records are
// still there when the form is filled below. With no channel, or when a command can't be created,
// the form stays hidden without a message from here.
void QPelkCameraConfigurationView2::readChannelSettings()
{
    const QString message
        = tr("Can't read channel settings ! Make sure you have rights to change settings and "
             "server is connected.");
    IfApp *app = &m_services.app();
    IfIoManager *registry = app->ioManager();
    AppLogInterface *log = &m_services.appLog();
    if (m_channel) {
        m_infoCommand = qIoCreate<QPelkGetVideoChannelInfo>(registry);
        bool info = false;
        if (m_infoCommand) {
            // The request goes out first; runCommand then follows the same command object to its
            // end and reports whether it succeeded.
            m_channel->request(m_infoCommand.get());
            info = QCmdDialog::runCommand(m_infoCommand.get(), this, log, message);
        }
        if (info) {
            m_settingsCommand = qIoCreate<QPelkGetVideoChannelSettings>(registry);
            if (m_settingsCommand) {
                m_channel->request(m_settingsCommand.get());
                if (QCmdDialog::runCommand(m_settingsCommand.get(), this, log, message))
                    m_read = true;
            }
        }
        if (m_read) {
            // Capabilities first: they fill the combo boxes and set the bit rate range. Selecting
            // a setting in a box that is still empty would have no effect.
            showCapabilities(m_infoCommand->responseRecord().info);
            showSettings(m_settingsCommand->responseRecord().settings);
        }
    }
    m_form->settings->setVisible(m_read);
    m_form->video->setVisible(m_read);
}

// Decides for each control whether it is shown and fills the lists. Some controls need two flags:
// those for encoding also need isCodec, and the dynamic frame rate also needs the stream's frame
// rate. Hidden controls stay in the form and are still read by formSettings.
void QPelkCameraConfigurationView2::showCapabilities(const QPelkVideoChannelInfo &info)
{
    Form &f = *m_form;
    const bool shown[5]
        = {info.isBrightness, info.isContrast, info.isSaturation, info.isHue, info.isSharpness};
    for (int i = 0; i < 5; ++i)
        setShown(shown[i], {f.sliders[i], f.sliderLabels[i], f.sliderTexts[i]});
    setShown(info.isAnalogMonitor, {f.analogMonitor, f.osd});
    setShown(info.isWatermark, {f.watermark});
    setShown(false, {f.advanced});
    setShown(info.isPrimaryFrameRate || info.isPrimaryResolution, {f.primaryCaption});
    setShown(info.isPrimaryFrameRate, {f.primaryFps0, f.primaryFpsLabel0});
    setShown(info.isPrimaryFrameRate && info.isPrimaryDynamicFps,
        {f.primaryFpsSwitch, f.primaryFps1, f.primaryFpsLabel1});
    setShown(info.isPrimarySwDeinterlace, {f.primaryDeinterlace});
    setShown(info.isPrimaryResolution, {f.primaryResolution, f.primaryResolutionLabel});
    setShown(info.isSecondaryFrameRate || info.isSecondaryResolution, {f.secondaryCaption});
    setShown(info.isSecondaryFrameRate, {f.secondaryFps0, f.secondaryFpsLabel0});
    setShown(info.isSecondaryFrameRate && info.isSecondaryDynamicFps,
        {f.secondaryFpsSwitch, f.secondaryFps1, f.secondaryFpsLabel1});
    setShown(info.isSecondaryFrameRate && info.isSecondarySwDeinterlace, {f.secondaryDeinterlace});
    setShown(info.isSecondaryResolution, {f.secondaryResolution, f.secondaryResolutionLabel});
    setShown(info.isCodec, {f.encodingCaption, f.codec, f.codecLabel});
    setShown(info.isCodec && info.isKeyQuality, {f.keyQuality, f.keyQualityLabel});
    setShown(info.isCodec && info.isDeltaQuality, {f.deltaQuality, f.deltaQualityLabel});
    setShown(info.isCodec && info.isCbr, {f.cbr});
    setShown(info.isCodec && info.isVbr, {f.vbr});
    // A channel that names bit rates gets the combo box, one that names none gets the spin box.
    // Without isCodec neither is shown, and bitrateList is false. The flag is kept because
    // showSettings and formSettings read bitRate differently in the two cases.
    f.bitrateList = info.isCodec && !info.bitrates.isEmpty();
    setShown(f.bitrateList, {f.bitrates, f.bitratesLabel});
    setShown(info.isCodec && info.bitrates.isEmpty(), {f.bitrate, f.bitrateLabel});

    AppLogInterface *log = &m_services.appLog();
    // Both boxes of a stream have the same maximum, so only the first call passes the log;
    // otherwise an excessive maximum would be reported twice per stream.
    fillFrameRates(f.primaryFps0, info.primaryMaxFps, log);
    fillFrameRates(f.primaryFps1, info.primaryMaxFps, nullptr);
    fillFrameRates(f.secondaryFps0, info.secondaryMaxFps, log);
    fillFrameRates(f.secondaryFps1, info.secondaryMaxFps, nullptr);
    fillResolutions(f.primaryResolution, info.primaryResolutions);
    fillResolutions(f.secondaryResolution, info.secondaryResolutions);
    // The start entries from the constructor have to go first, or the rows would no longer match
    // the channel's codec numbers.
    f.codec->clear();
    f.codec->addItems(info.codecs);
    f.bitrates->clear();
    f.bitrates->addItems(info.bitrates);
    f.bitrate->setRange(info.minBitrate, info.maxBitrate);
}

// Puts the settings into the controls. It needs showCapabilities to have run, since it selects
// rows in lists and values in ranges that are set there.
void QPelkCameraConfigurationView2::showSettings(const QPelkVideoChannelSettings &settings)
{
    Form &f = *m_form;
    f.enabled->setChecked(settings.enabled);
    f.name->setText(settings.name);
    const int values[5] = {settings.brightness, settings.contrast, settings.saturation,
        settings.hue, settings.sharpness};
    for (int i = 0; i < 5; ++i) {
        // The slider limits the value to 0 to 10000. The text is taken from the slider rather than
        // from the setting, so for 12000 both show 10000.
        f.sliders[i]->setValue(values[i]);
        // Also when the value did not change.
        f.sliderTexts[i]->setNum(f.sliders[i]->value());
    }
    f.analogMonitor->setChecked(settings.showOnAnalogMonitor);
    f.osd->setChecked(settings.showOsdOnAnalogMonitor);
    f.watermark->setChecked(settings.watermark);

    // The rate is one more than the row: 25 selects row 24. A rate of 0 gives -1, which selects
    // nothing, and formSettings turns that back into 0.
    f.primaryFps0->setCurrentIndex(settings.primaryFrameRate0 - 1);
    f.primaryFps1->setCurrentIndex(settings.primaryFrameRate1 - 1);
    f.primaryDeinterlace->setChecked(settings.primarySwDeinterlace);
    f.primaryFpsSwitch->setChecked(settings.primaryFrameRateSwitch);
    // Needed besides the toggled connection: showCapabilities may just have shown these two, and a
    // switch that was off and stays off emits nothing that would hide them.
    setShown(settings.primaryFrameRateSwitch, {f.primaryFps1, f.primaryFpsLabel1});
    selectData(f.primaryResolution, settings.primaryResolution);

    f.secondaryFps0->setCurrentIndex(settings.secondaryFrameRate0 - 1);
    f.secondaryFps1->setCurrentIndex(settings.secondaryFrameRate1 - 1);
    f.secondaryDeinterlace->setChecked(settings.secondarySwDeinterlace);
    f.secondaryFpsSwitch->setChecked(settings.secondaryFrameRateSwitch);
    setShown(settings.secondaryFrameRateSwitch, {f.secondaryFps1, f.secondaryFpsLabel1});
    selectData(f.secondaryResolution, settings.secondaryResolution);

    f.codec->setCurrentIndex(settings.codec);
    f.keyQuality->setValue(settings.keyQuality);
    f.deltaQuality->setValue(settings.deltaQuality);
    f.vbr->setChecked(!settings.cbr);
    f.cbr->setChecked(settings.cbr);
    // bitRate is a row when the channel has a list and the number itself when it has none. With
    // the list {"512", "1024", "2048"} the setting 2 selects "2048"; without a list, 2 goes into
    // the spin box as it is.
    if (f.bitrateList)
        f.bitrates->setCurrentIndex(settings.bitRate);
    else
        f.bitrate->setValue(settings.bitRate);
}

// The reverse of showSettings, with the same offsets and the same slider order. Controls that the
// channel does not support are read as well; they hold what showSettings put into them, within
// their own range. A field added to one of the two methods therefore belongs in the other too.
QPelkVideoChannelSettings QPelkCameraConfigurationView2::formSettings() const
{
    const Form &f = *m_form;
    QPelkVideoChannelSettings settings;
    settings.enabled = f.enabled->isChecked();
    settings.name = f.name->text();
    settings.brightness = f.sliders[0]->value();
    settings.contrast = f.sliders[1]->value();
    settings.saturation = f.sliders[2]->value();
    settings.hue = f.sliders[3]->value();
    settings.sharpness = f.sliders[4]->value();
    settings.codec = f.codec->currentIndex();
    settings.cbr = f.cbr->isChecked();
    settings.keyQuality = f.keyQuality->value();
    settings.deltaQuality = f.deltaQuality->value();
    // Must make the same choice as showSettings: the row for a list, the number otherwise.
    settings.bitRate = f.bitrateList ? f.bitrates->currentIndex() : f.bitrate->value();
    settings.primaryFrameRateSwitch = f.primaryFpsSwitch->isChecked();
    // Row 24 becomes the rate 25; an empty box has the row -1 and gives 0.
    settings.primaryFrameRate0 = f.primaryFps0->currentIndex() + 1;
    settings.primaryFrameRate1 = f.primaryFps1->currentIndex() + 1;
    settings.primarySwDeinterlace = f.primaryDeinterlace->isChecked();
    settings.secondaryFrameRateSwitch = f.secondaryFpsSwitch->isChecked();
    settings.secondaryFrameRate0 = f.secondaryFps0->currentIndex() + 1;
    settings.secondaryFrameRate1 = f.secondaryFps1->currentIndex() + 1;
    settings.secondarySwDeinterlace = f.secondaryDeinterlace->isChecked();
    settings.primaryResolution = currentData(f.primaryResolution);
    settings.secondaryResolution = currentData(f.secondaryResolution);
    // The form has no control for this one, so it is the same in every record sent.
    settings.sendMotionEvents = false;
    settings.showOnAnalogMonitor = f.analogMonitor->isChecked();
    settings.showOsdOnAnalogMonitor = f.osd->isChecked();
    settings.watermark = f.watermark->isChecked();
    return settings;
}

// Sends the whole form as one record, not only what was changed.
void QPelkCameraConfigurationView2::applyChanges()
{
    // Before a successful reading the controls hold only their start values, such as 100 for both
    // qualities, and sending those would replace the channel's real settings.
    if (!m_read)
        return;
    IfApp *app = &m_services.app();
    QIfHolder<QPelkSetVideoChannelSettings> command
        = qIoCreate<QPelkSetVideoChannelSettings>(app->ioManager());
    if (!command)
        return;
    command->requestRecord().settings = formSettings();
    // Without a channel nobody would ever answer the command, so it is finished here, and
    // runCommand gets a command that has already ended.
    if (m_channel)
        m_channel->request(command.get());
    else
        command->finish(10);
    QCmdDialog::runCommand(command.get(), this, &m_services.appLog(),
        tr("Can't apply settings. Command returned error !"));
}
