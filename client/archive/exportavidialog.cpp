/*
 * Collects the export's parameters, sends them as a start command to the export object that
 * prepare() finds, and follows the export by timer until it ends. Two flags carry the state:
 * m_starting from the request until its answer is settled, m_running from a successful start until
 * the end, a cancel or a loss. The finished message is read by these flags: during a start it is
 * the reason of a refusal, otherwise it closes the dialog. Ends decided inside the class call
 * QDialog::accept() or QDialog::reject() directly, because the overrides here start or cancel an
 * export.
 */
#include "client/archive/exportavidialog.h"

#include "client/shell/apploginterface.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "core/coretask.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "framework/msg.h"
#include "messages/pelk_messages/pelkmessages.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The registry makes the message object by its id. The holder comes back empty when there is no
// registry or it cannot make the id, so callers test it before use.
QIfHolder<IfMsgBase> createMessage(const QConsoleServices &services, const QIfId &id)
{
    IfIoManager *registry = services.app().ioManager();
    QIfHolder<IfMsgBase> made;
    if (!registry || !registry->createById(id, made.slot()))
        return {};
    return made;
}

QIfHolder<IfCmd> createCommand(const QConsoleServices &services, const QIfId &id)
{
    QIfHolder<IfMsgBase> made = createMessage(services, id);
    return made ? made.query<IfCmd>() : QIfHolder<IfCmd>();
}

QLabel *label(const char *name, const QString &text, QWidget *parent)
{
    auto *made = new QLabel(text, parent);
    made->setObjectName(QLatin1String(name));
    return made;
}

} // namespace

