/*
 * Builds a settings page that lists the server's report types with check marks and an update hour,
 * and below it a table of report statuses for the last days. Each action creates a command, fills
 * in its request where it has one and passes it to run(), which sends it through the one object
 * proxy the constructor looked up; the response is read from the same command afterwards. The hour
 * field is shared: it is loaded and saved with the report types and also sets the start of the
 * status query.
 */
#include "client/plugins/reports/reportsconfigview.h"

#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "messages/report_messages/reportmessages.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>

namespace {

QLabel *heading(const QString &text, const char *object, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(object));
    label->setToolTip(QString());
    applySectionHeadingStyle(label);
    return label;
}

// Stores the value as a QVariant, not as text, so a date cell sorts by date instead of by its
// printed form. An invalid QVariant gives a blank cell.
QTableWidgetItem *statusCell(const QVariant &value)
{
    auto *cell = new QTableWidgetItem;
    cell->setData(Qt::DisplayRole, value);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}

} // namespace

// Takes ownership of both settings objects and deletes them unused, so the caller must not touch
// them afterwards. The controls are built first because the later steps write to them. Without a
// proxy the page still appears, but with an empty report list, and run() refuses every command.
QReportsConfigView::QReportsConfigView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    setupUi();
    delete localSettings;
    delete globalSettings;
    // Drops everything up to the first dot: "a.b.c" gives "b.c". A name without a dot gives an
    // empty path, and then no object is looked up.
    m_objectPath = name.section(QLatin1Char('.'), 1);
    IfApp *app = &m_services.app();
    IfObjectManager *objects = app->objectManager();
    if (objects && !m_objectPath.isEmpty())
        m_proxy = objects->object<IfObjectProxy>(m_objectPath);
    if (!m_proxy)
        return;
    m_errors->setChecked(true);
    loadReportTypes();
}

QReportsConfigView::~QReportsConfigView() = default;

