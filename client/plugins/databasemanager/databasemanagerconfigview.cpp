/*
 * Shows and changes which database the server uses, and looks after old entries in it. The
 * constructor builds the form and then reads the database, the cleanup schedule and the status
 * from the server object, so the fields start with the server's values. Every command goes through
 * run, which waits for the result, and outcomes mostly end up in the status field. Whether the
 * database settings were ever read or sent is remembered in m_loaded, and applying the page
 * depends on it.
 */
#include "client/plugins/databasemanager/databasemanagerconfigview.h"

#include "client/widgets/objectpage.h"

#include "client/plugins/databasemanager/kivplugindatabasemanager.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewnames.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/eventbrowsing.h"
#include "core/ifapp.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "messages/database_messages/databasemessages.h"
#include "ui_databasemanagerconfigview.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

const QString kWizardName = QLatin1String(QViewNames::kDatabaseManagerConfigViewWizard);
const QString kDefault = QStringLiteral("DEFAULT_MESSAGE");
// 24 * 60 * 60 * 1000.
constexpr qint64 kDayMs = 86400000;

} // namespace

QDatabaseManagerConfigView::QDatabaseManagerConfigView(QKivPluginDatabaseManager *plugin,
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_plugin(plugin)
    , m_services(services)
    , m_name(name)
    , m_ui(std::make_unique<Ui::QDatabaseManagerConfigView>())
{
    buildForm();
    // The page keeps no settings of its own.
    delete localSettings;
    delete globalSettings;
    // Comes after buildForm because the loading writes straight into the form's widgets.
    openObject(qViewObjectPath(name));
    connect(
        m_ui->browseButton, &QPushButton::clicked, this, &QDatabaseManagerConfigView::browsePath);
    qJoinHostApply(this, parent);
    // The same class serves as a wizard page, told apart by the start of its name, so whatever
    // follows the prefix does not matter. The wizard loses cleaning and conversion with their
    // headings; the normal page loses the folder button.
    m_wizard = name.startsWith(kWizardName);
    if (m_wizard) {
        m_ui->cleanButton->hide();
        m_ui->convertButton->hide();
        m_ui->configLabel_3->hide();
        m_ui->configLabel_4->hide();
    } else {
        m_ui->browseButton->hide();
    }
}

QDatabaseManagerConfigView::~QDatabaseManagerConfigView() = default;

void QDatabaseManagerConfigView::buildForm()
{
    m_ui->setupUi(this);
    for (QLabel *heading :
        {m_ui->configLabel_5, m_ui->configLabel, m_ui->configLabel_3, m_ui->configLabel_4})
        applySectionHeadingStyle(heading);
    // The icon stays out of the translated text.
    m_ui->label_2->setText(
        QStringLiteral("<img src=\":/icons/info.png\" width=\"16\" height=\"16\"/>")
        + tr(" Automatic cleanup doesn't apply to the reports database."));

    // This button acts when it is pressed down, the other three when they are released.
    connect(m_ui->connectButton, &QPushButton::pressed, this,
        &QDatabaseManagerConfigView::connectDatabase);
    connect(m_ui->scheduleCleanButton, &QPushButton::clicked, this,
        &QDatabaseManagerConfigView::scheduleCleanup);
    connect(
        m_ui->cleanButton, &QPushButton::clicked, this, &QDatabaseManagerConfigView::cleanDatabase);
    connect(m_ui->convertButton, &QPushButton::clicked, this,
        &QDatabaseManagerConfigView::convertDatabase);
}

void QDatabaseManagerConfigView::openObject(const QString &path)
{
    m_proxy = qObjectProxy(m_services.app(), path);
    if (!m_proxy)
        return;
    // The three reads are independent: when one fails the others are still tried, but only the
    // first decides whether the form may be applied.
    m_loaded = loadDatabase();
    loadCleanupConfig();
    loadStatus();
}

// Returns false without sending anything when there is no object or no command, so callers see
// that case as an ordinary failure.
bool QDatabaseManagerConfigView::run(IfCmd *command)
{
    if (!m_proxy || !command)
        return false;
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, &m_services.appLog(), kDefault);
}

void QDatabaseManagerConfigView::setStatus(const QString &text)
{
    m_ui->statusEdit->setText(text);
}

