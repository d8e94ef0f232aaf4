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

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>

namespace {

const QString kWizardName = QLatin1String(QViewNames::kDatabaseManagerConfigViewWizard);
const QString kDefault = QStringLiteral("DEFAULT_MESSAGE");
constexpr qint64 kDayMs = 86400000;

} // namespace

QDatabaseManagerConfigView::QDatabaseManagerConfigView(QKivPluginDatabaseManager *plugin,
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_plugin(plugin)
    , m_services(services)
    , m_name(name)
{
    buildForm();
    // The page keeps no settings of its own.
    delete localSettings;
    delete globalSettings;
    openObject(qViewObjectPath(name));
    connect(m_browseButton, &QPushButton::clicked, this, &QDatabaseManagerConfigView::browsePath);
    qJoinHostApply(this, parent);
    m_wizard = name.startsWith(kWizardName);
    if (m_wizard) {
        m_cleanButton->hide();
        m_convertButton->hide();
        m_cleanupHeading->hide();
        m_advancedHeading->hide();
    } else {
        m_browseButton->hide();
    }
}

QDatabaseManagerConfigView::~QDatabaseManagerConfigView() = default;

void QDatabaseManagerConfigView::buildForm()
{
    setObjectName(QStringLiteral("QDatabaseManagerConfigView"));
    setWindowTitle(tr("Database Manager"));
    resize(1048, 964);
    auto *outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(9, 0, 0, 0);
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("widget"));
    outer->addWidget(page);
    auto *grid = new QGridLayout(page);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(2, 0, 0, 0);

    int row = 0;
    auto heading = [&](const char *name, const QString &text) {
        auto *label = new QLabel(text, page);
        label->setObjectName(QString::fromLatin1(name));
        applySectionHeadingStyle(label);
        grid->addWidget(label, row++, 0, 1, 4);
        grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);
        return label;
    };
    auto label = [&](const char *name, const QString &text) {
        auto *l = new QLabel(text, page);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto lineEdit = [&](const char *name) {
        auto *edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    auto button = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, page);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    auto field = [&](QLabel *l, QWidget *w) {
        grid->addWidget(l, row, 0);
        grid->addWidget(w, row, 1);
        ++row;
    };

    heading("configLabel_5", tr("Database status"));
    m_statusEdit = label("statusEdit", QString());
    m_statusEdit->setMinimumHeight(50);
    QFont statusFont = m_statusEdit->font();
    statusFont.setPointSize(10);
    m_statusEdit->setFont(statusFont);
    m_statusEdit->setAlignment(Qt::AlignCenter);
    m_statusEdit->setWordWrap(true);
    grid->addWidget(m_statusEdit, row++, 0, 1, 4);

    heading("configLabel", tr("Database settings"));
    m_dbnameLabel = label("dbnameLabel", tr("Database folder :"));
    m_dbnameEdit = lineEdit("dbnameEdit");
    m_dbnameEdit->setMinimumWidth(300);
    m_browseButton = button("browseButton", QStringLiteral("..."));
    m_browseButton->setMaximumWidth(50);
    grid->addWidget(m_dbnameLabel, row, 0);
    grid->addWidget(m_dbnameEdit, row, 1);
    grid->addWidget(m_browseButton, row, 2);
    ++row;
    m_hostLabel = label("hostLabel", tr("Host"));
    m_hostEdit = lineEdit("hostEdit");
    m_hostEdit->setToolTip(tr("for example: localhost\\SQLEXPRESS"));
    field(m_hostLabel, m_hostEdit);
    m_portLabel = label("portLabel", tr("Port:"));
    m_portEdit = lineEdit("portEdit");
    m_portEdit->setMaxLength(5);
    field(m_portLabel, m_portEdit);
    m_userLabel = label("userLabel", tr("User"));
    m_userEdit = lineEdit("userEdit");
    field(m_userLabel, m_userEdit);
    m_passwordLabel = label("passwordLabel", tr("Password"));
    m_passwordEdit = lineEdit("passwordEdit");
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    field(m_passwordLabel, m_passwordEdit);
    m_connectButton = button("connectButton", tr("Apply"));
    grid->addWidget(m_connectButton, row++, 1, Qt::AlignLeft);
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);

    m_cleanupHeading = heading("configLabel_3", tr("Database cleanup"));
    m_automaticCleanCheckBox = new QCheckBox(tr("Automatically remove entries older than:"), page);
    m_automaticCleanCheckBox->setObjectName(QStringLiteral("automaticCleanCheckBox"));
    m_automaticCleanDaysBox = new QSpinBox(page);
    m_automaticCleanDaysBox->setObjectName(QStringLiteral("automaticCleanDaysBox"));
    m_automaticCleanDaysBox->setRange(1, 365);
    m_automaticCleanDaysBox->setValue(30);
    m_automaticCleanDaysBox->setSuffix(tr(" days"));
    grid->addWidget(m_automaticCleanCheckBox, row, 0);
    grid->addWidget(m_automaticCleanDaysBox, row, 1, Qt::AlignLeft);
    ++row;
    m_scheduleCleanButton = button("scheduleCleanButton", tr("Apply"));
    grid->addWidget(m_scheduleCleanButton, row++, 1, Qt::AlignLeft);
    QLabel *info = label("label_2",
        QStringLiteral("<img src=\":/icons/info.png\" width=\"16\" height=\"16\"/>")
            + tr(" Automatic cleanup doesn't apply to the reports database."));
    info->setTextFormat(Qt::RichText);
    grid->addWidget(info, row++, 0, 1, 4);
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);

    m_advancedHeading = heading("configLabel_4", tr("Advanced"));
    m_cleanButton = button("cleanButton", tr("Cleanup database now ..."));
    grid->addWidget(m_cleanButton, row++, 0, Qt::AlignLeft);
    m_convertButton = button("convertButton", tr("Load old format VCA data ..."));
    grid->addWidget(m_convertButton, row++, 0, Qt::AlignLeft);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), row, 0);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);

    setTabOrder(m_dbnameEdit, m_browseButton);
    setTabOrder(m_browseButton, m_hostEdit);
    setTabOrder(m_hostEdit, m_portEdit);
    setTabOrder(m_portEdit, m_userEdit);
    setTabOrder(m_userEdit, m_passwordEdit);
    setTabOrder(m_passwordEdit, m_connectButton);

    connect(
        m_connectButton, &QPushButton::pressed, this, &QDatabaseManagerConfigView::connectDatabase);
    connect(m_scheduleCleanButton, &QPushButton::clicked, this,
        &QDatabaseManagerConfigView::scheduleCleanup);
    connect(m_cleanButton, &QPushButton::clicked, this, &QDatabaseManagerConfigView::cleanDatabase);
    connect(
        m_convertButton, &QPushButton::clicked, this, &QDatabaseManagerConfigView::convertDatabase);
}

