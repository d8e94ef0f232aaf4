/*
 * Shows a report as a table and a chart and keeps the operator's saved reports and computed rows.
 * The first show event loads report types, recorders and settings; after that sendQuery() turns
 * the controls into a request and builds the table in a fixed order: reply rows, statistics
 * columns, computed rows, chart. Report configurations are cached by id and supply column names,
 * divisors and labels. Cells carry hidden data next to their text: the row key in column 0 and the
 * undivided integer in value cells, and later steps work from these.
 */
#include "client/plugins/reports/reportdataview.h"

#include "client/plugins/reports/additionalrowsdialog.h"
#include "client/plugins/reports/reportsplot.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/tableexport.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/recordercontroller.h"
#include "client/widgets/tabledoubleitem.h"
#include "client/widgets/xmltreewidget.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "core/iomanager.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmd.h"
#include "messages/report_messages/reportmessages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const char kContext[] = "reports.xml";
// addStatistics() appends this many columns at the right end and evaluateAdditionalRow() subtracts
// it to find where the data columns stop, so both must keep the same layout.
constexpr int kStatisticsColumns = 4;

// Identifies a table row by all grouping fields but the date, so the entries of one row share a
// key: recorder A, source 0 and no name give "A|0|-1". The key is also saved inside the
// definitions of additional rows; with another form, the saved ones would no longer find their
// rows.
QString rowKey(const QReportQueryRow &row)
{
    return QStringLiteral("%1|%2|%3").arg(row.dvr_id).arg(row.source).arg(row.name_id);
}

// A numeric cell: selectable, right-aligned, never editable.
QTableDoubleItem *numberCell(const QString &text)
{
    auto *cell = new QTableDoubleItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return cell;
}

// The text shows the divided value while the user role keeps the raw integer, from which
// addStatistics() calculates. Value 1536 with divisor 1024 shows 1.5 and keeps 1536. Divisors 0
// and 1 both leave the value as it is; 0 is what sendQuery() passes when it knows no divisor.
QTableDoubleItem *valueCell(qint64 value, qint32 divisor)
{
    QTableDoubleItem *cell = numberCell(divisor == 0 || divisor == 1
            ? QReportDataView::numericText(double(value))
            : QReportDataView::numericText(double(value) / divisor));
    cell->setData(Qt::UserRole, value);
    return cell;
}

// True for an entry that stands for a recorder. A group without children looks like a leaf too, so
// it is ruled out by the prefix of its object name. The type is tested before the cast pointer is
// used.
bool isRecorderLeaf(const QTreeWidgetItem *item)
{
    const auto *xml = static_cast<const QXmlTreeWidgetItem *>(item);
    return item->type() == QXmlTreeWidgetItem::kType && item->childCount() == 0
        && !xml->object().startsWith(QLatin1String("group."));
}

QReportDate reportDate(const QDate &date)
{
    QReportDate out;
    out.year = date.year();
    out.month = date.month();
    out.day = date.day();
    return out;
}

} // namespace

QReportDataView::QReportDataView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    setupUi();
    // The view owns the two settings objects it is given and does without them; its reports and
    // additional rows live in the group "predefinedReports" instead.
    delete localSettings;
    delete globalSettings;
    SettingsManagerInterface *manager = &m_services.settings();
    m_settings = manager->globalSettings(QStringLiteral("predefinedReports"));
    if (m_settings)
        m_settings->setParent(this);

    // Everything after the first dot of the view name is the object path, so "View.object.x" gives
    // "object.x". A name without a dot gives an empty path and the default below.
    m_objectPath = name.section(QLatin1Char('.'), 1);
    if (m_objectPath.isEmpty())
        m_objectPath = QStringLiteral("object.reports..tolmarc");
    IfApp *app = &m_services.app();
    IfObjectManager *objects = app->objectManager();
    if (objects)
        m_proxy = objects->object<IfObjectProxy>(m_objectPath);
    // Without the proxy the scale and statistics boxes stay empty and the settings panel stays
    // hidden. run() then refuses each command, so the view remains usable as an empty shell.
    if (!m_proxy)
        return;
    m_plot->setSourceTable(m_table);
    // The item data goes into requests and saved reports, and applyQuery() finds the entry by it,
    // so it must stay the same in every language. The text is only for display.
    m_valueBox->addItem(tr("Sum"), QStringLiteral("sum"));
    m_valueBox->addItem(tr("Minimum"), QStringLiteral("min"));
    m_valueBox->addItem(tr("Maximum"), QStringLiteral("max"));
    m_valueBox->addItem(tr("Average"), QStringLiteral("avg"));
    m_tabs->setCurrentIndex(0);
    // These scale names are also what timeHeaderText() compares with when it formats the column
    // headers.
    m_scaleBox->addItem(tr("Minute"), QStringLiteral("minute"));
    m_scaleBox->addItem(tr("Hour"), QStringLiteral("hour"));
    m_scaleBox->addItem(tr("Day of week"), QStringLiteral("weekday"));
    m_scaleBox->addItem(tr("Day of month"), QStringLiteral("day"));
    m_scaleBox->addItem(tr("Month"), QStringLiteral("month"));
    applyRangeMode(Day);
    showOrHideConfigPanel();
}

QReportDataView::~QReportDataView() = default;