// Returns true only when the server's answer was put into the form. On failure the fields keep
// what they had.
bool QDatabaseManagerConfigView::loadDatabase()
{
    QIfHolder<IfDbGetDatabase> command = qCreateCommand<IfDbGetDatabase>(m_services.app());
    if (!command || !run(command.get()))
        return false;
    const QGetDatabaseResponse &response = *qCmdResponse<QDbGetDatabase>(command.get());
    m_ui->dbnameEdit->setText(response.info.name);
    m_ui->hostEdit->setText(response.info.host);
    m_ui->userEdit->setText(response.info.user);
    m_ui->passwordEdit->setText(response.info.password);
    m_ui->portEdit->setText(QString::number(response.info.port));
    // A file-based database has no host, port or account to show. The hidden fields still hold the
    // values read above, and connectDatabase sends them back.
    const bool visible = !response.isFileBased;
    for (QWidget *widget :
        {static_cast<QWidget *>(m_ui->hostEdit), static_cast<QWidget *>(m_ui->portEdit),
            static_cast<QWidget *>(m_ui->hostLabel), static_cast<QWidget *>(m_ui->portLabel),
            static_cast<QWidget *>(m_ui->userEdit), static_cast<QWidget *>(m_ui->passwordEdit),
            static_cast<QWidget *>(m_ui->userLabel), static_cast<QWidget *>(m_ui->passwordLabel)})
        widget->setVisible(visible);
    if (response.isFileBased)
        m_ui->dbnameLabel->setText(tr("Database directory"));
    return true;
}

void QDatabaseManagerConfigView::loadCleanupConfig()
{
    QIfHolder<IfDbGetCleanupConfig> command
        = qCreateCommand<IfDbGetCleanupConfig>(m_services.app());
    if (!command || !run(command.get()))
        return;
    const qint32 days = qCmdResponse<QDbGetCleanupConfig>(command.get())->days;
    // Zero or less means that automatic cleanup is off. With 7 the box is ticked and shows 7; with
    // 0 it is unticked and shows 30, a starting value for whoever ticks it.
    m_ui->automaticCleanCheckBox->setChecked(days > 0);
    m_ui->automaticCleanDaysBox->setValue(days >= 1 ? days : 30);
}

void QDatabaseManagerConfigView::loadStatus()
{
    QIfHolder<IfDbGetStatus> command = qCreateCommand<IfDbGetStatus>(m_services.app());
    if (!command || !run(command.get()))
        return;
    const QGetStatusResponse &response = *qCmdResponse<QDbGetStatus>(command.get());
    // The server's own error text is shown when the database is not open.
    setStatus(response.openAndReady ? tr("Database open.") : response.errorString);
}

// Sends the whole form as the server's new database. Two kinds of failure are told apart: a
// command that did not succeed gives a general error and leaves m_loaded as it was, while an
// answer with a false result shows the server's reason.
void QDatabaseManagerConfigView::connectDatabase()
{
    if (!m_proxy)
        return;
    setStatus(QString());
    QIfHolder<IfDbSetDatabase> command = qCreateCommand<IfDbSetDatabase>(m_services.app());
    if (!command)
        return;
    QDatabaseInfo &info = qCmdRequest<QDbSetDatabase>(command.get())->info;
    info.name = m_ui->dbnameEdit->text();
    info.host = m_ui->hostEdit->text();
    info.user = m_ui->userEdit->text();
    info.password = m_ui->passwordEdit->text();
    info.port = m_ui->portEdit->text().toInt(); // 0 when not a number
    if (!run(command.get())) {
        setStatus(tr("Unknown error !"));
        return;
    }
    const QSetDatabaseResponse &response = *qCmdResponse<QDbSetDatabase>(command.get());
    setStatus(response.result ? tr("Database open.") : response.errorString);
    // The form now holds what the server was given.
    m_loaded = true;
}

// Applying does the same as the connect button, except for the guard. After a failed read, a
// connect that the server answered sets m_loaded and so opens the way for applying too.
void QDatabaseManagerConfigView::applyChanges()
{
    if (!m_proxy)
        return;
    if (!m_loaded) {
        // Nothing was read: the empty form must not replace the server's
        // database.
        setStatus(tr("Unknown error !"));
        return;
    }
    connectDatabase();
}

