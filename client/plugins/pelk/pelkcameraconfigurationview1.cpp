/*
 * Edits the transmission settings and preset names of one camera channel by exchanging messages
 * with its server. The constructor builds the form, finds the channel, adds a preview and then
 * calls loadSettings, which fills the widgets from the reply to QPelkGetCameraInfo; applyChanges
 * reads the same widgets back into a QPelkSetCameraInfo. The widgets are the only copy of the
 * settings in between. Presets do not wait for Apply: adding, editing and removing each send a
 * message at once and then keep the table in step. The channel may be absent or detached, so
 * isServed guards these exchanges.
 */
#include "client/plugins/pelk/pelkcameraconfigurationview1.h"

#include "client/plugins/pelk/pelkpage.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "framework/generalmessages.h"
#include "framework/iotype.h"
#include "media/ifchannels.h"
#include "messages/pelk_messages/pelkmessages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const char kCameraDefaultMessage[] = "DEFAULT_MESSAGE";

// The sliders count in hundredths: 10 gives "0.1", 125 gives "1.25" and 200 gives "2", as the 'g'
// format drops trailing zeros.
QString hundredths(int value)
{
    return QString::number(value / 100.0, 'g', 6);
}

// For the frame rates the position of an item is the value exchanged with the server, so
// reordering the items changes what a stored setting means.
QComboBox *levelBox(const char *name, const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    return box;
}

QSpinBox *qualityBox(const char *name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range must be set before the value: a new spin box ends at 99 and would cut 100 down to
    // that.
    box->setRange(1, 100);
    box->setValue(100);
    return box;
}

QGroupBox *section(const QString &title, const QString &toolTip, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setToolTip(toolTip);
    return box;
}

} // namespace

// Dialog.