void QDatabaseManagerConfigView::openObject(const QString &path)
{
    m_proxy = qObjectProxy(m_services.app(), path);
    if (!m_proxy)
        return;
    m_loaded = loadDatabase();
    loadCleanupConfig();
    loadStatus();
}

bool QDatabaseManagerConfigView::run(IfCmd *command)
{
    if (!m_proxy || !command)
        return false;
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, &m_services.appLog(), kDefault);
}

void QDatabaseManagerConfigView::setStatus(const QString &text)
{
    m_statusEdit->setText(text);
}

bool QDatabaseManagerConfigView::loadDatabase()
{
    QIfHolder<IfDbGetDatabase> command = qCreateCommand<IfDbGetDatabase>(m_services.app());
    if (!command || !run(command.get()))
        return false;
    const QGetDatabaseResponse &response = *qCmdResponse<QDbGetDatabase>(command.get());
    m_dbnameEdit->setText(response.info.name);
    m_hostEdit->setText(response.info.host);
    m_userEdit->setText(response.info.user);
    m_passwordEdit->setText(response.info.password);
    m_portEdit->setText(QString::number(response.info.port));
    const bool visible = !response.isFileBased;
    for (QWidget *widget : {static_cast<QWidget *>(m_hostEdit), static_cast<QWidget *>(m_portEdit),
             static_cast<QWidget *>(m_hostLabel), static_cast<QWidget *>(m_portLabel),
             static_cast<QWidget *>(m_userEdit), static_cast<QWidget *>(m_passwordEdit),
             static_cast<QWidget *>(m_userLabel), static_cast<QWidget *>(m_passwordLabel)})
        widget->setVisible(visible);
    if (response.isFileBased)
        m_dbnameLabel->setText(tr("Database directory"));
    return true;
}