// Creates the widgets, sets the start dates and makes the connections last, so that filling the
// controls here starts no slot. The constructor calls it before anything else because the later
// steps use the widgets.
void QReportDataView::setupUi()
{
    setObjectName(QStringLiteral("QReportDataView"));
    setWindowTitle(tr("Reports "));
    resize(1182, 761);
    IconManagerInterface *icons = &m_services.icons();
    auto *layout = new QVBoxLayout(this);

    auto *control = new QWidget(this);
    control->setObjectName(QStringLiteral("controlWidget"));
    auto *row = new QHBoxLayout(control);
    m_hideButton = new QPushButton(control);
    m_hideButton->setObjectName(QStringLiteral("hideButton"));
    m_hideButton->setCheckable(true);
    m_hideButton->setIcon(QIcon(QStringLiteral(":/icons/panel_resize_up.png")));
    m_predefinedBox = new QComboBox(control);
    m_predefinedBox->setObjectName(QStringLiteral("predefinedReportComboBox"));
    m_predefinedBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_configButton = new QToolButton(control);
    m_configButton->setObjectName(QStringLiteral("configButton"));
    m_configButton->setText(QStringLiteral("..."));
    m_configButton->setIcon(QIcon(QStringLiteral(":/icons/edit.png")));
    auto *fromLabel = new QLabel(tr("From :"), control);
    fromLabel->setObjectName(QStringLiteral("label_3"));
    auto *toLabel = new QLabel(tr("To : "), control);
    toLabel->setObjectName(QStringLiteral("label_4"));
    QFont dateFont;
    dateFont.setPointSize(10);
    m_date1 = new QDateEdit(control);
    m_date1->setObjectName(QStringLiteral("dateEdit1"));
    m_date2 = new QDateEdit(control);
    m_date2->setObjectName(QStringLiteral("dateEdit2"));
    for (QDateEdit *edit : {m_date1, m_date2}) {
        edit->setFrame(true);
        edit->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        edit->setFont(dateFont);
    }
    m_prevButton = new QToolButton(control);
    m_prevButton->setObjectName(QStringLiteral("prevDateButton"));
    m_prevButton->setText(tr("Previous"));
    m_prevButton->setToolTip(tr("Previous page"));
    m_prevButton->setIcon(QIcon(QStringLiteral(":/icons/back.png")));
    m_nextButton = new QToolButton(control);
    m_nextButton->setObjectName(QStringLiteral("nextDateButton"));
    m_nextButton->setText(tr("Next"));
    m_nextButton->setToolTip(tr("Next page"));
    m_nextButton->setIcon(QIcon(QStringLiteral(":/icons/forward.png")));
    m_refreshButton = new QPushButton(tr("Refresh"), control);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setIcon(QIcon(QStringLiteral(":/icons/browser_refresh.png")));
    row->addWidget(m_hideButton);
    row->addWidget(m_predefinedBox);
    row->addWidget(m_configButton);
    row->addStretch(1);
    row->addWidget(fromLabel);
    row->addWidget(m_date1);
    row->addWidget(toLabel);
    row->addWidget(m_date2);
    row->addStretch(1);
    row->addWidget(m_prevButton);
    row->addWidget(m_nextButton);
    row->addWidget(m_refreshButton);
    layout->addWidget(control);

    m_gridWidget = new QWidget(this);
    m_gridWidget->setObjectName(QStringLiteral("gridWidget"));
    auto *grid = new QGridLayout(m_gridWidget);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *settings = new QGroupBox(tr("Settings"), m_gridWidget);
    settings->setObjectName(QStringLiteral("groupBox"));
    auto *form = new QFormLayout(settings);
    // Returns the label so that a caller can keep it: the statistics label has to be hidden
    // together with its box in groupByChanged().
    auto formRow = [&](const char *object, const QString &text, QWidget *field) {
        auto *label = new QLabel(text, settings);
        label->setObjectName(QLatin1String(object));
        form->addRow(label, field);
        return label;
    };
    m_reportBox = new QComboBox(settings);
    m_reportBox->setObjectName(QStringLiteral("reportComboBox"));
    m_columnBox = new QComboBox(settings);
    m_columnBox->setObjectName(QStringLiteral("columnComboBox"));
    m_scaleBox = new QComboBox(settings);
    m_scaleBox->setObjectName(QStringLiteral("scaleComboBox"));
    m_valueBox = new QComboBox(settings);
    m_valueBox->setObjectName(QStringLiteral("valueComboBox"));
    for (QComboBox *box : {m_reportBox, m_columnBox, m_scaleBox})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    formRow("label", tr("Report type :"), m_reportBox);
    formRow("label_2", tr("Report data :"), m_columnBox);
    formRow("scaleLabel", tr("Scale:"), m_scaleBox);
    m_valueLabel = formRow("valueLabel", tr("Statistics:"), m_valueBox);

    auto *groupBy = new QGroupBox(tr("Group by"), m_gridWidget);
    groupBy->setObjectName(QStringLiteral("groupByBox"));
    groupBy->setMaximumWidth(140);
    m_groupList = new QListWidget(groupBy);
    m_groupList->setObjectName(QStringLiteral("groupWidget"));
    m_groupList->setSelectionMode(QAbstractItemView::NoSelection);
    // The positions have a meaning: groupByChanged(), queryFromControls() and applyQuery() address
    // DVR, source, item and time as 0 to 3, and setReport() renames entries 1 and 2. A new or
    // moved entry needs changes in all of them.
    for (const QString &text : {tr("DVR"), tr("Source"), tr("Item"), tr("Time")}) {
        auto *item = new QListWidgetItem(text, m_groupList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    (new QVBoxLayout(groupBy))->addWidget(m_groupList);

    m_dvrBox = new QGroupBox(tr("DVR"), m_gridWidget);
    m_dvrBox->setObjectName(QStringLiteral("dvrBox"));
    m_dvrBox->setMaximumWidth(220);
    m_dvrTree = new QXmlTreeWidget(m_dvrBox, icons);
    m_dvrTree->setObjectName(QStringLiteral("dvrTreeWidget"));
    m_dvrTree->setSelectionMode(QAbstractItemView::NoSelection);
    m_dvrTree->setHeaderHidden(true);
    m_dvrTree->setDragEnabled(false);
    m_dvrTree->setAcceptDrops(false);
    m_dvrTree->setDragDropMode(QAbstractItemView::NoDragDrop);
    (new QVBoxLayout(m_dvrBox))->addWidget(m_dvrTree);

    m_itemBox = new QGroupBox(tr("Item"), m_gridWidget);
    m_itemBox->setObjectName(QStringLiteral("itemBox"));
    m_itemBox->setMaximumWidth(220);
    m_itemList = new QListWidget(m_itemBox);
    m_itemList->setObjectName(QStringLiteral("itemWidget"));
    m_itemList->setSelectionMode(QAbstractItemView::NoSelection);
    m_itemList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_itemList->setUniformItemSizes(true);
    m_itemList->setSortingEnabled(true);
    (new QVBoxLayout(m_itemBox))->addWidget(m_itemList);

    auto *additional = new QGroupBox(tr("Additional rows"), m_gridWidget);
    additional->setObjectName(QStringLiteral("additionalRowsBox"));
    additional->setMaximumWidth(220);
    m_additionalRows = new QListWidget(additional);
    m_additionalRows->setObjectName(QStringLiteral("additionalRowsWidget"));
    m_additionalRows->setContextMenuPolicy(Qt::CustomContextMenu);
    (new QVBoxLayout(additional))->addWidget(m_additionalRows);

    grid->addWidget(settings, 0, 0);
    grid->addWidget(groupBy, 0, 1);
    grid->addWidget(m_dvrBox, 0, 2);
    grid->addWidget(m_itemBox, 0, 3);
    grid->addWidget(additional, 0, 4);
    grid->setColumnStretch(5, 1);
    // Shown by the first toggle of the constructor.
    m_gridWidget->hide();
    layout->addWidget(m_gridWidget);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    auto *tableTab = new QWidget;
    tableTab->setObjectName(QStringLiteral("tableTab"));
    m_table = new QTableWidget(tableTab);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setSortingEnabled(true);
    m_table->setCornerButtonEnabled(false);
    m_table->horizontalHeader()->setDefaultSectionSize(60);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(25);
    (new QVBoxLayout(tableTab))->addWidget(m_table);
    auto *chartTab = new QWidget;
    chartTab->setObjectName(QStringLiteral("chartTab"));
    m_plot = new QReportsPlot(chartTab);
    m_plot->setObjectName(QStringLiteral("plotWidget"));
    (new QVBoxLayout(chartTab))->addWidget(m_plot);
    m_tabs->addTab(tableTab, tr("Table"));
    m_tabs->addTab(chartTab, tr("Chart"));
    layout->addWidget(m_tabs, 1);

    // The date edits are connected to nothing, so a changed date takes effect with the next query,
    // for instance from the Refresh button.
    m_date1->setDate(QDate::currentDate().addDays(-1));
    m_date2->setDate(QDate::currentDate());

    connect(m_refreshButton, &QPushButton::clicked, this, &QReportDataView::sendQuery);
    // The signal carries the index alone, so a lambda makes the call and leaves the second
    // parameter of setReport() at its default.
    connect(m_reportBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this](int index) { setReport(index); });
    connect(
        m_itemList, &QWidget::customContextMenuRequested, this, &QReportDataView::itemsContextMenu);
    connect(m_hideButton, &QPushButton::clicked, this, &QReportDataView::showOrHideConfigPanel);
    connect(m_groupList, &QListWidget::itemChanged, this, &QReportDataView::groupByChanged);
    connect(m_predefinedBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QReportDataView::predefinedReportSelected);
    connect(m_nextButton, &QToolButton::clicked, this, &QReportDataView::nextDate);
    connect(m_prevButton, &QToolButton::clicked, this, &QReportDataView::prevDate);
    connect(m_configButton, &QToolButton::clicked, this, &QReportDataView::configMenu);
    connect(m_additionalRows, &QWidget::customContextMenuRequested, this,
        &QReportDataView::additionalRowsContextMenu);
}

// Formats and stored forms.

QString QReportDataView::numericText(double value)
{
    // Six significant digits keep fractions short, so 1234.5678 becomes 1234.57. From one million
    // on, six digits would switch to an exponent, 1.23457e+06 for 1234567, so 15 digits are used
    // there.
    return QString::number(value, 'g', value < 1000000 ? 6 : 15);
}

// Makes a column header from the date key of a reply row. When grouped by time, the key is a
// number counted from zero within the scale; otherwise it is five numbers joined by colons: year,
// month, day, hour, minute. A key or scale that fits neither form is returned unchanged.
QString QReportDataView::timeHeaderText(const QString &key, const QString &scale, bool byTime)
{
    if (byTime) {
        const int k = key.toInt();
        // The number counts quarters of an hour: 37 gives 37 / 4 = 9 hours and 37 * 15 % 60 = 15
        // minutes, shown as 09:15.
        if (scale == QLatin1String("minute"))
            return QStringLiteral("%1:%2")
                .arg(k / 4, 2, 10, QLatin1Char('0'))
                .arg(k * 15 % 60, 2, 10, QLatin1Char('0'));
        // Qt counts weekdays from 1 for Monday, so key 0 is Monday. Months are shifted by one in
        // the same way below.
        if (scale == QLatin1String("weekday"))
            return QLocale::system().standaloneDayName(k + 1, QLocale::LongFormat);
        if (scale == QLatin1String("day"))
            return QString::number(k + 1);
        if (scale == QLatin1String("month"))
            return QLocale::system().standaloneMonthName(k + 1, QLocale::LongFormat);
        return key;
    }
    const QStringList parts = key.split(QLatin1Char(':'));
    if (parts.size() != 5)
        return key;
    const QDateTime when(QDate(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()),
        QTime(parts[3].toInt(), parts[4].toInt()));
    const QLocale locale = QLocale::system();
    if (scale == QLatin1String("minute"))
        return locale.toString(when, QStringLiteral("yyyy.MM.dd hh:mm"));
    // The zeros are literal text in the format, so a key with hour 14 and minute 30 reads 14:00.
    if (scale == QLatin1String("hour"))
        return locale.toString(when, QStringLiteral("yyyy.MM.dd hh:00"));
    if (scale == QLatin1String("weekday") || scale == QLatin1String("day"))
        return locale.toString(when, QStringLiteral("yyyy.MM.dd ddd"));
    if (scale == QLatin1String("month"))
        return locale.toString(when, QStringLiteral("MMM yyyy.MM"));
    return key;
}

QByteArray QReportDataView::encodeQuery(const QReportQueryReq &query)
{
    return qIoToBinary(query);
}

// On failure the query is cleared again, so a partly read one does not get out. loadSettings()
// ignores the result and recognises such an entry by its empty scale.
bool QReportDataView::decodeQuery(const QByteArray &bytes, QReportQueryReq &query)
{
    qIoClear(query);
    if (qIoFromBinary(bytes, query))
        return true;
    qIoClear(query);
    return false;
}

// Commands.

bool QReportDataView::run(IfCmd *command, const QString &failure)
{
    // Callers read a response only after true, so a missing command or proxy is reported as a
    // failure like any other.
    if (!command || !m_proxy)
        return false;
    // The proxy gets the command before the dialog runs it; the other way round, the dialog would
    // run a command that had not yet been addressed to the report object.
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, &m_services.appLog(), failure);
}

