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

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>

namespace {

const QString kBackupDefault = QStringLiteral("DEFAULT_MESSAGE");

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
{
    IfTaskQueue *gui = &services.taskScheduler();
    m_completion = std::make_unique<QCoreCallback>(gui);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(2000);
    connect(&m_deadline, &QTimer::timeout, this, &QDatabaseBackupConfigView::onStateDeadline);
    buildForm();
    // The page keeps no settings of its own.
    delete localSettings;
    delete globalSettings;
    connect(m_browseButton, &QPushButton::clicked, this, &QDatabaseBackupConfigView::browsePath);
    m_browseButton->hide();
    openObject(qViewObjectPath(name));
}

QDatabaseBackupConfigView::~QDatabaseBackupConfigView()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    dropStateQuery();
}

void QDatabaseBackupConfigView::setPollTiming(int intervalMs, int deadlineMs)
{
    if (m_pollTimer)
        m_pollTimer->setInterval(intervalMs);
    m_deadline.setInterval(deadlineMs);
}

void QDatabaseBackupConfigView::buildForm()
{
    setObjectName(QStringLiteral("QDatabaseBackupConfigView"));
    setWindowTitle(QStringLiteral("Form"));
    resize(973, 851);
    auto *outer = new QHBoxLayout(this);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("backupDatabaseBox"));
    outer->addWidget(box);
    auto *grid = new QGridLayout(box);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(25, 25, 25, 25);

    int row = 0;
    auto heading = [&](const char *name, const QString &text) {
        auto *label = new QLabel(text, box);
        label->setObjectName(QString::fromLatin1(name));
        applySectionHeadingStyle(label);
        grid->addWidget(label, row++, 0, 1, 3);
        grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);
    };
    auto label = [&](const char *name, const QString &text) {
        auto *l = new QLabel(text, box);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto lineEdit = [&](const char *name) {
        auto *edit = new QLineEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    auto field = [&](QLabel *l, QWidget *w) {
        grid->addWidget(l, row, 0);
        grid->addWidget(w, row, 1);
        ++row;
    };
    auto dateEdit = [&](const char *name) {
        auto *edit = new QDateEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setCalendarPopup(true);
        return edit;
    };

    heading("configLabel_3", tr("Destination database"));
    m_backupNameEdit = lineEdit("backupNameEdit");
    m_browseButton = new QPushButton(QStringLiteral("..."), box);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_browseButton->setMaximumWidth(50);
    grid->addWidget(label("backupNameLabel", tr("Database folder :")), row, 0);
    grid->addWidget(m_backupNameEdit, row, 1);
    grid->addWidget(m_browseButton, row, 2);
    ++row;
    m_backupHostLabel = label("backupHostLabel", tr("Host"));
    m_backupHostEdit = lineEdit("backupHostEdit");
    field(m_backupHostLabel, m_backupHostEdit);
    m_backupPortLabel = label("backupPortLabel", tr("Port:"));
    m_backupPortEdit = lineEdit("backupPortEdit");
    field(m_backupPortLabel, m_backupPortEdit);
    m_backupUserLabel = label("backupUserLabel", tr("User"));
    m_backupUserEdit = lineEdit("backupUserEdit");
    field(m_backupUserLabel, m_backupUserEdit);
    m_backupPasswordLabel = label("backupPasswordLabel", tr("Password"));
    m_backupPasswordEdit = lineEdit("backupPasswordEdit");
    m_backupPasswordEdit->setEchoMode(QLineEdit::Password);
    field(m_backupPasswordLabel, m_backupPasswordEdit);

    heading("configLabel_2", tr("Backup settings"));
    m_startDateEdit = dateEdit("startDateEdit");
    field(label("startDateLabel", tr("Start date:")), m_startDateEdit);
    m_endDateEdit = dateEdit("endDateEdit");
    field(label("label_15", tr("End date")), m_endDateEdit);
    m_pluginsListWidget = new QListWidget(box);
    m_pluginsListWidget->setObjectName(QStringLiteral("pluginsListWidget"));
    m_pluginsListWidget->setSelectionMode(QAbstractItemView::NoSelection);
    field(label("pluginsLabel", tr("Database")), m_pluginsListWidget);
    m_cleanupCheckBox = new QCheckBox(
        tr("Remove all entries older than `End date` from database after backup"), box);
    m_cleanupCheckBox->setObjectName(QStringLiteral("cleanupCheckBox"));
    grid->addWidget(m_cleanupCheckBox, row++, 1);

    heading("configLabel_4", tr("Start backup"));
    m_backupStatusEdit = new QPlainTextEdit(box);
    m_backupStatusEdit->setObjectName(QStringLiteral("backupStatusEdit"));
    m_backupStatusEdit->setReadOnly(true);
    m_backupStatusEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_backupStatusEdit->setAcceptDrops(false);
    m_backupStatusEdit->setUndoRedoEnabled(false);
    m_backupStatusEdit->setBackgroundVisible(false);
    grid->addWidget(m_backupStatusEdit, row++, 0, 1, 3);
    auto *buttons = new QHBoxLayout();
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_startBackupButton
        = new QPushButton(QIcon(QStringLiteral(":/icons/database.png")), tr("Start Backup"), box);
    m_startBackupButton->setObjectName(QStringLiteral("startBackupButton"));
    m_cancelBackupButton
        = new QPushButton(QIcon(QStringLiteral(":/icons/cancel.png")), tr("Cancel Backup"), box);
    m_cancelBackupButton->setObjectName(QStringLiteral("cancelBackupButton"));
    buttons->addWidget(m_startBackupButton);
    buttons->addWidget(m_cancelBackupButton);
    grid->addLayout(buttons, row++, 0, 1, 3);

    setTabOrder(m_backupNameEdit, m_browseButton);
    setTabOrder(m_browseButton, m_backupHostEdit);
    setTabOrder(m_backupHostEdit, m_backupPortEdit);
    setTabOrder(m_backupPortEdit, m_backupUserEdit);
    setTabOrder(m_backupUserEdit, m_backupPasswordEdit);
    setTabOrder(m_backupPasswordEdit, m_startDateEdit);
    setTabOrder(m_startDateEdit, m_endDateEdit);
    setTabOrder(m_endDateEdit, m_pluginsListWidget);
    setTabOrder(m_pluginsListWidget, m_cleanupCheckBox);
    setTabOrder(m_cleanupCheckBox, m_backupStatusEdit);
    setTabOrder(m_backupStatusEdit, m_startBackupButton);
    setTabOrder(m_startBackupButton, m_cancelBackupButton);

    connect(
        m_startBackupButton, &QPushButton::clicked, this, &QDatabaseBackupConfigView::startBackup);
    connect(m_cancelBackupButton, &QPushButton::clicked, this,
        &QDatabaseBackupConfigView::cancelBackup);
}

void QDatabaseBackupConfigView::openObject(const QString &path)
{
    const QDate today = QDate::currentDate();
    m_startDateEdit->setDate(today.addDays(-30));
    m_endDateEdit->setDate(today.addDays(1));
    m_proxy = qObjectProxy(m_services.app(), path);
    if (!m_proxy || !m_proxy->isAttached())
        return;
    loadPlugins();
    loadBackupDatabase();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(1000);
    connect(m_pollTimer, &QTimer::timeout, this, &QDatabaseBackupConfigView::checkBackupState);
    m_pollTimer->start();
}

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
        auto *item = new QListWidgetItem(plugin.description, m_pluginsListWidget);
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
    m_backupNameEdit->setText(response.info.name);
    m_backupHostEdit->setText(response.info.host);
    m_backupPortEdit->setText(QString::number(response.info.port));
    m_backupUserEdit->setText(response.info.user);
    m_backupPasswordEdit->setText(response.info.password);
    const bool visible = !response.isFileBased;
    for (QWidget *widget : std::initializer_list<QWidget *> {m_backupHostEdit, m_backupPortEdit,
             m_backupUserEdit, m_backupPasswordEdit, m_backupHostLabel, m_backupPortLabel,
             m_backupUserLabel, m_backupPasswordLabel})
        widget->setVisible(visible);
}

