/*
 * Builds a settings page and ties each control to the service that holds its value. The
 * constructor first creates the widgets, then loads the current values, and mostly connects a
 * change signal only after its control is filled, so that opening the page writes nothing back.
 * From then on a user's change runs through one slot straight into the service. Services may be
 * absent: the slots check for them, and the snapshot row is hidden without its service.
 */
#include "client/window/generalconfigurationview.h"

#include "client/shell/audioplayerinterface.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/languagemanager.h"
#include "client/shell/plugininterface.h"
#include "client/shell/prompt.h"
#include "client/shell/snapshotinterface.h"
#include "client/shell/stylemanager.h"

#include <QAudioDeviceInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>

QKivGeneralConfigurationView::QKivGeneralConfigurationView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_shell(services.shell())
    , m_languages(services.root().languageManager())
    , m_styles(services.root().styleManager())
{
    // Must come first: everything below fills or connects widgets that setupUi() creates.
    setupUi();
    PluginManagerInterface &plugins = services.pluginManager();

    QObject *snapshots = plugins.object(QStringLiteral("Snapshots"));
    // The cast gives null both for a missing plugin object and for one without the interface;
    // either way the whole snapshot row disappears.
    m_snapshots = qobject_cast<SnapshotInterface *>(snapshots);
    if (m_snapshots) {
        m_snapshotEdit->setText(m_snapshots->snapshotPath());
    } else {
        m_snapshotButton->hide();
        m_snapshotEdit->hide();
        m_snapshotLabel->hide();
    }
    connect(m_snapshotButton, &QPushButton::clicked, this,
        &QKivGeneralConfigurationView::selectSnapshotPath);
    connect(m_snapshotEdit, &QLineEdit::editingFinished, this,
        &QKivGeneralConfigurationView::updateSnapshotPath);

    // Each entry carries its QAudioDeviceInfo as item data, which audioDeviceChanged() reads back.
    // The names list runs parallel to the rows, so an index in it is also a combo box index.
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    QStringList names;
    for (const QAudioDeviceInfo &device : devices) {
        m_audio->addItem(device.deviceName(), QVariant::fromValue(device));
        names << device.deviceName();
    }
    if (devices.isEmpty()) {
        m_test->setEnabled(false);
    } else {
        // The signal activated comes only from a choice by the user, so the setCurrentIndex()
        // below does not switch the player's device.
        connect(m_audio, qOverload<int>(&QComboBox::activated), this,
            &QKivGeneralConfigurationView::audioDeviceChanged);
        AudioPlayerInterface *player = services.shell().audioPlayer();
        // The player's own device is preferred, then the system's default output. If neither name
        // is listed the index stays -1 and the combo box shows no choice; of devices with equal
        // names the first is taken.
        int index = player ? names.indexOf(player->deviceName()) : -1;
        if (index < 0)
            index = names.indexOf(QAudioDeviceInfo::defaultOutputDevice().deviceName());
        m_audio->setCurrentIndex(index);
    }

    QObject *quick = plugins.object(QStringLiteral("QuickAccessManager"));
    // The manager is known only as a QObject, so the property is looked up in its meta-object.
    // Without it the spin box stays unconnected at its minimum, 0.
    if (quick && quick->metaObject()->indexOfProperty("delay") >= 0) {
        m_quickAccess = quick;
        connect(m_delay, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &QKivGeneralConfigurationView::quickActionDelayChanged);
        // Connected by signature because the class that declares the signal is not known here; a
        // delay changed elsewhere then shows in the spin box.
        connect(m_quickAccess, SIGNAL(delayChanged(int)), this, SLOT(updateDelay(int)));
        updateDelay(m_quickAccess->property("delay").toInt());
    }

    // The visible text is translated, while the item data holds the fixed key that styleChanged()
    // hands to the style manager.
    m_style->addItem(tr("Dark"), QStringLiteral("kiv"));
    m_style->addItem(tr("Light"), QStringLiteral("win"));
    // Without a style manager the second entry is shown. The index is set before the connection,
    // so this does not call setStyle().
    m_style->setCurrentIndex(m_styles && m_styles->isKivStyle() ? 0 : 1);
    connect(m_style, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QKivGeneralConfigurationView::styleChanged);

    if (m_languages) {
        m_language->addItems(m_languages->languageNames());
        // A current language missing from the list gives -1, which leaves the combo box without a
        // choice rather than on a wrong one.
        m_language->setCurrentIndex(m_language->findText(
            m_languages->currentLanguage(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // Connected after filling, since addItems() on an empty combo box already changes the index
    // and would set the first language.
    connect(m_language, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QKivGeneralConfigurationView::languageChanged);
}

QKivGeneralConfigurationView::~QKivGeneralConfigurationView() = default;

void QKivGeneralConfigurationView::setupUi()
{
    setObjectName(QStringLiteral("QKivGeneralConfigurationView"));
    setWindowTitle(QStringLiteral("QKivGeneralConfigurationView"));
    resize(1327, 1008);
    auto *main = new QGridLayout(this);
    main->setObjectName(QStringLiteral("gridLayout_4"));
    main->setSpacing(6);
    main->setContentsMargins(11, 11, 11, 11);

    // Makes a titled box with its grid and returns both: the box is the parent for the widgets,
    // the grid takes their positions.
    const auto group
        = [this](const char *object, const QString &title, int spacing, const char *layoutName) {
              auto *box = new QGroupBox(title, this);
              box->setObjectName(QLatin1String(object));
              auto *grid = new QGridLayout(box);
              grid->setObjectName(QLatin1String(layoutName));
              grid->setSpacing(spacing);
              grid->setContentsMargins(40, 30, 40, 40);
              return std::make_pair(box, grid);
          };
    const auto label = [](const char *object, const QString &text, QWidget *parent) {
        auto *made = new QLabel(text, parent);
        made->setObjectName(QLatin1String(object));
        return made;
    };

    auto general = group("configGroupBox", tr("General settings"), 6, "gridLayout");
    QLabel *languageLabel = label("label_4", tr("Language"), general.first);
    languageLabel->setMinimumWidth(100);
    general.second->addWidget(languageLabel, 0, 0);
    m_language = new QComboBox(general.first);
    m_language->setObjectName(QStringLiteral("languageComboBox"));
    m_language->setMinimumWidth(150);
    general.second->addWidget(m_language, 0, 1);
    general.second->addWidget(label("label_3", tr("Visual style"), general.first), 1, 0);
    m_style = new QComboBox(general.first);
    m_style->setObjectName(QStringLiteral("styleComboBox"));
    general.second->addWidget(m_style, 1, 1);
    general.second->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    main->addWidget(general.first, 0, 0);

    auto media = group("configGroupBox_2", tr("Video and audio"), 10, "gridLayout_2");
    QLabel *audioLabel = label("label_2", tr("Audio device"), media.first);
    audioLabel->setMinimumWidth(100);
    media.second->addWidget(audioLabel, 0, 0);
    auto *audioRow = new QHBoxLayout;
    audioRow->setObjectName(QStringLiteral("horizontalLayout"));
    audioRow->setSpacing(6);
    m_audio = new QComboBox(media.first);
    m_audio->setObjectName(QStringLiteral("audioComboBox"));
    m_test = new QPushButton(tr("TEST"), media.first);
    m_test->setObjectName(QStringLiteral("testButton"));
    audioRow->addWidget(m_audio);
    audioRow->addWidget(m_test);
    media.second->addLayout(audioRow, 0, 1);
    m_dxva = new QCheckBox(
        tr("Use hardware accelerated decoding DXVA 2.0 when possible"), media.first);
    m_dxva->setObjectName(QStringLiteral("checkBox_2"));
    media.second->addWidget(m_dxva, 1, 0, 1, 2);
    // Decoding follows the core's media back end here; the switch has no
    // meaning on this platform.
    m_dxva->hide();
    media.second->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    main->addWidget(media.first, 1, 0);

    auto other = group("configGroupBox_1", tr("Other settings"), 6, "gridLayout_3");
    other.second->setHorizontalSpacing(20);
    other.second->addWidget(
        label("quickActionDelayLabel", tr("Quick access apply timeout"), other.first), 0, 0);
    m_delay = new QDoubleSpinBox(other.first);
    m_delay->setObjectName(QStringLiteral("quickActionDelaySpinBox"));
    // One decimal means steps of 100 ms. A delay of 1260 ms shows as 1.3 s, but the manager keeps
    // 1260 until the user changes the value.
    m_delay->setDecimals(1);
    m_delay->setMinimum(0);
    // The upper limit of 10000 s is 10,000,000 ms, which still fits the int property.
    m_delay->setMaximum(10000);
    m_delay->setSingleStep(0.1);
    m_delay->setSuffix(QStringLiteral(" s"));
    other.second->addWidget(m_delay, 0, 1);
    m_snapshotLabel = label("snapshotLabel", tr("Snapshot path"), other.first);
    other.second->addWidget(m_snapshotLabel, 1, 0);
    m_snapshotEdit = new QLineEdit(other.first);
    m_snapshotEdit->setObjectName(QStringLiteral("snapshotLineEdit"));
    // Spans columns 1 and 2, which puts the browse button in column 3.
    other.second->addWidget(m_snapshotEdit, 1, 1, 1, 2);
    m_snapshotButton = new QPushButton(QStringLiteral("..."), other.first);
    m_snapshotButton->setObjectName(QStringLiteral("snapshotButton"));
    other.second->addWidget(m_snapshotButton, 1, 3);
    other.second->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    main->addWidget(other.first, 2, 0);

    // The two stretching rows take up the spare height, keeping the groups at the top and the
    // restart note at the bottom.
    main->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 0);
    main->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
    m_info = label("label",
        QStringLiteral("<img src=\":/icons/info.png\"/> ")
            + tr("All changes made in language section will be visible after application "
                 "restart."),
        this);
    m_info->setTextFormat(Qt::RichText);
    main->addWidget(m_info, 5, 0, 1, 2);

    // Uses pressed, not clicked, so the tone starts when the button goes down.
    connect(m_test, &QPushButton::pressed, this, &QKivGeneralConfigurationView::testAudio);
}

void QKivGeneralConfigurationView::testAudio()
{
    // Asked of the shell at each use instead of being stored, because the player can go away while
    // the page is open.
    if (AudioPlayerInterface *player = m_shell.audioPlayer())
        player->playTestTone();
}

void QKivGeneralConfigurationView::updateDelay(int ms)
{
    // Without the blocker, showing a delay would emit valueChanged and write the rounded value
    // back to the manager that has just reported it.
    const QSignalBlocker blocker(m_delay);
    m_delay->setValue(ms / 1000.0);
}

void QKivGeneralConfigurationView::audioDeviceChanged(int index)
{
    AudioPlayerInterface *player = m_shell.audioPlayer();
    // An index outside the list gives an invalid QVariant, which fails the conversion test below
    // and leaves the player alone.
    const QVariant device = m_audio->itemData(index);
    if (player && device.canConvert<QAudioDeviceInfo>())
        player->setAudioDevice(device.value<QAudioDeviceInfo>());
}

void QKivGeneralConfigurationView::quickActionDelayChanged(double seconds)
{
    // Seconds become whole milliseconds, 1.5 giving 1500. Rounding matters because a product just
    // below a whole number would lose a millisecond if truncated.
    if (m_quickAccess)
        m_quickAccess->setProperty("delay", qRound(seconds * 1000));
}

void QKivGeneralConfigurationView::styleChanged(int index)
{
    if (m_styles)
        m_styles->setStyle(m_style->itemData(index).toString());
}

void QKivGeneralConfigurationView::languageChanged(int index)
{
    // The language manager identifies languages by the same names it listed, so the item text
    // serves as the key.
    if (m_languages)
        m_languages->setLanguage(m_language->itemText(index));
}

void QKivGeneralConfigurationView::selectSnapshotPath()
{
    const QString folder
        = QPrompt::getExistingDirectory(this, tr("Select snapshot path"), m_snapshotEdit->text());
    // An empty answer means no folder was chosen; the present path stays.
    if (folder.isEmpty())
        return;
    m_snapshotEdit->setText(folder);
    // setText() does not emit editingFinished, so the service has to be told here as well.
    if (m_snapshots)
        m_snapshots->setSnapshotPath(folder);
}

void QKivGeneralConfigurationView::updateSnapshotPath()
{
    // Runs on Return or when the field loses focus, not at each keystroke, so half-typed paths are
    // not passed on during typing.
    if (m_snapshots)
        m_snapshots->setSnapshotPath(m_snapshotEdit->text());
}