// Returns the cached configuration or, if fetch is set, asks for it and caches it. A failure
// returns null and is not remembered, so the next call asks again. The pointer leads into the
// cache: don't hold it across refreshReportData(), which clears the cache, or across the fetch of
// another report.
const QReportGetConfigRes *QReportDataView::configuration(int reportId, bool fetch)
{
    auto found = m_configurations.constFind(reportId);
    if (found != m_configurations.constEnd())
        return &found.value();
    if (!fetch)
        return nullptr;
    QIfHolder<IfReportGetConfig> get = qCreateCommand<IfReportGetConfig>(m_services.app());
    if (!get)
        return nullptr;
    qCmdRequest<QReportGetConfig>(get.get())->reportId = reportId;
    if (!run(get.get(), tr("Unable to get report configuration!")))
        return nullptr;
    return &m_configurations.insert(reportId, *qCmdResponse<QReportGetConfig>(get.get())).value();
}

IfDvrController *QReportDataView::recorders() const
{
    IfApp *app = &m_services.app();
    return findDvrController(app);
}

int QReportDataView::currentReportId() const
{
    // With nothing selected the data is an invalid QVariant, which converts to 0.
    return m_reportBox->currentData().toInt();
}

// Loading.

void QReportDataView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // Set before loading, so that another show event arriving while the commands run does not
    // start a second load.
    m_shown = true;
    refreshReportData();
}

