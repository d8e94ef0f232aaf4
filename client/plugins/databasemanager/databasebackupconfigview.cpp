/*
 * Lets an operator copy the server's event data to a second database and follow the progress.
 * Opening the page attaches it to the backup object, fills the form from two commands that are
 * waited for, and starts a repeating timer. The timer's ticks send state queries that are not
 * waited for: an answer, the deadline or a cancel ends each one, and all of these go through
 * dropStateQuery, so m_pending, the callback and the deadline timer change together. Starting a
 * backup is a sequence in which the destination must be accepted before the copy is requested.
 */
#include "client/plugins/databasemanager/databasebackupconfigview.h"

#include "client/widgets/objectpage.h"

#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifobjectproxy.h"
#include "core/iftask.h"
#include "framework/cmd.h"
#include "messages/database_messages/databasemessages.h"
#include "ui_databasebackupconfigview.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString kBackupDefault = QStringLiteral("DEFAULT_MESSAGE");

// Gives the start of the day in the local time zone. Two hours ahead of UTC, 2 January 1970
// becomes 86400000 - 7200000 = 79200000.
qint64 localMidnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace

QDatabaseBackupConfigView::QDatabaseBackupConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_name(name)
    , m_ui(std::make_unique<Ui::QDatabaseBackupConfigView>())
{
    IfTaskQueue *gui = &services.taskScheduler();
    // Must exist before the poll starts: checkBackupState and dropStateQuery use it without a null
    // test.
    m_completion = std::make_unique<QCoreCallback>(gui);
    m_deadline.setSingleShot(true);
    // Longer than the poll's period of 1000 ms, so ticks can fall while a query is still open;
    // checkBackupState skips those.
    m_deadline.setInterval(2000);
    connect(&m_deadline, &QTimer::timeout, this, &QDatabaseBackupConfigView::onStateDeadline);
    buildForm();
    // The page keeps no settings of its own.
    delete localSettings;
    delete globalSettings;
    connect(
        m_ui->browseButton, &QPushButton::clicked, this, &QDatabaseBackupConfigView::browsePath);
    m_ui->browseButton->hide();
    openObject(qViewObjectPath(name));
}

// The pending query must be dropped here, or its answer could call into a page that is gone.
QDatabaseBackupConfigView::~QDatabaseBackupConfigView()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    dropStateQuery();
}

// Without an attached backup object there is no poll timer, and only the deadline changes.
void QDatabaseBackupConfigView::setPollTiming(int intervalMs, int deadlineMs)
{
    if (m_pollTimer)
        m_pollTimer->setInterval(intervalMs);
    m_deadline.setInterval(deadlineMs);
}

void QDatabaseBackupConfigView::buildForm()
{
    m_ui->setupUi(this);
    for (QLabel *heading : {m_ui->configLabel_3, m_ui->configLabel_2, m_ui->configLabel_4})
        applySectionHeadingStyle(heading);
    connect(m_ui->startBackupButton, &QPushButton::clicked, this,
        &QDatabaseBackupConfigView::startBackup);
    connect(m_ui->cancelBackupButton, &QPushButton::clicked, this,
        &QDatabaseBackupConfigView::cancelBackup);
}

void QDatabaseBackupConfigView::openObject(const QString &path)
{
    const QDate today = QDate::currentDate();
    // The dates are sent as midnights, so the end is tomorrow to take in the whole of today. On 15
    // June the form shows 16 May to 16 June.
    m_ui->startDateEdit->setDate(today.addDays(-30));
    m_ui->endDateEdit->setDate(today.addDays(1));
    m_proxy = qObjectProxy(m_services.app(), path);
    // Without an attached object the form stays unfilled and m_pollTimer stays null, which is why
    // the other methods test it before use.
    if (!m_proxy || !m_proxy->isAttached())
        return;
    loadPlugins();
    loadBackupDatabase();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(1000);
    connect(m_pollTimer, &QTimer::timeout, this, &QDatabaseBackupConfigView::checkBackupState);
    m_pollTimer->start();
}

