/*
 * Polls the archive's status object and shows the answer as a table of values or as an error text.
 * The constructor builds both parts and starts a timer that runs for the view's whole life; ticks
 * that come while the view is visible call pollStatus. Each answered poll picks one of the two
 * parts by the ready flag and hides the other, while an unanswered one leaves the display
 * unchanged.
 */
#include "client/plugins/archive/archivestoragestatusview.h"

#include "client/plugins/archive/localarchiveview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "core/objectpath.h"
#include "messages/localarchive_messages/localarchivemessages.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

constexpr int kStatusPollMs = 2000;

QLabel *iconLabel(const char *icon, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QPixmap(QLatin1String(icon)));
    label->setFixedSize(16, 16);
    label->setScaledContents(true);
    return label;
}

// Plain text format makes markup characters in a value, such as "<" in a path, appear as they are
// instead of being read as rich text.
QLabel *valueLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QArchiveStorageStatusView::QArchiveStorageStatusView(const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(QLocalArchiveView::caption(tr("Local archive"), this, 0, "caption"));
    m_error = new QLabel(tr("Archive error "), this);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    layout->addWidget(m_error);
    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("detailsPanel"));
    auto *grid = new QGridLayout(m_details);
    m_path = valueLabel("pathValue", m_details);
    m_size = valueLabel("sizeValue", m_details);
    m_duration = valueLabel("durationValue", m_details);
    m_used = new QProgressBar(m_details);
    m_used->setObjectName(QStringLiteral("usedBar"));
    m_used->setRange(0, 100);
    m_used->setValue(0);
    m_used->setMaximumHeight(25);
    // Keeps the icon, caption and value of a line together; the order here is the order on screen,
    // and a further line needs only another entry.
    const struct
    {
        const char *icon;
        QString caption;
        QWidget *value;
    } rows[] = {{":/icons/folder.png", tr("Path: "), m_path},
        {":/icons/input_hdd.png", tr("Size:"), m_size},
        {":/icons/time.png", tr("Duration:"), m_duration},
        {":/icons/input_gauge.png", tr("Used space: "), m_used}};
    int row = 0;
    for (const auto &entry : rows) {
        grid->addWidget(iconLabel(entry.icon, m_details), row, 0);
        grid->addWidget(new QLabel(entry.caption, m_details), row, 1);
        grid->addWidget(entry.value, row, 2);
        ++row;
    }
    grid->setColumnStretch(2, 1);
    layout->addWidget(m_details);
    layout->addStretch();
    setObjectName(QStringLiteral("ArchiveStorageStatusView"));
    resize(302, 214);
    // Owned by the view but not used, so both are released here.
    delete localSettings;
    delete globalSettings;

    m_statusObject = QLocalArchiveView::objectProxy(services, localArchiveStatusObjectName("kiv"));
    // QObject stops its timers on destruction, so the destructor has nothing to do. The id is kept
    // to tell this timer from others in timerEvent.
    m_timerId = startTimer(kStatusPollMs);
}

QArchiveStorageStatusView::~QArchiveStorageStatusView() = default;

void QArchiveStorageStatusView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId)
        return QWidget::timerEvent(event);
    // A hidden view sends no commands but its timer keeps running, so after being shown it may
    // take up to about two seconds to refresh.
    if (isVisible())
        pollStatus();
}

void QArchiveStorageStatusView::pollStatus()
{
    using namespace QLocalArchiveView;
    if (!isServed(m_statusObject.get()))
        return;
    QIfHolder<QLocalArchiveGetStatus> command = makeCommand<QLocalArchiveGetStatus>(m_services);
    if (!command || !sendAndWait(m_statusObject.get(), command.get(), nullptr))
        return;
    // Refers into the command's own record, so the command must stay alive until the last use
    // below.
    const QLocalArchiveStatus &status = command->responseRecord();
    if (status.ready) {
        m_details->show();
        m_used->show();
        m_error->hide();
        m_path->setText(status.path);
        // Filled in by durationOf, from the first recording's time up to now, in milliseconds
        // since the epoch.
        int days = 0;
        int hours = 0;
        durationOf(status.firstRecordTime, QDateTime::currentMSecsSinceEpoch(), days, hours);
        m_duration->setText(tr("%1 days, %2 hours").arg(days).arg(hours));
        m_size->setText(tr("%1 GB").arg(gigabytes(status.size)));
        // The engine reports free space but the bar shows used space: 30 percent free gives 70.
        m_used->setValue(100 - status.freePercent);
    } else {
        m_details->hide();
        // A child hidden explicitly stays hidden when its parent is shown again, so this call
        // needs the matching show in the other branch.
        m_used->hide();
        m_error->show();
        m_error->setText(status.message);
    }
}