void QDatabaseManagerConfigView::scheduleCleanup()
{
    if (!m_proxy)
        return;
    QIfHolder<IfDbScheduleClean> command = qCreateCommand<IfDbScheduleClean>(m_services.app());
    if (!command)
        return;
    QScheduleCleanRequest &request = *qCmdRequest<QDbScheduleClean>(command.get());
    // The day count and the time of 23:50 are filled in only when the box is ticked; otherwise the
    // request goes out with its fields as they were created. The result is not shown in the status
    // field.
    if (m_ui->automaticCleanCheckBox->isChecked()) {
        request.days = m_ui->automaticCleanDaysBox->value();
        request.hour = 23;
        request.minute = 50;
    }
    run(command.get());
}

// Asks for the age first and then for confirmation, and sends nothing if either is refused. The
// input is limited to 1 to 99999 days, so a cutoff in the future can't be entered.
void QDatabaseManagerConfigView::cleanDatabase()
{
    bool ok = false;
    const int days = QPrompt::getInt(
        this, tr("Cleanup database"), tr("Remove entries older than (days):"), 1, 1, 99999, 1, &ok);
    if (!ok)
        return;
    if (QPrompt::question(this, tr("Cleanup"),
            tr("Are you sure you want to cleanup database including report data?"),
            QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes
        || !m_proxy)
        return;
    QIfHolder<IfDbStartClean> command = qCreateCommand<IfDbStartClean>(m_services.app());
    if (!command)
        return;
    // Entries older than this moment are meant. For 7 days it lies 604800000 ms back. The product
    // needs 64 bits: 30 days are already 2592000000 ms, more than a 32-bit int holds.
    qCmdRequest<QDbStartClean>(command.get())->to
        = QDateTime::currentMSecsSinceEpoch() - qint64(days) * kDayMs;
    if (run(command.get()))
        setStatus(tr("Cleanup started."));
    else
        setStatus(qCmdResponse<QDbStartClean>(command.get())->errorString);
}

// The folder may use either kind of slash and may end in one. "C:\data\" first becomes
// "C:/data//svr_event_database.mdb", and cleanPath then removes the doubled slash. Backslashes are
// replaced before that because cleanPath does not treat them as separators on every platform.
QString QDatabaseManagerConfigView::accessFilePath(const QString &folder)
{
    QString path = folder + QStringLiteral("/svr_event_database.mdb");
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(path);
}

bool QDatabaseManagerConfigView::isLocalServer(const QString &address)
{
    const QString host = address.trimmed();
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress parsed(host);
    return !parsed.isNull() && parsed.isLoopback();
}

void QDatabaseManagerConfigView::convertDatabase()
{
    if (!m_proxy)
        return;
    bool ok = false;
    // The prompt starts with the path that the plug-in suggests, or empty when the page has no
    // plug-in.
    const QString folder = QPrompt::getText(this, tr("Database"), tr("Path:"), QLineEdit::Normal,
        m_plugin ? m_plugin->convertPath() : QString(), &ok);
    if (!ok || folder.isEmpty())
        return;
    const QString path = accessFilePath(folder);
    ConnectionManagerInterface *connection = &m_services.connection();
    const bool local = isLocalServer(connection->connectionAddress());
    // The file can be looked for here only when the server runs on this machine. For a remote
    // server the path is sent unchecked, and the server has to find the file.
    if (local && !QFileInfo::exists(path)) {
        QPrompt::critical(this, tr("Database"), tr("File does not exists!"));
        return;
    }
    QIfHolder<IfDbConvertAccessDatabase> command
        = qCreateCommand<IfDbConvertAccessDatabase>(m_services.app());
    if (!command)
        return;
    qCmdRequest<QDbConvertAccessDatabase>(command.get())->path = path;
    // The count is shown only after success; on failure this method adds no message of its own.
    if (run(command.get()))
        QPrompt::information(this, tr("Database"),
            tr("Succesfully converted %1 item(s)")
                .arg(qCmdResponse<QDbConvertAccessDatabase>(command.get())->itemCount));
}

// Fills in the field only. The server learns of the new folder when the form is connected or
// applied.
void QDatabaseManagerConfigView::browsePath()
{
    const QString folder = QPrompt::getExistingDirectory(this, QString(), QString());
    if (!folder.isEmpty())
        m_ui->dbnameEdit->setText(folder);
}
