/*
 * Fills a form with the archive's stored recording settings for one channel and sends them back on
 * request. The constructor builds the widgets, takes the channel path from the view name, gets one
 * proxy for configuration and one for status text, and does the first load. Afterwards a change
 * message on the storage proxy reloads both parts, while applyChanges sends either a set or a
 * disable command, as the enable box says. Commands are made, run and then read through their
 * response record, so a response is used only when the run reported success.
 */
#include "client/plugins/archive/archivecameraconfigurationview.h"

#include "client/plugins/archive/localarchiveview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "core/ifobjectmanager.h"
#include "core/objectpath.h"
#include "media/ifchannels.h"
#include "messages/localarchive_messages/localarchivemessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Passed to both name builders, so the storage and the status proxy address the same connection.
const QString kConnection = QStringLiteral("kiv");

// Resolves the channel path through the object manager and asks the channel found for its name.
// The result is empty without an object manager, for an empty path, or when no video channel lies
// there; applyChanges then still sends its command, with an empty name.
QString cameraName(const QConsoleServices &services, const QString &channel)
{
    IfApp *app = &services.app();
    IfObjectManager *objects = app->objectManager();
    if (!objects || channel.isEmpty())
        return {};
    QIfHolder<IfVideoChannel> camera = objects->object<IfVideoChannel>(channel);
    return camera ? camera->name() : QString();
}

} // namespace

QArchiveCameraConfigurationView::QArchiveCameraConfigurationView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_callbacks(&services.taskScheduler())
{
    using namespace QLocalArchiveView;

    // 1. The form, and in its place the label for a missing engine.
    auto *outer = new QVBoxLayout(this);
    m_unavailable = new QLabel(tr("Local recording is not available"), this);
    m_unavailable->setObjectName(QStringLiteral("unavailableLabel"));
    QFont big = m_unavailable->font();
    big.setPointSize(16);
    m_unavailable->setFont(big);
    outer->addWidget(m_unavailable);
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("form"));
    outer->addWidget(m_form);
    outer->addStretch();

    auto *layout = new QVBoxLayout(m_form);
    layout->addWidget(caption(tr("Recording configuration"), m_form, 12, "configCaption"));
    m_enable = new QCheckBox(tr("Enable recording of this video channel"), m_form);
    m_enable->setObjectName(QStringLiteral("enableBox"));
    layout->addWidget(m_enable);
    auto *streamRow = new QHBoxLayout;
    streamRow->addWidget(new QLabel(tr("Recorded stream:"), m_form));
    m_stream = new QComboBox(m_form);
    m_stream->setObjectName(QStringLiteral("streamBox"));
    m_stream->addItems({tr("Stream 1"), tr("Stream 2"), tr("Stream 3")});
    streamRow->addWidget(m_stream);
    streamRow->addStretch();
    layout->addLayout(streamRow);

    auto *modes = new QGroupBox(tr("Recording mode"), m_form);
    auto *modeLayout = new QVBoxLayout(modes);
    m_always = new QRadioButton(tr("Always"), modes);
    m_always->setObjectName(QStringLiteral("alwaysButton"));
    m_always->setToolTip(tr("Record always"));
    m_recorder = new QRadioButton(tr("When DVR is recording"), modes);
    m_recorder->setObjectName(QStringLiteral("recorderButton"));
    m_recorder->setToolTip(tr("Will record according to DVR configuration. "));
    m_scheduler = new QRadioButton(tr("When activated by Task Scheduler event"), modes);
    m_scheduler->setObjectName(QStringLiteral("schedulerButton"));
    m_scheduler->setToolTip(tr("Recording can be triggered by any Task Scheduler event. Task "
                               "Scheduler has to be configured separately."));
    // Gives the group a selected mode before anything is read, so the form has a valid choice even
    // if the channel has no stored configuration or the first load fails.
    m_scheduler->setChecked(true);
    for (QRadioButton *button : {m_always, m_recorder, m_scheduler}) {
        modeLayout->addWidget(button);
        // QRadioButton emits clicked for a user's click but not for setChecked, which is why
        // loadConfiguration calls radioButtonClicked itself after choosing a button.
        connect(button, &QRadioButton::clicked, this,
            &QArchiveCameraConfigurationView::radioButtonClicked);
    }
    layout->addWidget(modes);

    auto *prealarm = new QGroupBox(tr("Prealarm"), m_form);
    auto *prealarmLayout = new QFormLayout(prealarm);
    m_buffer = new QSpinBox(prealarm);
    m_buffer->setObjectName(QStringLiteral("bufferBox"));
    m_buffer->setRange(0, 999);
    prealarmLayout->addRow(tr("Buffer size :"), m_buffer);
    m_iFrames = new QCheckBox(tr("Prebuffer I frames only"), prealarm);
    m_iFrames->setObjectName(QStringLiteral("iFramesBox"));
    prealarmLayout->addRow(m_iFrames);
    layout->addWidget(prealarm);

    m_disconnect = new QCheckBox(tr("Disconnect from DVR when not recording *"), m_form);
    m_disconnect->setObjectName(QStringLiteral("disconnectBox"));
    layout->addWidget(m_disconnect);
    auto *note = new QLabel(tr("* will not transmit video stream over network while not "
                               "recording, but may introduce latency when recording starts due "
                               "to time needed to connect the camera and start transmission. "
                               "Prealarm won't work in this mode."),
        m_form);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto *statistics = new QGroupBox(tr("Prealarm statistics"), m_form);
    auto *statisticsLayout = new QFormLayout(statistics);
    m_memory = new QLabel(statistics);
    m_memory->setObjectName(QStringLiteral("memoryLabel"));
    m_frames = new QLabel(statistics);
    m_frames->setObjectName(QStringLiteral("framesLabel"));
    statisticsLayout->addRow(tr("Allocated memory :"), m_memory);
    statisticsLayout->addRow(tr("Number of frames :"), m_frames);
    layout->addWidget(statistics);

    m_status = new QPlainTextEdit(m_form);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->setReadOnly(true);
    m_status->setMinimumWidth(370);
    m_status->setMaximumHeight(100);
    layout->addWidget(m_status);

    // Start values, which stand if the first load gets no answer. The index counts from zero, so 2
    // is "Stream 3".
    m_stream->setCurrentIndex(2);
    m_buffer->setSuffix(QStringLiteral(" sec"));
    setObjectName(QStringLiteral("ArchiveCameraConfigView"));
    // The view takes ownership of both settings objects but reads neither, so it releases them at
    // once. The caller must not use them after construction.
    delete localSettings;
    delete globalSettings;

    // 2. The channel: everything after the first ".", unparsed.
    const int dot = name.indexOf(QLatin1Char('.'));
    // Only the first dot splits: for "ArchiveCameraConfigView.a.b" dot is 23 and mid(24) gives
    // "a.b", so dots inside the path survive. A name without a dot gives an empty channel.
    m_channel = dot < 0 ? QString() : name.mid(dot + 1);

    // 3. to 5.
    m_storage = objectProxy(services, localArchiveStorageObjectName(kConnection));
    m_statusObject = objectProxy(services, localArchiveStatusObjectName(kConnection));
    // The widgets must all exist by now, since this call may load into them. The subscription
    // comes after it, so change messages reach only a form that has had its first load; without a
    // storage proxy there is nothing to subscribe to.
    updateAvailability();
    if (m_storage)
        m_callbacks.connect(
            m_storage->messageNotify(), this, &QArchiveCameraConfigurationView::onStorageMessage);
}

