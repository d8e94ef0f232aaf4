#pragma once

#include "client/shell/consoleservices.h"

// The report table of the server's reports object: the operator picks a
// report type, one of its value columns, a scale, a date range and what to
// group by; one ReportQuery turns into a table of recorder/source/item rows
// by time columns with their totals, minimum, maximum and average, which the
// chart beside it draws. Named queries (predefined reports) and computed rows
// (additional rows) are kept in the global settings group
// "predefinedReports".
//
// GUI thread only. Every command is waited for modally, so no two overlap.

#include "messages/report_messages/reportrecords.h"

#include "core/ifunknown.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QReportsPlot;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QXmlTreeWidget;
struct IfCmd;
struct IfDvrController;
struct IfObjectProxy;

class QReportDataView : public QWidget
{
    Q_OBJECT

public:
    enum RangeMode { Day = 0, Month = 1, Year = 2 };

    struct PredefinedReport
    {
        QString name;
        QReportQueryReq query;
    };

    QReportDataView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QReportDataView() override;

    // The general number format with 6 significant digits below 1000000,
    // else 15.
    static QString numericText(double value);
    // The column header of a time key.
    static QString timeHeaderText(const QString &key, const QString &scale, bool groupByTime);
    // The stored form of a query, and back; false for bytes that do not decode.
    static QByteArray encodeQuery(const QReportQueryReq &query);
    static bool decodeQuery(const QByteArray &bytes, QReportQueryReq &query);

    QString objectPath() const { return m_objectPath; }
    // The query the controls make now.
    QReportQueryReq queryFromControls() const;
    // Row key to row label of the last query's data rows.
    const QHash<QString, QString> &rowMap() const { return m_rowMap; }
    // Appends the computed row; false (nothing added) when it does not evaluate.
    bool evaluateAdditionalRow(const QString &definition, const QString &name);
    // The same, then kept in the list of the report type and stored.
    bool addAdditionalRow(const QString &definition, const QString &name);

    QTableWidget *table() const { return m_table; }

public slots:
    void setReport(int index, bool query = true);
    void sendQuery();
    void exportCSV();
    void itemsContextMenu(const QPoint &pos);
    void additionalRowsContextMenu(const QPoint &pos);
    void showOrHideConfigPanel();
    void nextDate();
    void prevDate();
    void groupByChanged();
    void addPredefined();
    void delPredefined();
    void predefinedReportSelected();
    void configMenu();
    void loadSettings();
    void updateReportData();
    void refreshReportData();
    void showOrHideEmptyColumns();
    void setRangeDay();
    void setRangeMonth();
    void setRangeYear();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    bool run(IfCmd *command, const QString &failure);
    const QReportGetConfigRes *configuration(int reportId, bool fetch);
    IfDvrController *recorders() const;
    void applyRangeMode(RangeMode mode);
    void moveDates(int step);
    void fillTable(const QReportQueryRes &result, const QReportQueryReq &query, qint32 divisor);
    void hideEmptyColumns();
    void addStatistics(qint32 divisor);
    QString rowLabel(const QReportQueryRow &row) const;
    void applyQuery(const QReportQueryReq &query);
    void savePredefined();
    void reloadAdditionalRows(int reportId);
    void saveAdditionalRows();
    void evaluateCheckedAdditionalRows();
    int currentReportId() const;

    const QConsoleServices m_services;
    QString m_objectPath;
    QIfHolder<IfObjectProxy> m_proxy;
    GlobalSettingsInterface *m_settings = nullptr;
    bool m_shown = false;
    bool m_hideEmpty = true;
    RangeMode m_rangeMode = Day;
    QHash<int, QReportGetConfigRes> m_configurations;
    QList<PredefinedReport> m_predefined;
    QHash<QString, QString> m_rowMap;

    QPushButton *m_hideButton = nullptr;
    QComboBox *m_predefinedBox = nullptr;
    QToolButton *m_configButton = nullptr;
    QDateEdit *m_date1 = nullptr;
    QDateEdit *m_date2 = nullptr;
    QToolButton *m_prevButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QWidget *m_gridWidget = nullptr;
    QComboBox *m_reportBox = nullptr;
    QComboBox *m_columnBox = nullptr;
    QComboBox *m_scaleBox = nullptr;
    QLabel *m_valueLabel = nullptr;
    QComboBox *m_valueBox = nullptr;
    QListWidget *m_groupList = nullptr;
    QGroupBox *m_dvrBox = nullptr;
    QXmlTreeWidget *m_dvrTree = nullptr;
    QGroupBox *m_itemBox = nullptr;
    QListWidget *m_itemList = nullptr;
    QListWidget *m_additionalRows = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_table = nullptr;
    QReportsPlot *m_plot = nullptr;
};