void QDatabaseManagerConfigView::loadCleanupConfig()
{
    QIfHolder<IfDbGetCleanupConfig> command
        = qCreateCommand<IfDbGetCleanupConfig>(m_services.app());
    if (!command || !run(command.get()))
        return;
    const qint32 days = qCmdResponse<QDbGetCleanupConfig>(command.get())->days;
    m_automaticCleanCheckBox->setChecked(days > 0);
    m_automaticCleanDaysBox->setValue(days >= 1 ? days : 30);
}

void QDatabaseManagerConfigView::loadStatus()
{
    QIfHolder<IfDbGetStatus> command = qCreateCommand<IfDbGetStatus>(m_services.app());
    if (!command || !run(command.get()))
        return;
    const QGetStatusResponse &response = *qCmdResponse<QDbGetStatus>(command.get());
    setStatus(response.openAndReady ? tr("Database open.") : response.errorString);
}

void QDatabaseManagerConfigView::connectDatabase()
{
    if (!m_proxy)
        return;
    setStatus(QString());
    QIfHolder<IfDbSetDatabase> command = qCreateCommand<IfDbSetDatabase>(m_services.app());
    if (!command)
        return;
    QDatabaseInfo &info = qCmdRequest<QDbSetDatabase>(command.get())->info;
    info.name = m_dbnameEdit->text();
    info.host = m_hostEdit->text();
    info.user = m_userEdit->text();
    info.password = m_passwordEdit->text();
    info.port = m_portEdit->text().toInt(); // 0 when not a number
    if (!run(command.get())) {
        setStatus(tr("Unknown error !"));
        return;
    }
    const QSetDatabaseResponse &response = *qCmdResponse<QDbSetDatabase>(command.get());
    setStatus(response.result ? tr("Database open.") : response.errorString);
    // The form now holds what the server was given.
    m_loaded = true;
}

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
    if (m_automaticCleanCheckBox->isChecked()) {
        request.days = m_automaticCleanDaysBox->value();
        request.hour = 23;
        request.minute = 50;
    }
    run(command.get());
}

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
    qCmdRequest<QDbStartClean>(command.get())->to
        = QDateTime::currentMSecsSinceEpoch() - qint64(days) * kDayMs;
    if (run(command.get()))
        setStatus(tr("Cleanup started."));
    else
        setStatus(qCmdResponse<QDbStartClean>(command.get())->errorString);
}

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
    const QString folder = QPrompt::getText(this, tr("Database"), tr("Path:"), QLineEdit::Normal,
        m_plugin ? m_plugin->convertPath() : QString(), &ok);
    if (!ok || folder.isEmpty())
        return;
    const QString path = accessFilePath(folder);
    ConnectionManagerInterface *connection = &m_services.connection();
    const bool local = isLocalServer(connection->connectionAddress());
    if (local && !QFileInfo::exists(path)) {
        QPrompt::critical(this, tr("Database"), tr("File does not exists!"));
        return;
    }
    QIfHolder<IfDbConvertAccessDatabase> command
        = qCreateCommand<IfDbConvertAccessDatabase>(m_services.app());
    if (!command)
        return;
    qCmdRequest<QDbConvertAccessDatabase>(command.get())->path = path;
    if (run(command.get()))
        QPrompt::information(this, tr("Database"),
            tr("Succesfully converted %1 item(s)")
                .arg(qCmdResponse<QDbConvertAccessDatabase>(command.get())->itemCount));
}

void QDatabaseManagerConfigView::browsePath()
{
    const QString folder = QPrompt::getExistingDirectory(this, QString(), QString());
    if (!folder.isEmpty())
        m_dbnameEdit->setText(folder);
}