QSetPresetNameDialog::QSetPresetNameDialog(QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(tr("Set preset"));
    resize(313, 89);
    setMaximumSize(313, 89);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    row->addWidget(new QLabel(tr("preset"), this));
    m_preset = new QLineEdit(this);
    m_preset->setObjectName(QStringLiteral("presetEdit"));
    m_preset->setMaximumWidth(45);
    row->addWidget(m_preset);
    row->addWidget(new QLabel(tr("name:"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    row->addWidget(m_name);
    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    buttons->addStretch(1);
    m_ok = new QPushButton(tr("OK"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    // Reacts to pressed and not to clicked, so the dialog closes as soon as the button goes down.
    connect(m_ok, &QPushButton::pressed, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::pressed, this, &QDialog::reject);
}

// Returns -1 for anything that is not a usable number: "12" gives 12, while "abc", "-3" and a
// number too large for int give -1. Zero is accepted.
int QSetPresetNameDialog::preset() const
{
    bool ok = false;
    const int number = m_preset->text().toInt(&ok, 10);
    return ok && number >= 0 ? number : -1;
}

QString QSetPresetNameDialog::name() const
{
    return m_name->text();
}

// The number tells the server which preset is renamed, so it is locked while editing. Read-only
// stops typing but not setText, which editPreset uses afterwards to fill the field.
void QSetPresetNameDialog::setEditMode(bool edit)
{
    if (edit)
        setWindowTitle(QStringLiteral("Edit preset"));
    m_preset->setReadOnly(edit);
}

// View.

QPelkCameraConfigurationView1::QPelkCameraConfigurationView1(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // 1. The form.
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    layout->addLayout(left);

    // Shared by streams 1 and 2, where index 0 is UNLIMITED and index 3 is LOWEST.
    const QStringList levels {tr("UNLIMITED"), tr("MEDIUM"), tr("LOW"), tr("LOWEST")};
    QGroupBox *stream1 = section(tr("Stream 1"),
        tr("High quality stream. Server passes data received from device directly to KIV. "
           "Requires high network bandwidth, consumes the least CPU on the server. "),
        this);
    auto *form1 = new QFormLayout(stream1);
    m_frameRate1 = levelBox("frameRate1Box", levels, stream1);
    form1->addRow(tr("Frame rate"), m_frameRate1);
    left->addWidget(stream1);

    QGroupBox *stream2 = section(tr("Stream 2"),
        tr("Medium quality stream. Server prepares stream according to its configuration. "
           "Bandwidth and quality depends on server configuration."),
        this);
    auto *form2 = new QFormLayout(stream2);
    m_frameRate2 = levelBox("frameRate2Box", levels, stream2);
    form2->addRow(tr("Frame rate"), m_frameRate2);
    left->addWidget(stream2);

    QGroupBox *stream3 = section(tr("Stream 3"),
        tr("Low bandwidth stream suitable for WAN connections. Server prepares stream for each "
           "connected client separately. Consumes the most CPU time of the server ( depending "
           "on number of connected clients )."),
        this);
    auto *form3 = new QFormLayout(stream3);
    // This stream has three levels of its own, so its index runs from 0 to 2 and not to 3.
    m_frameRate3 = levelBox("frameRate3Box", {tr("FAST"), tr("MEDIUM"), tr("SLOW")}, stream3);
    // These names stay untranslated because loading and applying find the codec by comparing this
    // very text.
    m_codec = levelBox("codecBox", {QStringLiteral("MPEG4"), QStringLiteral("MJPEG")}, stream3);
    m_keyQuality = qualityBox("keyQualityBox", stream3);
    m_deltaQuality = qualityBox("deltaQualityBox", stream3);
    form3->addRow(tr("Frame rate"), m_frameRate3);
    form3->addRow(tr("Codec"), m_codec);
    form3->addRow(tr("Key quality"), m_keyQuality);
    form3->addRow(tr("Delta quality"), m_deltaQuality);
    left->addWidget(stream3);

    QGroupBox *ptz = section(tr("Pan Tilt Zoom"), QString(), this);
    auto *ptzLayout = new QGridLayout(ptz);
    ptzLayout->addWidget(new QLabel(tr("Speed correction"), ptz), 0, 0, 1, 3);
    // Adds one row of label, slider and read-only value, and hands the two widgets back through
    // the pointers so that the members can be set.
    const auto correction = [ptz, ptzLayout](int line, const QString &text, const char *slider,
                                const char *edit, QSlider **sliderOut, QLineEdit **editOut) {
        auto *bar = new QSlider(Qt::Horizontal, ptz);
        bar->setObjectName(QLatin1String(slider));
        // Stands for factors from 0.1 to 2; the slider pulls values outside back to the nearer
        // end.
        bar->setRange(10, 200);
        bar->setValue(10);
        auto *value = new QLineEdit(ptz);
        value->setObjectName(QLatin1String(edit));
        value->setReadOnly(true);
        value->setMaximumWidth(60);
        ptzLayout->addWidget(new QLabel(text, ptz), line, 0);
        ptzLayout->addWidget(bar, line, 1);
        ptzLayout->addWidget(value, line, 2);
        *sliderOut = bar;
        *editOut = value;
    };
    correction(1, tr("Pan correction"), "panSlider", "panEdit", &m_pan, &m_panEdit);
    correction(2, tr("Tilt correction"), "tiltSlider", "tiltEdit", &m_tilt, &m_tiltEdit);
    left->addWidget(ptz);
    left->addStretch(1);

    auto *right = new QVBoxLayout;
    layout->addLayout(right, 1);
    QGroupBox *presets = section(tr("Preset names"), QString(), this);
    auto *presetsLayout = new QVBoxLayout(presets);
    // Column 0 holds the preset number and column 1 its name; the other methods rely on this
    // order.
    m_presets = new QTableWidget(0, 2, presets);
    m_presets->setObjectName(QStringLiteral("presetsWidget"));
    m_presets->setHorizontalHeaderLabels({tr("preset"), tr("name")});
    // Cells cannot be edited in place, as such a change would never reach the server. A double
    // click opens the dialog instead.
    m_presets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_presets->setSelectionMode(QAbstractItemView::SingleSelection);
    m_presets->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_presets->horizontalHeader()->setStretchLastSection(true);
    m_presets->verticalHeader()->hide();
    presetsLayout->addWidget(m_presets);
    auto *presetButtons = new QHBoxLayout;
    presetsLayout->addLayout(presetButtons);
    m_addPreset = new QPushButton(tr("Add preset name"), presets);
    m_addPreset->setObjectName(QStringLiteral("addPresetButton"));
    m_removePreset = new QPushButton(tr("Remove preset"), presets);
    m_removePreset->setObjectName(QStringLiteral("removePresetButton"));
    presetButtons->addWidget(m_addPreset);
    presetButtons->addWidget(m_removePreset);
    presetButtons->addStretch(1);
    right->addWidget(presets);

    auto *previewRow = new QHBoxLayout;
    right->addLayout(previewRow);
    previewRow->addWidget(new QLabel(tr("Preview :"), this));
    m_stream = levelBox("streamBox", {tr("Stream 1"), tr("Stream 2"), tr("Stream 3")}, this);
    previewRow->addWidget(m_stream);
    previewRow->addStretch(1);
    m_videoWidget = new QWidget(this);
    m_videoWidget->setObjectName(QStringLiteral("videoWidget"));
    m_videoWidget->setMinimumSize(320, 240);
    right->addWidget(m_videoWidget, 1);

    // Starts on "Stream 3". The preview follows the activated signal, which comes from a user's
    // choice only, so this call does not reach it.
    m_stream->setCurrentIndex(2);
    // The sliders are not connected yet, so their starting value of 10 is written as "0.1" by
    // hand. It stays there if no settings can be loaded.
    m_panEdit->setText(hundredths(m_pan->value()));
    m_tiltEdit->setText(hundredths(m_tilt->value()));

    // 2. The view keeps no settings.
    delete localSettings;
    // The view owns both objects it is given. Null is fine here and is what the tabbed page
    // passes.
    delete globalSettings;

    // 3. The channel.
    m_channel = pelkpage::objectOfView<IfVideoChannel>(services, name);

    // 4. The preview.
    m_preview = pelkpage::addChannelPreview(services, name, m_videoWidget, true);
    // The channel may have no preview, and then choosing a stream has no effect. The slot receives
    // the box's index, 0 for "Stream 1".
    if (m_preview)
        connect(m_stream, SIGNAL(activated(int)), m_preview, SLOT(setStream(int)));

    // 5.
    loadSettings();

    // 6.
    if (parent)
        connect(parent, SIGNAL(apply()), this, SLOT(applyChanges()));
    connect(m_addPreset, &QPushButton::clicked, this, &QPelkCameraConfigurationView1::addPreset);
    connect(
        m_removePreset, &QPushButton::clicked, this, &QPelkCameraConfigurationView1::removePreset);
    // The column is ignored, so a double click on the number or on the name opens the same dialog.
    connect(m_presets, &QTableWidget::cellDoubleClicked, this,
        [this](int row, int) { editPreset(row); });
    // Connected after loadSettings, which therefore writes the two edits itself. From here on they
    // follow the sliders.
    connect(m_tilt, &QSlider::valueChanged, this, &QPelkCameraConfigurationView1::onTiltSlider);
    connect(m_pan, &QSlider::valueChanged, this, &QPelkCameraConfigurationView1::onPanSlider);
}

QPelkCameraConfigurationView1::~QPelkCameraConfigurationView1()
{
    // Drops the channel ahead of the other members and before the base class deletes the child
    // widgets.
    m_channel = {};
}

// Asked anew before an exchange and not remembered, since a dialog may have been open in the
// meantime. The null test must stay first.
bool QPelkCameraConfigurationView1::isServed() const
{
    return m_channel && m_channel->isAttached();
}

// Without a served channel the form keeps its starting values and the preset table stays empty.
void QPelkCameraConfigurationView1::loadSettings()
{
    if (!isServed())
        return;
    IfApp *app = &m_services.app();
    QIfHolder<QPelkGetCameraInfo> command = qIoCreate<QPelkGetCameraInfo>(app->ioManager());
    if (command) {
        // The request goes out first, and runCommand then reports how it ended. The response is
        // read only on success; after a failure the form is left as it was.
        m_channel->request(command.get());
        if (QCmdDialog::runCommand(command.get(), this, &m_services.appLog(),
                QString::fromLatin1(kCameraDefaultMessage))) {
            // Code 1 selects MPEG4 and 2 selects MJPEG; with any other code the box keeps its
            // current entry.
            const QPelkCameraInfo &info = command->responseRecord().info;
            if (info.codec == 1)
                m_codec->setCurrentIndex(m_codec->findText(QStringLiteral("MPEG4")));
            else if (info.codec == 2)
                m_codec->setCurrentIndex(m_codec->findText(QStringLiteral("MJPEG")));
            m_frameRate1->setCurrentIndex(info.frameRate1);
            m_frameRate2->setCurrentIndex(info.frameRate2);
            m_frameRate3->setCurrentIndex(info.frameRate3);
            m_keyQuality->setValue(info.keyQuality);
            m_deltaQuality->setValue(info.deltaQuality);
            // The sliders limit what they are given: a correction of 250 is held as 200 and shown
            // as "2", and a later Apply sends 200.
            m_pan->setValue(info.panCorrection);
            m_tilt->setValue(info.tiltCorrection);
            // The edits show what the sliders now hold.
            m_panEdit->setText(hundredths(m_pan->value()));
            m_tiltEdit->setText(hundredths(m_tilt->value()));
        }
    }
    // The names come from the channel object and not from the reply, so they are listed even if
    // the command failed. The map yields them in ascending order of number.
    const QMap<int, QString> names = m_channel->presets();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        insertPreset(it.key(), it.value());
}

void QPelkCameraConfigurationView1::applyChanges()
{
    if (!isServed())
        return;
    IfApp *app = &m_services.app();
    QIfHolder<QPelkSetCameraInfo> command = qIoCreate<QPelkSetCameraInfo>(app->ioManager());
    if (!command)
        return;
    // A reference into the command's own record, which has to be filled completely before the
    // request below.
    QPelkCameraInfo &info = command->requestRecord().info;
    // The reverse of the mapping in loadSettings; the two must be changed together.
    if (m_codec->currentText() == QLatin1String("MPEG4"))
        info.codec = 1;
    else if (m_codec->currentText() == QLatin1String("MJPEG"))
        info.codec = 2;
    // Sent as bare indexes, just as loadSettings sets them: "MEDIUM" is 1 in all three boxes.
    info.frameRate1 = m_frameRate1->currentIndex();
    info.frameRate2 = m_frameRate2->currentIndex();
    info.frameRate3 = m_frameRate3->currentIndex();
    info.keyQuality = m_keyQuality->value();
    info.deltaQuality = m_deltaQuality->value();
    info.panCorrection = m_pan->value();
    info.tiltCorrection = m_tilt->value();
    m_channel->request(command.get());
    // The result is not needed, because the form keeps showing the user's values either way.
    QCmdDialog::runCommand(
        command.get(), this, &m_services.appLog(), QString::fromLatin1(kCameraDefaultMessage));
}

// Changes the table only and sends nothing, so loadSettings can use it without echoing the names
// back to the server. A number found in the table gets the new name in its row, otherwise a row is
// added at the end.
void QPelkCameraConfigurationView1::insertPreset(int preset, const QString &name)
{
    const QList<QTableWidgetItem *> found
        = m_presets->findItems(QString::number(preset), Qt::MatchExactly);
    // The search covers the names too. The column test keeps a preset that is merely called "5"
    // from being taken for preset number 5.
    if (!found.isEmpty() && found.first()->column() == 0) {
        const int row = found.first()->row();
        QTableWidgetItem *text = m_presets->item(row, 1);
        if (!text) {
            text = new QTableWidgetItem;
            m_presets->setItem(row, 1, text);
        }
        text->setText(name);
        return;
    }
    const int row = m_presets->rowCount();
    m_presets->insertRow(row);
    auto *number = new QTableWidgetItem;
    // Stored as an int and not as text; editing and removing read it back with toInt().
    number->setData(Qt::DisplayRole, preset);
    number->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    m_presets->setItem(row, 0, number);
    m_presets->setItem(row, 1, new QTableWidgetItem(name));
}

// The caller must have checked isServed, as the channel is used here without a test. The message
// is sent without runCommand, so no outcome comes back to the caller.
void QPelkCameraConfigurationView1::sendPresetName(int preset, const QString &name)
{
    IfApp *app = &m_services.app();
    QIfHolder<QPtzSetPresetNameMsg> message = qIoCreate<QPtzSetPresetNameMsg>(app->ioManager());
    if (!message)
        return;
    message->dataRecord().preset = preset;
    message->dataRecord().name = name;
    m_channel->request(message.get());
}

void QPelkCameraConfigurationView1::addPreset()
{
    QSetPresetNameDialog dialog;
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    const int preset = dialog.preset();
    // The dialog has already closed by now, so after the warning the user has to start again.
    if (preset == -1) {
        QPrompt::warning(this, tr("Error"), tr("Preset must be a number!"));
        return;
    }
    // A name only the table would hold looks saved but is not.
    if (!isServed()) {
        QPrompt::warning(this, tr("Error"), tr("Unable to edit preset!"));
        return;
    }
    // Reached only with a valid number and a served channel, so the table and the message get the
    // same number and name.
    insertPreset(preset, dialog.name());
    sendPresetName(preset, dialog.name());
}

void QPelkCameraConfigurationView1::editPreset(int row)
{
    // The number cell identifies the preset; a row without one cannot be edited.
    QTableWidgetItem *number = m_presets->item(row, 0);
    if (!number)
        return;
    QSetPresetNameDialog dialog;
    dialog.setEditMode(true);
    // The field is locked by now, so dialog.preset() later returns this same number.
    dialog.presetEdit()->setText(QString::number(number->data(Qt::DisplayRole).toInt()));
    if (QTableWidgetItem *text = m_presets->item(row, 1))
        dialog.nameEdit()->setText(text->text());
    // Cancelling leaves both the server's name and the table as they were.
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    if (!isServed()) {
        QPrompt::warning(this, tr("Error"), tr("Unable to edit preset!"));
        return;
    }
    sendPresetName(dialog.preset(), dialog.name());
    QTableWidgetItem *text = m_presets->item(row, 1);
    // A row may lack its name cell; the new item then belongs to the table.
    if (!text) {
        text = new QTableWidgetItem;
        m_presets->setItem(row, 1, text);
    }
    text->setText(dialog.name());
}

void QPelkCameraConfigurationView1::removePreset()
{
    const int row = m_presets->currentRow();
    // currentRow() is -1 when no row is current, for example in an empty table.
    if (row < 0)
        return;
    // A row removed only from the table would come back with the next view.
    if (!isServed()) {
        QPrompt::warning(this, tr("Error"), tr("Unable to edit preset!"));
        return;
    }
    IfApp *app = &m_services.app();
    QIfHolder<QPtzDelPresetNameMsg> message = qIoCreate<QPtzDelPresetNameMsg>(app->ioManager());
    if (message) {
        // The number has to be read before removeRow, which deletes the row's items.
        QTableWidgetItem *number = m_presets->item(row, 0);
        message->dataRecord().preset = number ? number->data(Qt::DisplayRole).toInt() : 0;
        m_channel->request(message.get());
    }
    m_presets->removeRow(row);
}

// Updates the display only, for example to "1.5" at 150; the server gets the value with the next
// Apply.
void QPelkCameraConfigurationView1::onPanSlider(int value)
{
    m_panEdit->setText(hundredths(value));
}

void QPelkCameraConfigurationView1::onTiltSlider(int value)
{
    m_tiltEdit->setText(hundredths(value));
}