// Loads everything the controls offer, at the first show and from the menu. The order matters: the
// report types come first, then the recorder tree, and the saved reports last, because
// loadSettings() may build its entries from the report box and then sets check marks in the lists
// and the tree.
void QReportDataView::refreshReportData()
{
    // Cleared so that a refresh also picks up changed configurations; they are fetched again when
    // needed.
    m_configurations.clear();
    if (QIfHolder<IfReportGetInfo> info = qCreateCommand<IfReportGetInfo>(m_services.app());
        info && run(info.get(), tr("Unable to get report type list!"))) {
        {
            // The first item added to an empty box becomes current and would call setReport()
            // through the signal. The explicit call after the block does that once, with the list
            // complete and without a query.
            const QSignalBlocker blocker(m_reportBox);
            m_reportBox->clear();
            for (const QReportInfo &type : qCmdResponse<QReportGetInfo>(info.get())->info)
                m_reportBox->addItem(translateText(type.description, kContext), type.id);
        }
        setReport(0, false);
    }

    if (IfDvrController *controller = recorders()) {
        QDomDocument document;
        document.setContent(controller->dvrTree());
        const QSignalBlocker blocker(m_dvrTree);
        m_dvrTree->setContent(document.documentElement(), true);
        m_dvrTree->expandAll();
        // Only recorder entries get a check state, and the same test selects them again in
        // queryFromControls() and applyQuery().
        for (QTreeWidgetItemIterator it(m_dvrTree); *it; ++it)
            if (isRecorderLeaf(*it))
                (*it)->setCheckState(0, Qt::Unchecked);
    }
    groupByChanged();
    loadSettings();
}