void QReportsConfigView::setupUi()
{
    setObjectName(QStringLiteral("QReportsConfigView"));
    setWindowTitle(tr("Reports config"));
    resize(778, 737);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->addWidget(heading(tr("Active reports"), "configLabel_3", this), 0, 0, 1, 8);
    auto *hourLabel = new QLabel(tr("Update report data everyday at :"), this);
    hourLabel->setObjectName(QStringLiteral("hourLabel"));
    grid->addWidget(hourLabel, 2, 1, 1, 2);
    m_hour = new QTimeEdit(this);
    m_hour->setObjectName(QStringLiteral("hourTimeEdit"));
    m_hour->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_hour->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_hour->setTime(QTime(0, 0));
    grid->addWidget(m_hour, 2, 3);
    m_update = new QPushButton(QIcon(QStringLiteral(":/icons/browser_refresh.png")),
        tr("Update report data now ..."), this);
    m_update->setObjectName(QStringLiteral("updateButton"));
    grid->addWidget(m_update, 2, 4);
    m_reports = new QListWidget(this);
    m_reports->setObjectName(QStringLiteral("reportsWidget"));
    m_reports->setSizePolicy(QSizePolicy::Expanding, m_reports->sizePolicy().verticalPolicy());
    grid->addWidget(m_reports, 3, 1, 1, 6);
    m_save = new QPushButton(QIcon(QStringLiteral(":/icons/apply.png")), tr("Apply changes"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    grid->addWidget(m_save, 4, 6);
    grid->addWidget(heading(tr("Report status browser"), "configLabel_2", this), 7, 0, 1, 8);
    m_status = new QTableWidget(0, 4, this);
    m_status->setObjectName(QStringLiteral("tableWidget"));
    m_status->setHorizontalHeaderLabels({tr("Date"), tr("Report"), tr("DVR"), tr("Status")});
    m_status->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_status->setAlternatingRowColors(true);
    m_status->setSelectionMode(QAbstractItemView::SingleSelection);
    m_status->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_status->setShowGrid(false);
    m_status->setSortingEnabled(true);
    m_status->setCornerButtonEnabled(false);
    m_status->horizontalHeader()->setDefaultSectionSize(120);
    m_status->horizontalHeader()->setStretchLastSection(true);
    m_status->verticalHeader()->setDefaultSectionSize(20);
    grid->addWidget(m_status, 10, 1, 1, 6);
    auto *showLabel = new QLabel(tr("Show last:"), this);
    showLabel->setObjectName(QStringLiteral("label"));
    grid->addWidget(showLabel, 11, 1);
    m_range = new QSpinBox(this);
    m_range->setObjectName(QStringLiteral("rangeSpinBox"));
    m_range->setRange(1, 365);
    m_range->setSuffix(tr(" days"));
    m_range->setValue(1);
    grid->addWidget(m_range, 11, 2);
    m_errors = new QCheckBox(tr("Show only errors"), this);
    m_errors->setObjectName(QStringLiteral("errorsCheckBox"));
    grid->addWidget(m_errors, 11, 3, 1, 2);
    m_query
        = new QPushButton(QIcon(QStringLiteral(":/icons/browser_refresh.png")), tr("Update"), this);
    m_query->setObjectName(QStringLiteral("pushButton"));
    grid->addWidget(m_query, 11, 6);
    // The free cells.
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(7, 1);
    grid->setRowStretch(12, 1);
    for (int row : {1, 5, 6, 8, 9})
        grid->addItem(new QSpacerItem(10, 10), row, 0);

    // Sets the keyboard order explicitly, since it differs from the order in which the widgets are
    // created: the report list comes before the hour, and Apply before Update now.
    setTabOrder(m_reports, m_hour);
    setTabOrder(m_hour, m_save);
    setTabOrder(m_save, m_update);
    setTabOrder(m_update, m_status);
    setTabOrder(m_status, m_range);
    setTabOrder(m_range, m_errors);
    setTabOrder(m_errors, m_query);

    connect(m_query, &QPushButton::clicked, this, &QReportsConfigView::sendQuery);
    connect(m_save, &QPushButton::clicked, this, &QReportsConfigView::saveSettings);
    connect(m_update, &QPushButton::clicked, this, &QReportsConfigView::updateNow);
}

// Common path of all commands here. Returns false for a null command or a missing proxy, so
// callers may pass an unchecked holder; the failure text is handed to the dialog that runs the
// command. Responses may be read only after it returns true.
bool QReportsConfigView::run(IfCmd *command, const QString &failure)
{
    if (!command || !m_proxy)
        return false;
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, &m_services.appLog(), failure);
}

// Appends to the list without clearing it, so it is meant for one call, from the constructor. A
// second call would show each type twice, and saveSettings() would then send duplicate ids.
void QReportsConfigView::loadReportTypes()
{
    QIfHolder<IfReportGetInfo> info = qCreateCommand<IfReportGetInfo>(m_services.app());
    if (!run(info.get(), tr("Unable to get report type list!")))
        return;
    const QReportGetInfoRes &response = *qCmdResponse<QReportGetInfo>(info.get());
    for (const QReportInfo &type : response.info) {
        auto *item = new QListWidgetItem(QStringLiteral("%1. %2").arg(type.id).arg(
                                             translateText(type.description, "reports.xml")),
            m_reports);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(type.active ? Qt::Checked : Qt::Unchecked);
        // The id is kept beside the label because saveSettings() needs the number and the visible
        // text is translated.
        item->setData(Qt::UserRole, type.id);
    }
    // Text that does not parse gives an invalid QTime, which the editor ignores, so the midnight
    // set in setupUi() stays.
    m_hour->setTime(QTime::fromString(response.hour, Qt::TextDate));
}

// Sends the whole list, unchecked types included with active set to false, not just the changes.
// The holder is tested here because the request is filled before run() could catch a null command.
void QReportsConfigView::saveSettings()
{
    QIfHolder<IfReportSetInfo> set = qCreateCommand<IfReportSetInfo>(m_services.app());
    if (!set)
        return;
    QReportSetInfoReq &request = *qCmdRequest<QReportSetInfo>(set.get());
    // Must use the same format as the parsing in loadReportTypes().
    request.hour = m_hour->time().toString(Qt::TextDate);
    for (int i = 0; i < m_reports->count(); ++i) {
        QReportActiveInfo entry;
        entry.id = m_reports->item(i)->data(Qt::UserRole).toInt();
        entry.active = m_reports->item(i)->checkState() == Qt::Checked;
        request.active.append(entry);
    }
    run(set.get(), tr("Unable to save settings!"));
}

void QReportsConfigView::sendQuery()
{
    QIfHolder<IfReportGetStatus> status = qCreateCommand<IfReportGetStatus>(m_services.app());
    if (!status)
        return;
    QReportGetStatusReq &request = *qCmdRequest<QReportGetStatus>(status.get());
    // The start is local time, at the hour now in the editor, even if it was not saved. With 1 day
    // and 02:00 on 10 May, the query begins on 9 May at 02:00.
    request.from = QDateTime(QDate::currentDate().addDays(-m_range->value()), m_hour->time())
                       .toMSecsSinceEpoch();
    request.errorsOnly = m_errors->isChecked();
    if (!run(status.get(), tr("Unable to get report status!")))
        return;
    // Sorting must be off while rows are filled: otherwise setting a cell in the sort column could
    // move the row, and the remaining cells would land in another one. Clearing comes after the
    // successful run, so a failed query keeps the old rows.
    m_status->setSortingEnabled(false);
    clearStatus();
    for (const QReportStatusInfo &item : qCmdResponse<QReportGetStatus>(status.get())->status) {
        const int row = m_status->rowCount();
        m_status->insertRow(row);
        // A date of zero or less means none and leaves the cell blank.
        m_status->setItem(row, 0,
            statusCell(item.date > 0 ? QVariant(QDateTime::fromMSecsSinceEpoch(item.date).date())
                                     : QVariant()));
        m_status->setItem(row, 1, statusCell(item.reportName));
        m_status->setItem(row, 2, statusCell(item.deviceName));
        // An error text wins over the status flag: a row with both shows the text. "OK" needs an
        // empty error and a true status.
        m_status->setItem(row, 3,
            statusCell(!item.error.isEmpty() ? item.error
                    : item.status            ? tr("OK")
                                             : tr("Error")));
    }
    // Turning sorting back on sorts the new rows at once by the column chosen in the header.
    m_status->setSortingEnabled(true);
    m_status->resizeColumnsToContents();
}

// Empties the table whether or not the command succeeded; it stays empty until the next
// sendQuery().
void QReportsConfigView::updateNow()
{
    if (QIfHolder<IfReportUpdateData> update = qCreateCommand<IfReportUpdateData>(m_services.app()))
        run(update.get(), QString());
    clearStatus();
}

// Removing the rows leaves the column headers in place.
void QReportsConfigView::clearStatus()
{
    m_status->clearContents();
    m_status->setRowCount(0);
}