void QDatabaseBackupConfigView::startBackup()
{
    m_backupStatusEdit->clear();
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
    info.name = m_backupNameEdit->text();
    info.host = m_backupHostEdit->text();
    info.user = m_backupUserEdit->text();
    info.password = m_backupPasswordEdit->text();
    info.port = m_backupPortEdit->text().toInt(); // 0 when not a number
    if (!run(destination.get(), false)) {
        m_backupStatusEdit->setPlainText(tr("Unable to set backup database."));
        return;
    }
    QStringList names;
    for (int row = 0; row < m_pluginsListWidget->count(); ++row) {
        const QListWidgetItem *item = m_pluginsListWidget->item(row);
        if (item->checkState() == Qt::Checked)
            names << item->data(Qt::UserRole).toString();
    }
    if (names.isEmpty()) {
        m_backupStatusEdit->setPlainText(tr("Select data which you want to backup."));
        return;
    }
    QIfHolder<IfDbStartBackup> start = qCreateCommand<IfDbStartBackup>(m_services.app());
    if (!start)
        return;
    QStartBackupRequest &request = *qCmdRequest<QDbStartBackup>(start.get());
    request.pluginList = names;
    request.from = localMidnight(m_startDateEdit->date());
    request.to = localMidnight(m_endDateEdit->date());
    request.cleanup = m_cleanupCheckBox->isChecked();
    if (!run(start.get(), false)) {
        m_backupStatusEdit->setPlainText(qCmdResponse<QDbStartBackup>(start.get())->errorString);
        return;
    }
    m_backupStatusEdit->setPlainText(tr("Backup started."));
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
    if (m_pollTimer)
        m_pollTimer->stop();
    dropStateQuery();
    m_backupStatusEdit->setPlainText(tr("Backup canceled."));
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
    m_pending = std::move(command);
    m_completion->connect(m_pending->notify(), this, &QDatabaseBackupConfigView::onStateCompleted);
    m_deadline.start();
    m_proxy->request(m_pending.get());
}

