/*
 * Builds the settings page, fills it from a remote object and writes the edits back. The
 * constructor turns the page name into a proxy, makes the widgets and, if the proxy is attached,
 * loads two separate records: the connection settings and the DVR id. What was read stays in
 * m_config, m_loadedId and m_shownMinutes as the reference. On apply, saveConfiguration() compares
 * the form with that reference, sends what differs and moves the reference forward only after a
 * store succeeds.
 */
#include "client/plugins/tolmarcclient/tolmarcclientconfigview.h"

#include "client/widgets/objectpage.h"

#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>

namespace {

// Turns the record's interval into the minutes of the spin box and back: 3600000 in the record is
// 60 in the box.
constexpr qint64 kMinute = 60000;

QLabel *sectionHeader(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    applySectionHeadingStyle(label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFrameShape(QFrame::NoFrame);
    return label;
}

// A field added to the account has to be compared here as well, or a change to it alone would look
// like no change and would not be sent.
bool sameAccount(const QTmServerAccount &a, const QTmServerAccount &b)
{
    return a.address == b.address && a.port == b.port && a.login == b.login
        && a.password == b.password && a.url == b.url && a.sslEnabled == b.sslEnabled;
}

bool sameConfig(const QTmClientConfig &a, const QTmClientConfig &b)
{
    return a.reportsInterval == b.reportsInterval && a.binEnabled == b.binEnabled
        && a.httpEnabled == b.httpEnabled && sameAccount(a.binServer, b.binServer)
        && sameAccount(a.httpServer, b.httpServer);
}

} // namespace

QTolmarcClientConfigView::QTolmarcClientConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // The page keeps no settings of its own.
    delete localSettings;
    // Both settings objects belong to the page once they are passed in, so the caller must not use
    // them afterwards.
    delete globalSettings;
    // Nothing is loaded yet: the reference is empty.
    m_config.binEnabled = false;
    m_config.httpEnabled = false;
    setupUi();
    // The slot is given by its text, so renaming saveConfiguration() or changing its parameters
    // breaks the link at run time, not at compile time.
    qJoinHostApply(this, parent, SLOT(saveConfiguration()));
    connect(m_report, &QPushButton::clicked, this, &QTolmarcClientConfigView::generateReport);

    // Drops the part before the first dot and keeps later dots: "View.a.b" gives "a.b". A name
    // without a dot gives an empty path, and the page stays without a proxy.
    const QString path = name.section(QLatin1Char('.'), 1);
    IfApp *app = &services.app();
    IfObjectManager *objects = app->objectManager();
    if (objects && !path.isEmpty())
        m_proxy = objects->object<IfObjectProxy>(path);
    if (isServed())
        loadConfiguration();
}

QTolmarcClientConfigView::~QTolmarcClientConfigView() = default;

// Asked again before a store or a report request, because the object may have been detached since
// the page was made.
bool QTolmarcClientConfigView::isServed() const
{
    return m_proxy && m_proxy->isAttached();
}