// Shows the report at this position of the report box: its columns, group names, items and saved
// additional rows. Nothing is changed until the configuration is there, so a failed fetch leaves
// the controls of the former report in place.
void QReportDataView::setReport(int index, bool query)
{
    const int reportId = m_reportBox->itemData(index).toInt();
    const QReportGetConfigRes *config = configuration(reportId, true);
    if (!config) {
        // The box goes back to the report whose configuration is shown, so
        // that no query mixes the new report with the old columns.
        const QSignalBlocker blocker(m_reportBox);
        // If no report has been shown yet, or the former one is no longer in the box, the index is
        // -1 and the box shows no selection.
        const int shown = m_reportBox->property("shownReport").isValid()
            ? m_reportBox->findData(m_reportBox->property("shownReport"))
            : -1;
        m_reportBox->setCurrentIndex(shown);
        return;
    }
    // Recorded only once the configuration has arrived, since the failure branch above returns to
    // this report.
    m_reportBox->setProperty("shownReport", reportId);
    m_columnBox->clear();
    for (const QReportColumnInfo &column : config->columns)
        m_columnBox->addItem(translateText(column.name, kContext));
    {
        // A new text or data value emits itemChanged as well, which would call groupByChanged()
        // although no check mark has changed.
        const QSignalBlocker blocker(m_groupList);
        m_groupList->item(1)->setText(config->groups.sourceDescription);
        m_groupList->item(1)->setData(Qt::UserRole, config->groups.sourceType);
        m_groupList->item(2)->setText(config->groups.nameDescription);
    }
    m_itemBox->setTitle(translateText(config->groups.nameDescription, kContext));
    m_itemList->clear();
    for (const QReportNameInfo &entry : config->names) {
        // An entry without a name is shown by its group description and id, so description "Item"
        // and id 7 give "Item 7".
        auto *item = new QListWidgetItem(entry.name.isEmpty()
                ? config->groups.nameDescription + QLatin1Char(' ') + QString::number(entry.id)
                : entry.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // The list is sorted by text, so a position says nothing about the entry. Queries, labels
        // and saved reports go by this id.
        item->setData(Qt::UserRole, entry.id);
        m_itemList->addItem(item);
        m_itemList->sortItems(Qt::AscendingOrder);
    }
    reloadAdditionalRows(reportId);
    // refreshReportData() passes false because the recorder tree and the saved reports are still
    // to be loaded at that point.
    if (query)
        sendQuery();
}

// Shows the controls that go with the checked groupings; source has none of its own. Hiding leaves
// their contents alone, and queryFromControls() still sends the check marks and the function of
// hidden controls.
void QReportDataView::groupByChanged()
{
    auto checked = [this](int i) { return m_groupList->item(i)->checkState() == Qt::Checked; };
    m_dvrBox->setVisible(checked(0));
    m_itemBox->setVisible(checked(2));
    m_valueLabel->setVisible(checked(3));
    m_valueBox->setVisible(checked(3));
}

// Querying.

QReportQueryReq QReportDataView::queryFromControls() const
{
    QReportQueryReq query;
    query.reportId = currentReportId();
    auto checked = [this](int i) { return m_groupList->item(i)->checkState() == Qt::Checked; };
    query.groupByDvr = checked(0);
    query.groupBySource = checked(1);
    query.groupByName = checked(2);
    query.groupByTime = checked(3);
    // A position in the configuration's column list, or -1 without a selection; sendQuery() checks
    // the range before it looks up the divisor.
    query.column = m_columnBox->currentIndex();
    query.scale = m_scaleBox->currentData().toString();
    query.aggregateFunction = m_valueBox->currentData().toString();
    const QDate from = m_date1->date();
    const QDate to = m_date2->date();
    // date2 is the first day after the chosen range, and the range is widened to whole units. In
    // month mode, 17 March to 2 May sends 1 March and 1 June; in day mode, the same day in both
    // edits sends that day and the next. addMonths() carries December over into the next year.
    switch (m_rangeMode) {
    case Day:
        query.date1 = reportDate(from);
        query.date2 = reportDate(to.addDays(1));
        break;
    case Month:
        query.date1 = reportDate(QDate(from.year(), from.month(), 1));
        query.date2 = reportDate(QDate(to.year(), to.month(), 1).addMonths(1));
        break;
    case Year:
        query.date1 = reportDate(QDate(from.year(), 1, 1));
        query.date2 = reportDate(QDate(to.year() + 1, 1, 1));
        break;
    }
    for (int i = 0; i < m_itemList->count(); ++i)
        if (m_itemList->item(i)->checkState() == Qt::Checked)
            query.nameIds.append(m_itemList->item(i)->data(Qt::UserRole).toInt());
    for (QTreeWidgetItemIterator it(m_dvrTree); *it; ++it)
        if (isRecorderLeaf(*it) && (*it)->checkState(0) == Qt::Checked)
            query.dvrIds.append(static_cast<QXmlTreeWidgetItem *>(*it)->object());
    return query;
}

// Runs one query and rebuilds the table and chart from it. Each step works on what the one before
// left in the table, so their order has to stay as it is.
void QReportDataView::sendQuery()
{
    QIfHolder<IfReportQuery> query = qCreateCommand<IfReportQuery>(m_services.app());
    // A copy, so that the divisor and the headers below belong to the request that was sent even
    // if the controls change while the command runs.
    const QReportQueryReq request = queryFromControls();
    if (query)
        *qCmdRequest<QReportQuery>(query.get()) = request;
    // Emptied before the command runs, so a failed query leaves a bare table instead of the
    // figures of an earlier one. clear() takes the headers away too, which is why the name header
    // is set again.
    m_table->clear();
    m_table->setRowCount(0);
    m_table->setColumnCount(1);
    m_table->setHorizontalHeaderItem(0, new QTableWidgetItem(tr("Name")));
    if (query && run(query.get(), tr("Unable to get report!"))) {
        qint32 divisor = 0;
        if (const QReportGetConfigRes *config = configuration(request.reportId, false);
            config && request.column >= 0 && request.column < config->columns.size())
            divisor = config->columns.at(request.column).div;
        fillTable(*qCmdResponse<QReportQuery>(query.get()), request, divisor);
        // Done before the statistics are added, so that only the name and data columns are
        // examined.
        if (m_hideEmpty)
            hideEmptyColumns();
        // Statistics come before the additional rows: evaluateAdditionalRow() takes the last
        // columns for statistics and fills them itself for its new row.
        addStatistics(divisor);
        evaluateCheckedAdditionalRows();
        m_table->resizeColumnsToContents();
    }
    // Reached after a failed query too, so that the chart follows the emptied table.
    m_plot->setValueAxisLabel(m_predefinedBox->currentText());
    m_plot->refreshPlot();
}

// Joins the parts the row is grouped by with " - ". An empty recorder id, source -1 or name id -1
// means that part is absent. Recorder "North", source 0 described as "Input" and item "Car" give
// "North - Input 1 - Car"; sources are counted from zero but shown from one.
QString QReportDataView::rowLabel(const QReportQueryRow &row) const
{
    QString label;
    if (!row.dvr_id.isEmpty())
        if (IfDvrController *controller = recorders())
            label += controller->dvrInfo(row.dvr_id).name;
    if (row.source != -1) {
        if (!label.isEmpty())
            label += QLatin1String(" - ");
        // Looks into the cache directly, because this const method cannot call the non-const
        // configuration().
        const auto config = m_configurations.constFind(currentReportId());
        const QString description
            = config != m_configurations.constEnd() ? config->groups.sourceDescription : QString();
        label += description + QLatin1Char(' ') + QString::number(row.source + 1);
    }
    if (row.name_id != -1) {
        // Searched by id because the list is sorted by text; an id that is not in the list adds
        // nothing to the label.
        for (int i = 0; i < m_itemList->count(); ++i) {
            const QListWidgetItem *item = m_itemList->item(i);
            if (item->data(Qt::UserRole).toInt() == row.name_id) {
                if (!label.isEmpty())
                    label += QLatin1String(" - ");
                label += item->text();
                break;
            }
        }
    }
    return label;
}

void QReportDataView::fillTable(
    const QReportQueryRes &result, const QReportQueryReq &query, qint32 divisor)
{
    // Holds key and label of the rows of the reply only. The dialog for additional rows offers
    // these, so a computed row cannot be chosen as an operand.
    m_rowMap.clear();
    // With sorting on, each setItem() could move its row, and the positions worked out below would
    // then point at other rows.
    m_table->setSortingEnabled(false);
    m_table->horizontalHeader()->setSortIndicatorShown(false);
    // No sort column, so switching sorting back on at the end keeps the order of the reply until a
    // header is clicked.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Rows and columns in the order their keys first appear; the table is
    // sized once, so that no row or column insertion moves the others.
    QHash<QString, int> rows;
    QHash<QString, int> columns;
    // The pointers lead into the reply, which stays unchanged for the whole call.
    QList<const QReportQueryRow *> firstOfRow;
    QStringList columnKeys;
    std::vector<std::pair<int, int>> cells;
    cells.reserve(size_t(result.rows.size()));
    // The first pass gives each entry its cell. Entries (A, t1), (A, t2), (B, t1) get (0, 1), (0,
    // 2) and (1, 1): two rows, and columns from 1 on because column 0 holds the name. cells stays
    // parallel to the reply rows, so the last loop can place the values by index.
    for (const QReportQueryRow &entry : result.rows) {
        auto row = rows.constFind(rowKey(entry));
        if (row == rows.constEnd()) {
            row = rows.insert(rowKey(entry), firstOfRow.size());
            firstOfRow.append(&entry);
        }
        auto column = columns.constFind(entry.date);
        if (column == columns.constEnd()) {
            column = columns.insert(entry.date, 1 + columnKeys.size());
            columnKeys.append(entry.date);
        }
        cells.emplace_back(row.value(), column.value());
    }
    m_table->setRowCount(firstOfRow.size());
    m_table->setColumnCount(1 + columnKeys.size());
    for (int c = 0; c < columnKeys.size(); ++c)
        m_table->setHorizontalHeaderItem(c + 1,
            new QTableWidgetItem(timeHeaderText(columnKeys.at(c), query.scale, query.groupByTime)));
    for (int r = 0; r < firstOfRow.size(); ++r) {
        const QString key = rowKey(*firstOfRow.at(r));
        const QString label = rowLabel(*firstOfRow.at(r));
        auto *name = new QTableWidgetItem(label);
        name->setData(Qt::UserRole, key);
        m_table->setItem(r, 0, name);
        m_rowMap.insert(key, label);
    }
    // Combinations missing from the reply get no cell at all, and the statistics tell them from a
    // zero by that. If two entries share a key and a date, the later one replaces the earlier.
    for (int i = 0; i < result.rows.size(); ++i)
        m_table->setItem(cells[size_t(i)].first, cells[size_t(i)].second,
            valueCell(result.rows.at(i).value, divisor));
    m_table->setSortingEnabled(true);
}

void QReportDataView::hideEmptyColumns()
{
    for (int column = 0; column < m_table->columnCount(); ++column) {
        bool empty = true;
        for (int row = 0; row < m_table->rowCount() && empty; ++row) {
            const QTableWidgetItem *cell = m_table->item(row, column);
            // A zero has text and counts as a value; only a missing cell or one without text is
            // empty.
            empty = !cell || cell->text().isEmpty();
        }
        if (m_table->isColumnHidden(column) != empty)
            m_table->setColumnHidden(column, empty);
    }
}

// Works at once on the table shown, and the flag makes sendQuery() do the same for later ones.
void QReportDataView::showOrHideEmptyColumns()
{
    m_hideEmpty = !m_hideEmpty;
    if (m_hideEmpty) {
        hideEmptyColumns();
        return;
    }
    for (int column = 0; column < m_table->columnCount(); ++column)
        if (m_table->isColumnHidden(column))
            m_table->setColumnHidden(column, false);
}

// Appends total, minimum, maximum and average of each row. It calculates with the raw integers of
// the cells and divides only the results, so no rounding of the displayed text gets into the sums.
void QReportDataView::addStatistics(qint32 divisor)
{
    const bool sorting = m_table->isSortingEnabled();
    m_table->setSortingEnabled(false);
    // The count before the table grows: data columns are 1 to c - 1, and the statistics start at
    // c.
    const int c = m_table->columnCount();
    m_table->setColumnCount(c + kStatisticsColumns);
    const QString headers[] = {tr("Total"), tr("Minimum"), tr("Maximum"), tr("Average")};
    for (int i = 0; i < kStatisticsColumns; ++i)
        m_table->setHorizontalHeaderItem(c + i, new QTableWidgetItem(headers[i]));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        qint64 sum = 0;
        qint64 minimum = std::numeric_limits<qint64>::max();
        qint64 maximum = std::numeric_limits<qint64>::lowest();
        int count = 0;
        for (int column = 1; column < c; ++column) {
            const QTableWidgetItem *cell = m_table->item(row, column);
            // A missing cell is left out, not taken as zero: values 10 and 20 with a gap between
            // them average 15, not 10.
            if (!cell)
                continue;
            const qint64 value = cell->data(Qt::UserRole).toLongLong();
            sum += value;
            minimum = std::min(minimum, value);
            maximum = std::max(maximum, value);
            ++count;
        }
        // A row without values keeps its statistics cells blank; otherwise the start values of
        // minimum and maximum would be shown.
        if (count == 0)
            continue;
        m_table->setItem(row, c, valueCell(sum, divisor));
        m_table->setItem(row, c + 1, valueCell(minimum, divisor));
        m_table->setItem(row, c + 2, valueCell(maximum, divisor));
        // Divided as double to keep the fraction: sum 7 over 2 cells is 3.5, and with divisor 10
        // it shows 0.35.
        double average = double(sum) / count;
        if (divisor != 0 && divisor != 1)
            average /= divisor;
        QTableDoubleItem *cell = numberCell(numericText(average));
        // This cell's hidden value is the sum, not the average, so whoever needs the average has
        // to read the text.
        cell->setData(Qt::UserRole, sum);
        m_table->setItem(row, c + 3, cell);
    }
    m_table->setSortingEnabled(sorting);
}