// The player is held as a plain pointer plus a QPointer to the same object as a QObject; player()
// depends on the second. prepare() runs last because it fills the widgets of buildForm().
QExportAviDialog::QExportAviDialog(
    const QConsoleServices &services, ArchivePlayerInterface *player, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
    , m_player(player)
    , m_playerObject(dynamic_cast<QObject *>(player))
    , m_callbacks(&services.taskScheduler())
{
    buildForm();
    prepare();
}

QExportAviDialog::~QExportAviDialog()
{
    // The queued task holds a plain pointer to this dialog, so it must not run after the
    // destructor. No cancel message goes out here, so destroying the dialog does not ask the
    // recorder to stop.
    if (m_refusalTask)
        m_refusalTask->cancel();
    m_callbacks.clear();
    stopPolling();
}

void QExportAviDialog::buildForm()
{
    setObjectName(QStringLiteral("QExportAviDialog"));
    resize(400, 400);
    setWindowTitle(tr("Export AVI"));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    m_params = new QWidget(this);
    m_params->setObjectName(QStringLiteral("paramsWidget"));
    auto *form = new QFormLayout(m_params);
    form->setObjectName(QStringLiteral("formLayout"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_cameraLine = new QLineEdit(m_params);
    m_cameraLine->setObjectName(QStringLiteral("cameraLineEdit"));
    m_cameraLine->setReadOnly(true);
    form->addRow(label("cameraLabel", tr("Camera:"), m_params), m_cameraLine);

    m_draw = new QCheckBox(tr("Draw texts"), m_params);
    m_draw->setObjectName(QStringLiteral("drawCheckBox"));
    form->addRow(m_draw);

    auto *fileRow = new QHBoxLayout;
    fileRow->setObjectName(QStringLiteral("horizontalLayout"));
    m_fileName = new QLineEdit(m_params);
    m_fileName->setObjectName(QStringLiteral("fileNameLineEdit"));
    m_saveFile = new QToolButton(m_params);
    m_saveFile->setObjectName(QStringLiteral("saveFileButton"));
    m_saveFile->setIcon(QIcon(QStringLiteral(":/icons/folder.png")));
    m_saveFile->setText(tr("Browse ..."));
    m_saveFile->setToolTip(tr("Browse ..."));
    fileRow->addWidget(m_fileName);
    fileRow->addWidget(m_saveFile);
    form->addRow(label("fileNameLabel", tr("File name:"), m_params), fileRow);

    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    m_beginAt = new QDateTimeEdit(m_params);
    m_beginAt->setObjectName(QStringLiteral("beginAtDateTimeEdit"));
    m_beginAt->setDisplayFormat(format);
    form->addRow(label("beginAtLabel", tr("Begin at:"), m_params), m_beginAt);
    m_finishAt = new QDateTimeEdit(m_params);
    m_finishAt->setObjectName(QStringLiteral("finishAtDateTimeEdit"));
    m_finishAt->setDisplayFormat(format);
    form->addRow(label("finishAtLabel", tr("Finish at:"), m_params), m_finishAt);

    m_changeSize = new QCheckBox(tr("Change resolution"), m_params);
    m_changeSize->setObjectName(QStringLiteral("changeSizeCheckBox"));
    form->addRow(m_changeSize);
    m_width = new QSpinBox(m_params);
    m_width->setObjectName(QStringLiteral("widthSpinBox"));
    m_width->setRange(200, 8192);
    // Steps of 2 from an even value stay even. A typed odd value is still possible; accept()
    // rounds it down.
    m_width->setSingleStep(2);
    m_width->setValue(640);
    m_width->setEnabled(false);
    form->addRow(label("widthLabel", tr("Width:"), m_params), m_width);
    m_height = new QSpinBox(m_params);
    m_height->setObjectName(QStringLiteral("heightSpinBox"));
    m_height->setRange(200, 4320);
    m_height->setSingleStep(2);
    m_height->setValue(480);
    m_height->setEnabled(false);
    form->addRow(label("heightLabel", tr("Height:"), m_params), m_height);
    // The size fields follow the check box; they start disabled to match its unticked state.
    connect(m_changeSize, &QCheckBox::toggled, m_width, &QWidget::setEnabled);
    connect(m_changeSize, &QCheckBox::toggled, m_height, &QWidget::setEnabled);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    m_buttons->setOrientation(Qt::Horizontal);
    outer->addWidget(m_params);
    outer->addWidget(m_progress);
    outer->addWidget(m_buttons);

    setTabOrder(m_cameraLine, m_draw);
    // Tab reaches the browse button before the file name, the reverse of their order on screen.
    setTabOrder(m_draw, m_saveFile);
    setTabOrder(m_saveFile, m_fileName);
    setTabOrder(m_fileName, m_beginAt);
    setTabOrder(m_beginAt, m_finishAt);
    setTabOrder(m_finishAt, m_changeSize);
    setTabOrder(m_changeSize, m_width);
    setTabOrder(m_width, m_height);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QExportAviDialog::accept);
    // Escape and the window's close button also end in QDialog's reject(), so while an export runs
    // they act like Cancel.
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QExportAviDialog::reject);
    connect(m_saveFile, &QToolButton::clicked, this, &QExportAviDialog::getSaveFileName);
}

// The way to reach the player: m_player alone would dangle once the player is destroyed. Callers
// must handle null.
ArchivePlayerInterface *QExportAviDialog::player() const
{
    return m_playerObject ? m_player : nullptr;
}

QString QExportAviDialog::defaultFileName()
{
    QString folder = QDir::homePath();
    const QString videos = folder + QStringLiteral("/Videos");
    if (QFileInfo(videos).isDir())
        folder = videos;
    return folder + QStringLiteral("/video.avi");
}

// Takes the first property with the key and an absolute folder: "exportFolder=/data/avi/" gives
// "/data/avi/video.avi", while "exportFolder=avi" or an empty value is passed over. A set has no
// fixed order, so with several usable entries any of them may win. With none, the default name is
// returned.
QString QExportAviDialog::proposedFileName(const QSet<QString> &cameraProperties)
{
    const QLatin1String key("exportFolder=");
    for (const QString &property : cameraProperties) {
        if (!property.startsWith(key))
            continue;
        const QString folder = property.mid(key.size());
        if (QDir::isAbsolutePath(folder))
            return QDir::cleanPath(folder) + QStringLiteral("/video.avi");
    }
    return defaultFileName();
}

void QExportAviDialog::prepare()
{
    // A running export keeps its object, callback and progress view; resetting them here would cut
    // the dialog off from its finished message.
    if (m_running)
        return;
    // Undoes showProgressView(), whose state is left over from an earlier export.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
    m_params->show();
    m_progress->hide();
    if (ArchivePlayerInterface *p = player()) {
        m_beginAt->setDateTime(QDateTime::fromMSecsSinceEpoch(p->mapBegin()));
        m_finishAt->setDateTime(QDateTime::fromMSecsSinceEpoch(p->mapEnd()));
    }
    m_fileName->setText(defaultFileName());

    // The old camera is dropped before the new one is looked up. Each early return below then
    // leaves no export object, and accept() closes without sending anything, instead of exporting
    // the previous camera. Clearing the callbacks also keeps a repeated showing from connecting
    // twice.
    m_export = nullptr;
    m_callbacks.clear();
    m_cameraLine->clear();
    m_cameraName.clear();
    m_camera = 0;

    // The channel must have exactly five parts separated by "..", with the device id fourth and
    // the camera number fifth: "a..b..c..dev1..2" gives device "dev1" and camera 2.
    const QStringList parts = m_services.current().videoChannel().split(QStringLiteral(".."));
    if (parts.size() != 5)
        return;
    bool numeric = false;
    const int camera = parts.at(4).toInt(&numeric);
    const QString deviceId = parts.at(3);
    if (!numeric || camera < 0 || deviceId.isEmpty())
        return;
    IfApp *app = &m_services.app();
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    QIfHolder<IfDeviceInfo> device;
    if (!devices || !objects || !devices->device(deviceId, device.slot()) || !device)
        return;
    ArchivePlayerInterface *p = player();
    // Without a player the number is 0, so the path ends in "object.pelkAviExport.0".
    const int number = p ? p->archiveNumber() : 0;
    m_export = objects->object<IfObjectProxy>(
        device->objectPath(QStringLiteral("object.pelkAviExport.%1").arg(number)));
    if (!m_export)
        return;
    m_camera = camera;
    m_cameraName = device->channelName(QStringLiteral("video"), camera);
    // Replaces the default name set above, now that the camera's properties are known.
    m_fileName->setText(
        proposedFileName(device->channelProperties(QStringLiteral("video"), camera)));
    m_cameraLine->setText(device->name() + QStringLiteral(": ") + m_cameraName);
    m_callbacks.connect(m_export->messageNotify(), this, &QExportAviDialog::onExportMessage);
}

void QExportAviDialog::getSaveFileName()
{
    const QString chosen = QPrompt::getSaveFileName(
        this, tr("Save as"), m_fileName->text(), tr("AVI files (*.avi)"));
    // An empty result means the operator cancelled the choice, and the name in the field stays.
    if (!chosen.isEmpty())
        m_fileName->setText(chosen);
}

void QExportAviDialog::accept()
{
    // Stays set through a refusal until showRefusal() runs, so a second OK in the meantime cannot
    // send another start.
    if (m_starting)
        return;
    // The base class call closes the dialog and leaves the export running; the override reject()
    // would cancel it.
    if (m_running) {
        QDialog::reject();
        return;
    }
    QIfHolder<IfCmd> command = createCommand(m_services, IfPelkExportAviStart::kId);
    // A failed creation of the command ends here too, as a null request. The dialog closes without
    // a message.
    QPelkExportAviStartRequest *request = qCmdRequest<QPelkExportAviStart>(command.get());
    if (!request || !m_export) {
        QDialog::reject();
        return;
    }
    // The whole name before the last dot: "clip.part1" of clip.part1.avi
    // names the file that was chosen, not another one beside it.
    const QFileInfo file(m_fileName->text());
    request->camera = m_camera;
    request->cameraName = m_cameraName;
    request->path = file.path();
    request->baseName = file.completeBaseName();
    // Both times go out as milliseconds since the epoch, the unit in which prepare() took them
    // from the player.
    request->startTime = m_beginAt->dateTime().toMSecsSinceEpoch();
    request->endTime = m_finishAt->dateTime().toMSecsSinceEpoch();
    request->drawText = m_draw->isChecked();
    if (m_changeSize->isChecked()) {
        // Clearing the lowest bit makes the size even: 641 becomes 640. The minimum of 200 is
        // even, so the result never falls below the range.
        request->cx = m_width->value() & ~1;
        request->cy = m_height->value() & ~1;
    } else {
        // An unticked box sends -1 for both, not the numbers still standing in the disabled
        // fields.
        request->cx = -1;
        request->cy = -1;
    }
    // Both must be set before the request goes out: the reason of a refusal can arrive while the
    // start still waits, and onExportMessage() keeps it only while m_starting is set. An old
    // reason left here would be shown for a new refusal.
    m_refusal.clear();
    m_starting = true;
    m_export->request(command.get());
    // No message of its own: a refusal shows the recorder's reason below.
    const bool started
        = QCmdDialog::runCommand(command.get(), this, &m_services.appLog(), QString());
    if (!started) {
        startRefused(command.get());
        return;
    }
    // From here a finished message means the end of the export, no longer a refused start.
    m_starting = false;
    m_running = true;
    m_failedPolls = 0;
    showProgressView();
    m_timerId = startTimer(m_pollIntervalMs, Qt::CoarseTimer);
}

void QExportAviDialog::startRefused(IfCmd *command)
{
    // The recorder sends its reason ahead of the refusal. Its message comes
    // through the GUI scheduler, where it may still wait: the refusal is
    // shown by a task queued behind it.
    m_starting = true;
    // The text is taken now because the command belongs to accept() and may be gone when the task
    // runs. It is shown only if the recorder's own reason has not come by then.
    m_refusalFallback = QCmdDialog::commandErrorText(command, QStringLiteral("DEFAULT_MESSAGE"));
    if (m_refusalTask)
        m_refusalTask->cancel();
    m_refusalTask = new QCoreTaskMethod<QExportAviDialog>(this, &QExportAviDialog::showRefusal);
    m_services.taskScheduler().post(m_refusalTask.get());
}

void QExportAviDialog::showRefusal()
{
    // The task is running, so its handle is dropped and the destructor has nothing left to cancel.
    // With m_starting cleared, accept() works again.
    m_refusalTask = nullptr;
    m_starting = false;
    const QString text = m_refusal.isEmpty() ? m_refusalFallback : m_refusal;
    // Line breaks become spaces to keep the log entry on one line. The replacement works on a
    // copy, as the prompt shows the text with its breaks.
    m_services.appLog().write(
        QStringLiteral("AVI export of %1 not started: %2")
            .arg(m_cameraName, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
    // The prompt runs an event loop of its own in which the dialog can be destroyed, so it is
    // touched afterwards only if it still exists.
    const QPointer<QExportAviDialog> self(this);
    QPrompt::message(QMessageBox::Warning, this, tr("Export failed"), text, QMessageBox::Ok,
        QMessageBox::NoButton, Qt::PlainText);
    if (self)
        QDialog::reject();
}

void QExportAviDialog::showProgressView()
{
    // Cancel remains the one usable button while the export runs. prepare() enables OK again.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_params->hide();
    m_progress->setValue(0);
    m_progress->show();
    // Shrinks the window to four times the bar's height, now that the parameters are hidden: a bar
    // of 20 pixels gives 80.
    resize(width(), 4 * m_progress->sizeHint().height());
}

// May be called at any time, also twice: 0 stands for no timer, and isPolling() reads the same
// value.
void QExportAviDialog::stopPolling()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

// One progress poll per tick. Timers other than the poll timer belong to the base class and are
// passed on.
void QExportAviDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QDialog::timerEvent(event);
        return;
    }
    if (!m_export)
        return;
    QIfHolder<IfCmd> command = createCommand(m_services, IfPelkExportAviProgress::kId);
    if (!command)
        return;
    m_export->request(command.get());
    if (!waitForCmd(command.get(), m_services.app().log(), kPollTimeoutMs)) {
        // The late command is given up before the next tick sends a new one. Failures count only
        // in a row: two failures, an answer and another failure leave the count at 1, and the
        // third in succession ends the export as lost.
        command->cancel();
        if (++m_failedPolls >= kMaxFailedPolls)
            exportLost();
        return;
    }
    m_failedPolls = 0;
    // An answer without a response body still proves that the other side is there; it resets the
    // count and leaves the bar as it is.
    if (const QPelkExportAviProgressResponse *response
        = qCmdResponse<QPelkExportAviProgress>(command.get()))
        m_progress->setValue(response->progress);
}

void QExportAviDialog::exportLost()
{
    // No cancel goes out: the recorder may have written the whole file, and
    // a cancel that reaches it later would take the file away.
    m_running = false;
    // The timer must stop before the prompt opens, since the prompt's event loop would go on
    // delivering ticks and could report the loss again.
    stopPolling();
    m_services.appLog().write(
        QStringLiteral("AVI export of %1: the recorder or the server no longer answers")
            .arg(m_cameraName));
    hide();
    QPrompt::message(QMessageBox::Warning, this, tr("Export failed"),
        tr("The recorder or the server no longer answers, so the end of the export is not known. "
           "A file the recorder finished is kept."),
        QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    QDialog::reject();
}

// Reacts to the finished message alone; any other message yields no data and is ignored.
void QExportAviDialog::onExportMessage(IfUnknownObject *object, int)
{
    const auto finished
        = QIfHolder<IfPelkExportAviFinished>::adopt(qIfCast<IfPelkExportAviFinished>(object));
    const QPelkExportAviFinishedData *data
        = finished ? qMsgData<QPelkExportAviFinished>(finished.get()) : nullptr;
    if (!data)
        return;
    if (m_starting) {
        // The reason of a refusal, shown once the start's answer is in.
        m_refusal = data->message;
        return;
    }
    // The state is settled before the prompt opens: no poll runs during it, and a reject()
    // arriving meanwhile sends no cancel for an export that has ended.
    m_running = false;
    stopPolling();
    hide();
    // The recorder's text, shown as it stands.
    QPrompt::message(QMessageBox::Warning, this, tr("Export finished"), data->message,
        QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    // Must be the base class call: with m_running cleared, the override accept() would start a new
    // export.
    QDialog::accept();
}

// While an export runs, the first call sends the cancel and leaves the dialog open, so that the
// recorder's finished message can still be shown and close it. Since m_running is then false, a
// second call closes at once. If the cancel cannot be made or there is no export object, the
// dialog closes right away.
void QExportAviDialog::reject()
{
    if (m_running) {
        QIfHolder<IfMsgBase> cancel = createMessage(m_services, IfPelkExportAviCancel::kId);
        if (cancel && m_export) {
            m_export->request(cancel.get());
            m_running = false;
            stopPolling();
            return;
        }
    }
    QDialog::reject();
}