QArchiveCameraConfigurationView::~QArchiveCameraConfigurationView()
{
    // Runs before the base class destructor deletes the child widgets, because onStorageMessage
    // writes into them and must not be called once they are gone.
    m_callbacks.clear();
}

// Shows either the label or the form, never both, and loads only when the storage object is
// served. The constructor is the sole caller, so later reloads refresh the values without coming
// back to this choice.
void QArchiveCameraConfigurationView::updateAvailability()
{
    const bool available = QLocalArchiveView::isServed(m_storage.get());
    m_unavailable->setVisible(!available);
    m_form->setVisible(available);
    if (available) {
        loadConfiguration();
        loadStatus();
    }
}

// Dropping the connection can be chosen only in scheduler mode. Disabling the box leaves its tick
// as it was, so switching to another mode and back brings the earlier choice back.
void QArchiveCameraConfigurationView::radioButtonClicked()
{
    m_disconnect->setEnabled(m_scheduler->isChecked());
}

// Asks for this channel's record and copies it into the widgets. If the command cannot be made or
// fails, the settings on the form stay as they were.
void QArchiveCameraConfigurationView::loadConfiguration()
{
    using namespace QLocalArchiveView;
    QIfHolder<QLocalArchiveGetChannelConfig> command
        = makeCommand<QLocalArchiveGetChannelConfig>(m_services);
    if (!command)
        return;
    command->requestRecord().channel = m_channel;
    if (run(m_services, m_storage.get(), command.get(), this, nullptr)) {
        const QLocalArchiveChannelConfig &config = command->responseRecord();
        // A successful answer with an empty channel field is taken to mean that nothing is
        // configured for this channel, which is different from a failed command.
        if (!config.channel.isEmpty()) {
            m_enable->setChecked(true);
            m_stream->setCurrentIndex(config.stream);
            // Mode 0 is always and 1 follows the recorder; any other number selects the scheduler
            // button, so 2 and an unknown 7 look the same here. The numbers must match those
            // applyChanges writes.
            if (config.mode == 0)
                m_always->setChecked(true);
            else if (config.mode == 1)
                m_recorder->setChecked(true);
            else
                m_scheduler->setChecked(true);
            // The spin box limits what it is given to its range of 0 to 999, so a stored 1200
            // would show as 999.
            m_buffer->setValue(config.preBuffer);
            m_iFrames->setChecked(config.iFramesOnly);
            m_disconnect->setChecked(config.disconnectIdle);
            m_memory->setText(QString::number(config.allocatedBytes / 1024) + tr(" kb"));
            m_frames->setText(QString::number(config.frameCount));
        } else {
            // Nothing is stored, so offer the first stream and a one-second buffer with recording
            // off. With the enable box unticked, applying the form unchanged sends the disable
            // command.
            m_stream->setCurrentIndex(0);
            m_enable->setChecked(false);
            m_buffer->setValue(1);
        }
    }
    // Also reached when the run failed. It brings the disconnect box into line with the selected
    // mode, since the setChecked calls above did not trigger the slot.
    radioButtonClicked();
}