// Ranges and dates.

void QReportDataView::applyRangeMode(RangeMode mode)
{
    m_rangeMode = mode;
    struct Form
    {
        const char *format;
        QDateTimeEdit::Section section;
        bool popup;
    };
    // Indexed by the range mode, so the entries must stand in the order of the enum values.
    static const Form forms[] = {
        {"dddd d-MM-yyyy", QDateTimeEdit::DaySection, true},
        {"MMMM MM-yyyy", QDateTimeEdit::MonthSection, false},
        {"yyyy", QDateTimeEdit::YearSection, false},
    };
    const Form &form = forms[mode];
    for (QDateEdit *edit : {m_date1, m_date2}) {
        edit->setDisplayFormat(QLatin1String(form.format));
        // Comes after the format, since Qt can only make a section current that the format
        // displays. It decides which field the arrow buttons step.
        edit->setCurrentSection(form.section);
        edit->setCalendarPopup(form.popup);
    }
}

void QReportDataView::setRangeDay()
{
    applyRangeMode(Day);
}

void QReportDataView::setRangeMonth()
{
    applyRangeMode(Month);
}

void QReportDataView::setRangeYear()
{
    applyRangeMode(Year);
}

// Moves both dates by one day, month or year, whatever the length of the range, and queries again.
// Qt shortens a day that does not exist: 31 March plus a month is 30 April. The month mode query
// is unaffected, as it starts from the first of the month.
void QReportDataView::moveDates(int step)
{
    for (QDateEdit *edit : {m_date1, m_date2}) {
        const QDate date = edit->date();
        edit->setDate(m_rangeMode == Day ? date.addDays(step)
                : m_rangeMode == Month   ? date.addMonths(step)
                                         : date.addYears(step));
    }
    sendQuery();
}

void QReportDataView::nextDate()
{
    moveDates(1);
}

void QReportDataView::prevDate()
{
    moveDates(-1);
}

// Menus.

void QReportDataView::configMenu()
{
    IconManagerInterface *icons = &m_services.icons();
    auto icon = [icons](const char *name) { return icons->icon(QLatin1String(name)); };
    QMenu menu(this);
    menu.addAction(
        icon("add"), tr("Add predefinied report ..."), this, &QReportDataView::addPredefined);
    menu.addAction(
        icon("delete"), tr("Delete predefinied report ..."), this, &QReportDataView::delPredefined);
    menu.addAction(tr("Refresh report list ..."), this, &QReportDataView::refreshReportData);
    menu.addSeparator();
    const struct
    {
        QString text;
        RangeMode mode;
        void (QReportDataView::*slot)();
    } ranges[] = {
        {tr("Day"), Day, &QReportDataView::setRangeDay},
        {tr("Month"), Month, &QReportDataView::setRangeMonth},
        {tr("Year"), Year, &QReportDataView::setRangeYear},
    };
    // The check mark shows the current mode. Choosing another one changes the date edits only; the
    // table follows with the next query.
    for (const auto &range : ranges) {
        QAction *action = menu.addAction(range.text, this, range.slot);
        action->setCheckable(true);
        action->setChecked(m_rangeMode == range.mode);
    }
    menu.addSeparator();
    menu.addAction(tr("Update report data now ..."), this, &QReportDataView::updateReportData);
    menu.addSeparator();
    menu.addAction(tr("Export to CSV file ..."), this, &QReportDataView::exportCSV);
    QPopupRunner::execMenu(&menu, QCursor::pos());
}

void QReportDataView::updateReportData()
{
    // Only runs the update command, without a failure text of its own; the table is not queried
    // again here.
    if (QIfHolder<IfReportUpdateData> update = qCreateCommand<IfReportUpdateData>(m_services.app()))
        run(update.get(), QString());
}

void QReportDataView::itemsContextMenu(const QPoint &pos)
{
    execCheckListMenu(m_itemList, pos);
}

void QReportDataView::showOrHideConfigPanel()
{
    toggleHeaderPanel(m_gridWidget, m_hideButton, m_services);
}

void QReportDataView::exportCSV()
{
    const QString path = QPrompt::getSaveFileName(
        this, tr("Export table"), QDir::homePath(), tr("CSV files (*.csv)"));
    // Without a path the call ends before any file is touched. Opening below truncates an existing
    // file.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QPrompt::warning(this, tr("Export"), tr("Unable to open file: %1!").arg(path));
        return;
    }
    exportTableWidgetToCsv(m_table, &file, true, false);
    file.close();
    QPrompt::information(this, tr("Export"), tr("Export finnished!"));
}

// Predefined reports.