void QTolmarcClientConfigView::setupUi()
{
    setObjectName(QStringLiteral("QTolmarcClientConfigView"));
    setWindowTitle(tr("Tolmarc Client"));
    resize(687, 740);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    // Both helpers below capture this by reference and move it on by one, so the order of their
    // calls is the order on the page.
    int row = 0;
    const auto header
        = [&](const QString &text) { grid->addWidget(sectionHeader(text, this), row++, 0, 1, 2); };
    // A check box carries its own text, so it comes with an empty label and column 0 stays free.
    const auto field = [&](const QString &label, QWidget *widget) {
        if (!label.isEmpty())
            grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(widget, row++, 1);
    };
    const auto lineEdit = [this](const char *objectName, bool password = false) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(objectName));
        if (password)
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    const auto portBox = [this](const char *objectName) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QLatin1String(objectName));
        // The whole port range: a stored port above 9999 must not be clamped.
        box->setRange(0, 65535);
        return box;
    };
    const auto checkBox = [this](const char *objectName, const QString &text, bool checked) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(QLatin1String(objectName));
        box->setChecked(checked);
        return box;
    };

    header(tr("General settings"));
    m_dvrId = lineEdit("dvrIdEdit");
    field(tr("Unique DVR ID:"), m_dvrId);
    m_interval = new QSpinBox(this);
    m_interval->setObjectName(QStringLiteral("intervalSpinBox"));
    m_interval->setRange(1, 1440);
    m_interval->setValue(60);
    m_interval->setSuffix(tr(" min"));
    field(tr("Report interval:"), m_interval);

    header(tr("Tolmarc "));
    m_binEnabled = checkBox("binEnabledCheckBox", tr("Enabled"), true);
    field(QString(), m_binEnabled);
    m_binSsl = checkBox("binSslCheckBox", tr("SSL Authentication"), false);
    field(QString(), m_binSsl);
    m_binAddress = lineEdit("binAddressEdit");
    field(tr("Address:"), m_binAddress);
    m_binPort = portBox("binPortSpinBox");
    field(tr("Port:"), m_binPort);
    m_binPassword = lineEdit("binPasswordEdit", true);
    field(tr("Password:"), m_binPassword);

    header(tr("Http notifications"));
    m_httpEnabled = checkBox("httpEnabledCheckBox", tr("Enabled"), true);
    field(QString(), m_httpEnabled);
    m_httpSsl = checkBox("httpSslCheckBox", tr("SSL Authentication"), false);
    field(QString(), m_httpSsl);
    m_httpUrl = lineEdit("httpUrlEdit");
    field(tr("Url:"), m_httpUrl);
    m_httpHost = lineEdit("httpHostEdit");
    field(tr("Host:"), m_httpHost);
    m_httpPort = portBox("httpPortSpinBox");
    field(tr("Port:"), m_httpPort);
    m_httpLogin = lineEdit("httpLoginEdit");
    field(tr("Login:"), m_httpLogin);
    m_httpPassword = lineEdit("httpPasswordEdit", true);
    field(tr("Password:"), m_httpPassword);

    m_report = new QPushButton(tr("Send report now"), this);
    m_report->setObjectName(QStringLiteral("reportButton"));
    grid->addWidget(m_report, row++, 1, Qt::AlignLeft);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), row, 1);
    grid->setColumnStretch(1, 1);

    // Keyboard order from top to bottom, linked pair by pair; a new input has to be entered here
    // too.
    QWidget *order[] = {m_dvrId, m_interval, m_binEnabled, m_binSsl, m_binAddress, m_binPort,
        m_binPassword, m_httpEnabled, m_httpSsl, m_httpUrl, m_httpHost, m_httpPort, m_httpLogin,
        m_httpPassword, m_report};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Fetches the settings and then the id, with a command for each. A failure of one leaves its
// fields and reference as they were and does not stop the other. The caller checks isServed()
// first, since m_proxy is used untested.
void QTolmarcClientConfigView::loadConfiguration()
{
    IfIoManager *registry = m_services.app().ioManager();
    if (QIfHolder<QTmGetClientConfig> get = qIoCreate<QTmGetClientConfig>(registry)) {
        m_proxy->request(get.get());
        if (QCmdDialog::runCommand(
                get.get(), this, &m_services.appLog(), tr("Unable to get configuration!"))) {
            m_config = get->responseRecord();
            // Whole minutes only: 90000 shows as 1, while 30000 gives 0 and is raised to 1. The
            // bounds are applied in 64 bits, before the cast, so a very large interval ends at
            // 1440 instead of overflowing an int.
            m_interval->setValue(int(qBound<qint64>(
                m_interval->minimum(), m_config.reportsInterval / kMinute, m_interval->maximum())));
            m_shownMinutes = m_interval->value();
            m_binEnabled->setChecked(m_config.binEnabled);
            m_binSsl->setChecked(m_config.binServer.sslEnabled);
            m_binAddress->setText(m_config.binServer.address);
            m_binPort->setValue(m_config.binServer.port);
            m_binPassword->setText(m_config.binServer.password);
            m_httpEnabled->setChecked(m_config.httpEnabled);
            m_httpSsl->setChecked(m_config.httpServer.sslEnabled);
            m_httpUrl->setText(m_config.httpServer.url);
            m_httpHost->setText(m_config.httpServer.address);
            m_httpPort->setValue(m_config.httpServer.port);
            m_httpLogin->setText(m_config.httpServer.login);
            m_httpPassword->setText(m_config.httpServer.password);
        }
    }
    if (QIfHolder<QTmGetClientDvrId> get = qIoCreate<QTmGetClientDvrId>(registry)) {
        m_proxy->request(get.get());
        if (QCmdDialog::runCommand(
                get.get(), this, &m_services.appLog(), tr("Unable to get configuration!"))) {
            m_loadedId = get->responseRecord().dvrId;
            m_dvrId->setText(m_loadedId);
        }
    }
}