void QDatabaseBackupConfigView::onStateCompleted(IfUnknownObject *, int)
{
    QIfHolder<IfDbGetBackupState> command = std::move(m_pending);
    dropStateQuery();
    if (!command)
        return;
    if (!command->isSucceeded()) {
        stateFailed();
        return;
    }
    const QGetBackupStateResponse &state = *qCmdResponse<QDbGetBackupState>(command.get());
    if (!state.message.isEmpty())
        m_backupStatusEdit->setPlainText(state.message);
    if (state.progress > 0)
        m_backupStatusEdit->appendPlainText(
            QStringLiteral("progress: ") + QString(state.progress, QLatin1Char('.')));
}

void QDatabaseBackupConfigView::onStateDeadline()
{
    if (!m_pending)
        return;
    QIfHolder<IfDbGetBackupState> command = std::move(m_pending);
    dropStateQuery();
    command->cancel();
    stateFailed();
}

void QDatabaseBackupConfigView::stateFailed()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    m_backupStatusEdit->appendPlainText(tr("Error reading backup state."));
}

void QDatabaseBackupConfigView::dropStateQuery()
{
    // A late answer to a dropped query is not looked at.
    m_completion->clear();
    m_deadline.stop();
    m_pending = nullptr;
}

void QDatabaseBackupConfigView::setMinimumEndDate(QDate date)
{
    m_endDateEdit->setMinimumDate(date);
}

void QDatabaseBackupConfigView::browsePath()
{
    const QString folder = QPrompt::getExistingDirectory(this, QString(), QString());
    if (!folder.isEmpty())
        m_backupNameEdit->setText(folder);
}