void QReportDataView::loadSettings()
{
    // Filling the box and selecting its first entry would otherwise call
    // predefinedReportSelected(), which applies an entry and sends a query while the list is still
    // being built.
    const QSignalBlocker blocker(m_predefinedBox);
    m_predefinedBox->clear();
    m_predefined.clear();
    if (m_settings) {
        const int count = m_settings->value(QStringLiteral("count")).toInt();
        for (int i = 0; i < count; ++i) {
            PredefinedReport entry;
            entry.name = m_settings->value(QStringLiteral("name%1").arg(i)).toString();
            decodeQuery(
                m_settings->value(QStringLiteral("data%1").arg(i)).toByteArray(), entry.query);
            // Skipped before either list grows, because box and m_predefined are matched by index.
            // An entry that could not be decoded also ends up here.
            if (entry.query.scale.isEmpty())
                continue;
            m_predefined.append(entry);
            m_predefinedBox->addItem(entry.name);
        }
        m_settings->validate();
    }
    // With no usable saved report, one entry is made for each column of each report type: types
    // with 3 and 2 columns give five. They have no recorder or item ids, so applying one clears
    // those check marks. They are not stored here, but the next savePredefined() writes them along
    // with the rest.
    if (m_predefinedBox->count() == 0) {
        for (int index = 0; index < m_reportBox->count(); ++index) {
            const int reportId = m_reportBox->itemData(index).toInt();
            // May run a command for each report type not yet cached; a type whose configuration
            // fails is left out.
            const QReportGetConfigRes *config = configuration(reportId, true);
            if (!config)
                continue;
            for (int column = 0; column < config->columns.size(); ++column) {
                PredefinedReport entry;
                entry.name = QStringLiteral("%1 - %2").arg(m_reportBox->itemText(index),
                    translateText(config->columns.at(column).name, kContext));
                entry.query.reportId = reportId;
                entry.query.column = column;
                entry.query.groupByDvr = true;
                entry.query.groupBySource = true;
                entry.query.groupByName = true;
                entry.query.scale = QStringLiteral("day");
                entry.query.aggregateFunction = QStringLiteral("sum");
                m_predefined.append(entry);
                m_predefinedBox->addItem(entry.name);
            }
        }
    }
    if (m_predefinedBox->count() > 0) {
        m_predefinedBox->setCurrentIndex(0);
        // Called directly, as the blocked signal does not do it.
        applyQuery(m_predefined.first().query);
    }
}

// Puts a saved query back into the controls. Its dates are not restored: the date edits and the
// range mode stay as the operator left them.
void QReportDataView::applyQuery(const QReportQueryReq &query)
{
    // Must come first: a change of report runs setReport(), which refills the column and item
    // lists and would undo selections made earlier.
    m_reportBox->setCurrentIndex(m_reportBox->findData(query.reportId));
    const bool flags[]
        = {query.groupByDvr, query.groupBySource, query.groupByName, query.groupByTime};
    for (int i = 0; i < 4; ++i)
        m_groupList->item(i)->setCheckState(flags[i] ? Qt::Checked : Qt::Unchecked);
    // A saved column the report does not have selects none: position 5 in a report with three
    // columns becomes -1.
    m_columnBox->setCurrentIndex(query.column < m_columnBox->count() ? query.column : -1);
    m_scaleBox->setCurrentIndex(m_scaleBox->findData(query.scale));
    m_valueBox->setCurrentIndex(m_valueBox->findData(query.aggregateFunction));
    for (QTreeWidgetItemIterator it(m_dvrTree); *it; ++it)
        if (isRecorderLeaf(*it))
            (*it)->setCheckState(0,
                query.dvrIds.contains(static_cast<QXmlTreeWidgetItem *>(*it)->object())
                    ? Qt::Checked
                    : Qt::Unchecked);
    for (int i = 0; i < m_itemList->count(); ++i) {
        QListWidgetItem *item = m_itemList->item(i);
        item->setCheckState(
            query.nameIds.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked : Qt::Unchecked);
    }
}

void QReportDataView::predefinedReportSelected()
{
    const int index = m_predefinedBox->currentIndex();
    // The index is -1 while nothing is selected, for example after the last entry has been
    // deleted.
    if (index < 0 || index >= m_predefined.size())
        return;
    applyQuery(m_predefined.at(index).query);
    sendQuery();
}

void QReportDataView::addPredefined()
{
    const QString name = QPrompt::getText(this, tr("Add predefined report"), tr("Name:"));
    if (name.isEmpty())
        return;
    m_predefined.append({name, queryFromControls()});
    {
        // The first item added to an empty box becomes current, which would start a query before
        // the new entry is saved.
        const QSignalBlocker blocker(m_predefinedBox);
        m_predefinedBox->addItem(name);
    }
    savePredefined();
    // Outside the blocker, so the change of selection applies the new entry and queries it.
    m_predefinedBox->setCurrentIndex(m_predefinedBox->count() - 1);
}