// The status object is separate from the storage object, so it gets its own check even after the
// storage was found. If it is not served or does not answer, the previous text stays.
void QArchiveCameraConfigurationView::loadStatus()
{
    using namespace QLocalArchiveView;
    if (!isServed(m_statusObject.get()))
        return;
    QIfHolder<QLocalArchiveGetStatus> command = makeCommand<QLocalArchiveGetStatus>(m_services);
    if (command && sendAndWait(m_statusObject.get(), command.get(), nullptr))
        m_status->setPlainText(command->responseRecord().message);
}

// Sends the whole form when recording is enabled, but only the channel path when it is not, so
// other edits made with the box unticked are not sent. The caller gets no result back.
void QArchiveCameraConfigurationView::applyChanges()
{
    using namespace QLocalArchiveView;
    // Checked again because the host may call this while only the label is showing, or long after
    // construction.
    if (!isServed(m_storage.get()))
        return;
    if (m_enable->isChecked()) {
        QIfHolder<QLocalArchiveSetChannelConfig> command
            = makeCommand<QLocalArchiveSetChannelConfig>(m_services);
        if (command) {
            QLocalArchiveChannelConfig &config = command->requestRecord();
            config.channel = m_channel;
            config.stream = m_stream->currentIndex();
            // The reverse of the mapping in loadConfiguration, so a saved mode comes back on the
            // same button. The last branch covers a group with nothing checked and falls back to
            // 2, the scheduler.
            if (m_scheduler->isChecked())
                config.mode = 2;
            else if (m_always->isChecked())
                config.mode = 0;
            else if (m_recorder->isChecked())
                config.mode = 1;
            else
                config.mode = 2;
            config.disconnectIdle = m_disconnect->isChecked();
            config.preBuffer = m_buffer->value();
            config.iFramesOnly = m_iFrames->isChecked();
            // Looked up afresh on each apply, as the form has no field for it.
            config.name = cameraName(m_services, m_channel);
            run(m_services, m_storage.get(), command.get(), this, nullptr);
        }
    } else {
        QIfHolder<QLocalArchiveDisableChannel> command
            = makeCommand<QLocalArchiveDisableChannel>(m_services);
        if (command) {
            command->requestRecord().channel = m_channel;
            run(m_services, m_storage.get(), command.get(), this, nullptr);
        }
    }
    // Runs after either command, whatever its outcome, so the text reflects the engine's state
    // after the attempt. The settings are not read back here; a change message does that.
    loadStatus();
}

// Messages other than the change announcement are ignored. A reload writes over whatever the
// widgets hold, including edits not yet applied.
void QArchiveCameraConfigurationView::onStorageMessage(IfUnknownObject *source, int)
{
    if (!QLocalArchiveView::isChangedMessage(source))
        return;
    loadConfiguration();
    loadStatus();
}