// Builds a full record from the widgets and m_config. With 90000 read, the box shows 1: left at 1
// it returns 90000, set to 2 it returns 120000. Before a load m_shownMinutes is -1, which the box
// cannot show, so the minutes in the box are converted directly.
QTmClientConfig QTolmarcClientConfigView::formConfig() const
{
    QTmClientConfig config;
    // An interval the box cannot show goes back as it was read while the box
    // still shows what it made of it.
    config.reportsInterval = m_interval->value() == m_shownMinutes
        ? m_config.reportsInterval
        : qint64(m_interval->value()) * kMinute;
    config.binEnabled = m_binEnabled->isChecked();
    config.binServer.address = m_binAddress->text();
    config.binServer.port = m_binPort->value();
    config.binServer.password = m_binPassword->text();
    config.binServer.sslEnabled = m_binSsl->isChecked();
    // The form has no fields for these: they go back as read.
    config.binServer.login = m_config.binServer.login;
    config.binServer.url = m_config.binServer.url;
    config.httpEnabled = m_httpEnabled->isChecked();
    config.httpServer.address = m_httpHost->text();
    config.httpServer.port = m_httpPort->value();
    config.httpServer.login = m_httpLogin->text();
    config.httpServer.password = m_httpPassword->text();
    config.httpServer.url = m_httpUrl->text();
    config.httpServer.sslEnabled = m_httpSsl->isChecked();
    return config;
}

// Stores the settings and the id independently, so a failed first store does not prevent the
// second. A failed store leaves its reference alone, and the next apply finds the difference again
// and retries.
void QTolmarcClientConfigView::saveConfiguration()
{
    if (!isServed())
        return;
    IfIoManager *registry = m_services.app().ioManager();
    const QTmClientConfig config = formConfig();
    if (!sameConfig(config, m_config)) {
        if (QIfHolder<QTmSetClientConfig> set = qIoCreate<QTmSetClientConfig>(registry)) {
            set->requestRecord() = config;
            m_proxy->request(set.get());
            if (QCmdDialog::runCommand(
                    set.get(), this, &m_services.appLog(), tr("Unable to set configuration!"))) {
                // Both move together. After a change from 90000 to 2 minutes the reference is
                // 120000 with 2 shown; if the old 1 were still remembered, a later return to 1
                // would send 120000.
                m_config = config;
                m_shownMinutes = m_interval->value();
            }
        }
    }
    const QString id = m_dvrId->text();
    if (id != m_loadedId) {
        if (QIfHolder<QTmSetClientDvrId> set = qIoCreate<QTmSetClientDvrId>(registry)) {
            set->requestRecord().dvrId = id;
            m_proxy->request(set.get());
            if (QCmdDialog::runCommand(
                    set.get(), this, &m_services.appLog(), tr("Unable to set configuration!")))
                m_loadedId = id;
        }
    }
}

// Asks for a report without waiting for the outcome, which is why the prompt points to the logs.
// Edits not yet applied are not stored first. If the message cannot be created, no prompt appears.
void QTolmarcClientConfigView::generateReport()
{
    if (!isServed())
        return;
    IfIoManager *registry = m_services.app().ioManager();
    QIfHolder<QTmGenerateDvrReportMsg> message = qIoCreate<QTmGenerateDvrReportMsg>(registry);
    if (!message)
        return;
    m_proxy->request(message.get());
    QPrompt::information(this, tr("DVR Report"),
        tr("Report request has been sent. Please inspect logs to see the result."));
}