void QReportDataView::delPredefined()
{
    const int index = m_predefinedBox->currentIndex();
    if (index < 0 || index >= m_predefined.size())
        return;
    if (QPrompt::question(this, tr("Reports"), tr("Are you sure you want to delete this element ?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The list loses the entry first, so that the entry the box makes current
    // is the one applied.
    m_predefined.removeAt(index);
    m_predefinedBox->removeItem(index);
    savePredefined();
}

void QReportDataView::savePredefined()
{
    // Without settings or the lock nothing is written, and the change lasts only until
    // loadSettings() reads the list again.
    if (!m_settings || !m_settings->lock())
        return;
    // The count limits what loadSettings() reads. After one of three reports is deleted, the
    // entries are renumbered 0 and 1, and what is stored under 2 is no longer looked at.
    m_settings->setValue(QStringLiteral("count"), m_predefined.size());
    for (int i = 0; i < m_predefined.size(); ++i) {
        m_settings->setValue(QStringLiteral("name%1").arg(i), m_predefined.at(i).name);
        m_settings->setValue(
            QStringLiteral("data%1").arg(i), encodeQuery(m_predefined.at(i).query));
    }
    m_settings->commit();
}

// Additional rows.

void QReportDataView::reloadAdditionalRows(int reportId)
{
    m_additionalRows->clear();
    if (!m_settings)
        return;
    const QStringList names
        = m_settings->value(QStringLiteral("additionalRowNames%1").arg(reportId)).toStringList();
    const QStringList ids
        = m_settings->value(QStringLiteral("additionalRowIds%1").arg(reportId)).toStringList();
    // Name and definition belong together by position, so the shorter list sets the limit and an
    // unpaired rest is ignored.
    for (int i = 0; i < std::min(names.size(), ids.size()); ++i) {
        auto *item = new QListWidgetItem(names.at(i), m_additionalRows);
        item->setData(Qt::UserRole, ids.at(i));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The check mark is not saved, so each row comes back checked and takes part in the next
        // query.
        item->setCheckState(Qt::Checked);
    }
    m_settings->validate();
}

void QReportDataView::saveAdditionalRows()
{
    if (!m_settings || !m_settings->lock())
        return;
    QStringList names;
    QStringList ids;
    for (int i = 0; i < m_additionalRows->count(); ++i) {
        names.append(m_additionalRows->item(i)->text());
        ids.append(m_additionalRows->item(i)->data(Qt::UserRole).toString());
    }
    // Stored under the id of the selected report, since row keys only make sense for the report
    // they came from; reloadAdditionalRows() reads the same two names.
    const int reportId = currentReportId();
    m_settings->setValue(QStringLiteral("additionalRowNames%1").arg(reportId), names);
    m_settings->setValue(QStringLiteral("additionalRowIds%1").arg(reportId), ids);
    m_settings->commit();
}

void QReportDataView::evaluateCheckedAdditionalRows()
{
    for (int i = 0; i < m_additionalRows->count(); ++i) {
        const QListWidgetItem *item = m_additionalRows->item(i);
        // An unchecked row stays in the list and in the settings but is not calculated. A change
        // of the mark shows with the next query.
        if (item->checkState() == Qt::Checked)
            evaluateAdditionalRow(item->data(Qt::UserRole).toString(), item->text());
    }
}

// Appends the computed row that a definition such as "A|0|-1;/;B|0|-1" describes, with its own
// statistics. It returns false and leaves the table alone if there are not exactly three parts, if
// an operand is not in the current table or if both are the same row. A saved row whose operands
// are absent from a reply is therefore just left out.
bool QReportDataView::evaluateAdditionalRow(const QString &definition, const QString &name)
{
    const QStringList parts = definition.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (parts.size() != 3 || m_table->rowCount() == 0)
        return false;
    int first = -1;
    int second = -1;
    // The first match counts. Computed rows carry their whole definition as key, and since that
    // contains semicolons it cannot equal one of the parts, so they are not used as operands.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem *cell = m_table->item(row, 0);
        const QString key = cell ? cell->data(Qt::UserRole).toString() : QString();
        if (first < 0 && key == parts.at(0))
            first = row;
        if (second < 0 && key == parts.at(2))
            second = row;
    }
    if (first < 0 || second < 0 || first == second)
        return false;

    const bool sorting = m_table->isSortingEnabled();
    // Sorting would move the new row as soon as its cells are set and make first, second and row
    // point elsewhere. Appending at the end leaves the two operand positions valid.
    m_table->setSortingEnabled(false);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto *label = new QTableWidgetItem(name);
    // The definition serves as the key of the row; the context menu finds it by this when the row
    // is removed.
    label->setData(Qt::UserRole, definition);
    m_table->setItem(row, 0, label);
    const QString &sign = parts.at(1);
    // The first statistics column: with a name, five data and four statistics columns, n is 10 - 4
    // = 6 and the loop covers 1 to 5.
    const int n = m_table->columnCount() - kStatisticsColumns;
    double sum = 0;
    double minimum = std::numeric_limits<double>::max();
    double maximum = std::numeric_limits<double>::lowest();
    int count = 0;
    for (int column = 1; column < n; ++column) {
        const QTableWidgetItem *a = m_table->item(first, column);
        const QTableWidgetItem *b = m_table->item(second, column);
        // A column that neither row has stays blank; if only one has it, the other counts as zero.
        if (!a && !b)
            continue;
        // Takes the displayed value, which is already divided, not the raw integer of the user
        // role; so the result is shown without another division.
        const double x = a ? a->data(Qt::DisplayRole).toDouble() : 0;
        const double y = b ? b->data(Qt::DisplayRole).toDouble() : 0;
        double result = 0;
        if (sign == QLatin1String("+"))
            result = x + y;
        else if (sign == QLatin1String("-"))
            result = x - y;
        else if (sign == QLatin1String("*"))
            result = x * y;
        else if (sign == QLatin1String("/"))
            result = x / y;
        // Division by zero gives infinity or NaN, also when the divisor's cell is missing. Such a
        // column shows an error text and stays out of the statistics.
        if (!std::isfinite(result)) {
            m_table->setItem(row, column, new QTableWidgetItem(tr("Error!")));
            continue;
        }
        m_table->setItem(row, column, numberCell(numericText(result)));
        sum += result;
        minimum = std::min(minimum, result);
        maximum = std::max(maximum, result);
        ++count;
    }
    // The statistics are made from the results, not from the totals of the operands: 10 / 2 and 9
    // / 3 give a total of 5 + 3 = 8, not 19 / 5.
    m_table->setItem(row, n, numberCell(numericText(sum)));
    // Without a valid result only the total, 0, is shown; the start values of minimum and maximum
    // must not appear, and the average would divide by zero.
    if (count > 0) {
        m_table->setItem(row, n + 1, numberCell(numericText(minimum)));
        m_table->setItem(row, n + 2, numberCell(numericText(maximum)));
        m_table->setItem(row, n + 3, numberCell(numericText(sum / count)));
    }
    m_table->setSortingEnabled(sorting);
    m_table->resizeColumnsToContents();
    m_plot->refreshPlot();
    return true;
}

bool QReportDataView::addAdditionalRow(const QString &definition, const QString &name)
{
    // Evaluated first, so a row that cannot be calculated from the current table is neither listed
    // nor saved.
    if (!evaluateAdditionalRow(definition, name))
        return false;
    auto *added = new QListWidgetItem(name, m_additionalRows);
    added->setData(Qt::UserRole, definition);
    added->setFlags(added->flags() | Qt::ItemIsUserCheckable);
    added->setCheckState(Qt::Checked);
    saveAdditionalRows();
    return true;
}

void QReportDataView::additionalRowsContextMenu(const QPoint &pos)
{
    QListWidgetItem *item = m_additionalRows->itemAt(pos);
    // An additional row needs two different operands, so adding is offered only when the last
    // filled table had at least two rows.
    const bool canAdd = m_rowMap.size() >= 2;
    if (!canAdd && !item)
        return;
    QMenu menu(this);
    QAction *add = canAdd ? menu.addAction(tr("Add row")) : nullptr;
    QAction *remove = item ? menu.addAction(tr("Remove row")) : nullptr;
    QAction *chosen = QPopupRunner::execMenu(&menu, m_additionalRows->viewport()->mapToGlobal(pos));
    // Both tests are needed: an action that is not offered is null, and so is the result when no
    // action was chosen, and the two would compare equal.
    if (chosen && chosen == add) {
        QAdditionalRowsDialog dialog(m_rowMap, this);
        const int accepted = QPopupRunner::execDialog(&dialog);
        if (accepted != QDialog::Accepted)
            return;
        addAdditionalRow(dialog.rowDefinition(), dialog.rowName());
    } else if (chosen && chosen == remove) {
        // Copied before the item is deleted below.
        const QString definition = item->data(Qt::UserRole).toString();
        // An unchecked row, or one that could not be calculated, has no table row, and the loop
        // then removes nothing. It stops at the first match because the removal shifts the rows
        // after it.
        for (int row = 0; row < m_table->rowCount(); ++row) {
            const QTableWidgetItem *cell = m_table->item(row, 0);
            if (cell && cell->data(Qt::UserRole).toString() == definition) {
                m_table->removeRow(row);
                break;
            }
        }
        // Deleting a QListWidgetItem also takes it out of its list, so it has to happen before
        // saveAdditionalRows() walks that list.
        delete item;
        m_plot->refreshPlot();
        saveAdditionalRows();
    }
}