// Sends the command and reports whether it succeeded. startBackup passes false for log and shows
// failures in the status box itself.
bool QDatabaseBackupConfigView::run(IfCmd *command, bool log)
{
    if (!m_proxy || !command)
        return false;
    m_proxy->request(command);
    return QCmdDialog::runCommand(
        command, this, log ? &m_services.appLog() : nullptr, kBackupDefault);
}

void QDatabaseBackupConfigView::loadPlugins()
{
    QIfHolder<IfDbGetPluginList> command = qCreateCommand<IfDbGetPluginList>(m_services.app());
    if (!command || !run(command.get(), true))
        return;
    for (const QDatabasePluginInfo &plugin :
        qCmdResponse<QDbGetPluginList>(command.get())->pluginList) {
        auto *item = new QListWidgetItem(plugin.description, m_ui->pluginsListWidget);
        // The row shows the description, but the server is given the name, so the name travels
        // with the item for startBackup to collect.
        item->setData(Qt::UserRole, plugin.name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void QDatabaseBackupConfigView::loadBackupDatabase()
{
    QIfHolder<IfDbGetBackupDatabase> command
        = qCreateCommand<IfDbGetBackupDatabase>(m_services.app());
    if (!command || !run(command.get(), true))
        return;
    const QGetBackupDatabaseResponse &response = *qCmdResponse<QDbGetBackupDatabase>(command.get());
    m_ui->backupNameEdit->setText(response.info.name);
    m_ui->backupHostEdit->setText(response.info.host);
    m_ui->backupPortEdit->setText(QString::number(response.info.port));
    m_ui->backupUserEdit->setText(response.info.user);
    m_ui->backupPasswordEdit->setText(response.info.password);
    // Hiding a field does not clear it: for a file-based database startBackup still sends back the
    // host, port, user and password read here.
    const bool visible = !response.isFileBased;
    for (QWidget *widget :
        std::initializer_list<QWidget *> {m_ui->backupHostEdit, m_ui->backupPortEdit,
            m_ui->backupUserEdit, m_ui->backupPasswordEdit, m_ui->backupHostLabel,
            m_ui->backupPortLabel, m_ui->backupUserLabel, m_ui->backupPasswordLabel})
        widget->setVisible(visible);
}

// Each step that fails ends the sequence, so no backup is requested unless the server took the
// destination and at least one kind of data is ticked.
void QDatabaseBackupConfigView::startBackup()
{
    m_ui->backupStatusEdit->clear();
    if (QPrompt::question(this, tr("Database configuration"),
            tr("Are you sure you want to start backup ?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!m_proxy || !m_proxy->isAttached())
        return;
    QIfHolder<IfDbSetBackupDatabase> destination
        = qCreateCommand<IfDbSetBackupDatabase>(m_services.app());
    if (!destination)
        return;
    QDatabaseInfo &info = qCmdRequest<QDbSetBackupDatabase>(destination.get())->info;
    info.name = m_ui->backupNameEdit->text();
    info.host = m_ui->backupHostEdit->text();
    info.user = m_ui->backupUserEdit->text();
    info.password = m_ui->backupPasswordEdit->text();
    info.port = m_ui->backupPortEdit->text().toInt(); // 0 when not a number
    if (!run(destination.get(), false)) {
        m_ui->backupStatusEdit->setPlainText(tr("Unable to set backup database."));
        return;
    }
    QStringList names;
    for (int row = 0; row < m_ui->pluginsListWidget->count(); ++row) {
        const QListWidgetItem *item = m_ui->pluginsListWidget->item(row);
        if (item->checkState() == Qt::Checked)
            names << item->data(Qt::UserRole).toString();
    }
    if (names.isEmpty()) {
        m_ui->backupStatusEdit->setPlainText(tr("Select data which you want to backup."));
        return;
    }
    QIfHolder<IfDbStartBackup> start = qCreateCommand<IfDbStartBackup>(m_services.app());
    if (!start)
        return;
    QStartBackupRequest &request = *qCmdRequest<QDbStartBackup>(start.get());
    request.pluginList = names;
    // Both ends are the start of their day: from the 1st to the 3rd covers the 1st and the 2nd.
    request.from = localMidnight(m_ui->startDateEdit->date());
    request.to = localMidnight(m_ui->endDateEdit->date());
    request.cleanup = m_ui->cleanupCheckBox->isChecked();
    if (!run(start.get(), false)) {
        m_ui->backupStatusEdit->setPlainText(
            qCmdResponse<QDbStartBackup>(start.get())->errorString);
        return;
    }
    m_ui->backupStatusEdit->setPlainText(tr("Backup started."));
    // A poll that a failed query or a cancel stopped follows this backup.
    if (m_pollTimer && !m_pollTimer->isActive())
        m_pollTimer->start();
}

void QDatabaseBackupConfigView::cancelBackup()
{
    if (QPrompt::question(this, tr("Database backup"),
            tr("Are you sure you want to cancel backup ?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!m_proxy || !m_proxy->isAttached())
        return;
    QIfHolder<IfDbCancelBackup> command = qCreateCommand<IfDbCancelBackup>(m_services.app());
    if (!command || !run(command.get(), true))
        return;
    // Only a cancel that the server accepted gets here; after a refused one the poll goes on. The
    // open query is dropped so that its answer can't overwrite the text set below.
    if (m_pollTimer)
        m_pollTimer->stop();
    dropStateQuery();
    m_ui->backupStatusEdit->setPlainText(tr("Backup canceled."));
}

void QDatabaseBackupConfigView::checkBackupState()
{
    // One query on its way at a time.
    if (m_pending || !m_proxy)
        return;
    QIfHolder<IfDbGetBackupState> command = qCreateCommand<IfDbGetBackupState>(m_services.app());
    if (!command) {
        stateFailed();
        return;
    }
    // The query is stored, its callback connected and the deadline started before it is sent, so
    // that an answer finds everything in place however soon it comes.
    m_pending = std::move(command);
    m_completion->connect(m_pending->notify(), this, &QDatabaseBackupConfigView::onStateCompleted);
    m_deadline.start();
    m_proxy->request(m_pending.get());
}

void QDatabaseBackupConfigView::onStateCompleted(IfUnknownObject *, int)
{
    // Taken out of m_pending first, because dropStateQuery clears that member; the local holder
    // keeps the command alive while its response is read.
    QIfHolder<IfDbGetBackupState> command = std::move(m_pending);
    dropStateQuery();
    if (!command)
        return;
    if (!command->isSucceeded()) {
        stateFailed();
        return;
    }
    const QGetBackupStateResponse &state = *qCmdResponse<QDbGetBackupState>(command.get());
    // A message replaces the box's text, while progress is added below it. With an empty message
    // the progress lines therefore pile up. Progress is drawn as dots: 3 gives "progress: ...".
    if (!state.message.isEmpty())
        m_ui->backupStatusEdit->setPlainText(state.message);
    if (state.progress > 0)
        m_ui->backupStatusEdit->appendPlainText(
            QStringLiteral("progress: ") + QString(state.progress, QLatin1Char('.')));
}

void QDatabaseBackupConfigView::onStateDeadline()
{
    if (!m_pending)
        return;
    QIfHolder<IfDbGetBackupState> command = std::move(m_pending);
    dropStateQuery();
    // Cancelled only after the callback was cleared, so the cancellation can't be taken for an
    // answer and the failure is reported once.
    command->cancel();
    stateFailed();
}

// Stopping the poll keeps the error line from being added again on each tick. A later successful
// start resumes it.
void QDatabaseBackupConfigView::stateFailed()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    m_ui->backupStatusEdit->appendPlainText(tr("Error reading backup state."));
}

// May be called with nothing pending, as the destructor and cancelBackup do.
void QDatabaseBackupConfigView::dropStateQuery()
{
    // A late answer to a dropped query is not looked at.
    m_completion->clear();
    m_deadline.stop();
    m_pending = nullptr;
}

// QDateEdit moves an end date that lies before the new minimum up to it.
void QDatabaseBackupConfigView::setMinimumEndDate(QDate date)
{
    m_ui->endDateEdit->setMinimumDate(date);
}

void QDatabaseBackupConfigView::browsePath()
{
    const QString folder = QPrompt::getExistingDirectory(this, QString(), QString());
    // A dismissed folder dialog gives an empty path, and the name already entered is kept.
    if (!folder.isEmpty())
        m_ui->backupNameEdit->setText(folder);
}
