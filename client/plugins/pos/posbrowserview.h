#pragma once

// The browser of the point-of-sale events that a recorder stores: a search by
// time range, event types, terminals, cashiers, transaction number, product
// name, price range and three field conditions, sent to the recorder's
// "object.pos" as PosEventQuery and shown 200 events a page, with columns
// by the event types' settings of "object.pos.manager" (PosGetConfig). A
// row unfolds into its transaction; the page's events are marked on the
// archive player's time bar of the view's context; searches are saved by
// name in the global settings group "posSearches"; a whole search exports
// to CSV.
//
// Made by "PosBrowserView" with the server connection's name (for the
// pictures). The recorder is the part of the view name after its first
// ".."; without one the view follows the shell's current device.
//
// GUI thread only; commands are waited for in the command dialog.

#include "client/widgets/eventbrowser.h"
#include "client/widgets/savedsearchbox.h"
#include "core/ifunknown.h"
#include "messages/pos_messages/posprotocolrecords.h"
#include "messages/pos_messages/posrecords.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMimeData;
class QPosImagesClient;
class QPushButton;
class QTabBar;
class QToolButton;
class QTreeWidget;
struct IfDeviceInfo;
struct IfObjectProxy;

// A line of a transaction: sorted by the group id of column 1, which all
// lines of one transaction share, so they keep the order received.
class QSimpleTreeWidgetItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
};

class QPosBrowserView : public QEventBrowser
{
    Q_OBJECT

public:
    enum Column {
        OverviewColumn = 0,
        IdColumn = 1,
        TypeColumn = 2,
        PosColumn = 3,
        TimeColumn = 4,
        TransactionColumn = 5,
        NameColumn = 6,
        QuantityColumn = 7,
        UnitPriceColumn = 8,
        TotalPriceColumn = 9,
        TaxColumn = 10,
        DiscountColumn = 11,
        ToPayColumn = 12,
        PaymentColumn = 13,
        PaymentTypeColumn = 14,
        ChangeColumn = 15,
        CardColumn = 16,
        CodeColumn = 17,
        CashierColumn = 18,
        Value1Column = 19,
        Data1Column = 23,
        ColumnCount = 27
    };
    static constexpr int kPageSize = 200;
    // The longest wait for one page of an export.
    static constexpr int kExportPageTimeoutMs = 60000;
    static constexpr int kTransactionLimit = 1000;
    static constexpr int kWideWidth = 650;

    QPosBrowserView(const QString &connectionName, const QConsoleServices &services,
        const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent = nullptr);
    ~QPosBrowserView() override;

    // The request of the form.
    void buildRequest(QPosEventQueryRequest &request) const;
    QPosEventQueryRequest currentRequest() const { return m_request; }
    QList<QPosEventQueryRequest> savedRequests() const;
    int page() const { return m_page; }
    int lastPage() const { return m_lastPage; }
    bool isLoaded() const { return m_loaded; }
    bool isTransactionView() const { return m_transactionView; }
    bool isWide() const { return width() >= kWideWidth; }
    QPosImagesClient *imagesClient() const { return m_images; }

    // The rows of a page, as a search shows them.
    void fillRows(const QList<QPosEvent> &events);
    void setPosConfig(const QPosConfigResponse &config);
    // The drag payload of a press on the cell: the POS camera's video path
    // as text; null where no drag starts.
    QMimeData *dragMimeData(QTreeWidgetItem *item, int column) const;
    // The tool tip of a picture: empty when the cached file is not there.
    QString imageHtml(const QString &name, const QString &category) const;
    QString cashierName(qint64 id) const;
    // Applies the preset as the time menu does.
    void applyTimePreset(int preset);
    // Writes the whole search to the file as "Export to CSV file ..." does
    // after asking for it: the pages are read one after another under a
    // progress dialog with Cancel, without touching the view's rows, and the
    // pages read are written. False when a page could not be read or the
    // export was cancelled (cancelled says which).
    bool exportToFile(const QString &fileName, int *pagesWritten = nullptr, int *pages = nullptr,
        bool *cancelled = nullptr);
    // The texts of the event's row in the columns, as a result row shows
    // them (the columns of its type; the rest empty).
    QStringList eventTexts(const QPosEvent &event) const;

    QPushButton *configButton() const { return m_configButton; }
    QPushButton *timeButton() const { return m_timeButton; }
    QPushButton *searchButton() const { return m_searchButton; }
    QLineEdit *nameEdit() const { return m_nameEdit; }
    QTreeWidget *treeWidget() const { return m_treeWidget; }

public slots:
    void currentDeviceChanged();
    void searchEvents();
    void exportList();
    void nextPage();
    void prevPage();
    void doubleClicked(QTreeWidgetItem *item, int column);
    void startDrag(QTreeWidgetItem *item, int column);
    void showTypesContextMenu(const QPoint &pos);
    void showPosContextMenu(const QPoint &pos);
    void showCashiersContextMenu(const QPoint &pos);
    void showTableContextMenu(const QPoint &pos);
    void searchTabChanged();
    void changeViewType();
    void changeTransactionView();
    void showTransaction(QTreeWidgetItem *item);
    void showConfigMenu();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    QByteArray savedRequest() const override;
    void applyRequest(const QByteArray &bytes) override;

private:
    void buildForm();
    void takeDevice(const QString &name);
    void loadPosConfig();
    void fillEventTypes();
    void fillColumnChoices();
    void loadCashiers();
    void loadPosList();
    void clearPosData();
    QIfHolder<IfObjectProxy> posObject(const char *name) const;
    // quiet: no box on a failure (the caller reports it).
    bool runEventQuery(QList<QPosEvent> &events, int &total, qint64 startAt, int count,
        qint64 groupId, bool transactionList, int posId, bool quiet = false);
    bool queryTransaction(QList<QPosEvent> &events, qint64 groupId, int posId);
    bool queryPage();
    void updatePageLabel();
    QTreeWidgetItem *addEventRow(const QPosEvent &event, bool highlight, QTreeWidgetItem *parent);
    void resetColumns();
    void updateColumns();
    void showTypeColumns(int type);
    // The columns that events of the type fill; none in the simplified view.
    QList<int> typeColumns(int type) const;
    void publishArchiveMarks(const QList<QPosEvent> &events);
    void showCamera(int posId);
    QPosEventType typeSettings(int type) const;
    qint64 timeOffset() const;
    bool isAdmin() const;

    IfDeviceInfo *m_device = nullptr;
    bool m_followsCurrentDevice = false;
    QPosImagesClient *m_images = nullptr;
    bool m_loaded = false;
    int m_page = 0;
    int m_lastPage = 0;
    bool m_simplified = true;
    bool m_transactionView = false;
    QStringList m_eventNames;
    QPosColumnNames m_columnNames;
    QList<QPosEventType> m_eventTypes;
    QPosEventQueryRequest m_request;
    QFont m_transactionFont;

    QPushButton *m_hideButton = nullptr;
    QSavedSearchBox *m_requestBox = nullptr;
    QPushButton *m_configButton = nullptr;
    QLabel *m_beginDateLabel = nullptr;
    QDateTimeEdit *m_beginDateTimeEdit = nullptr;
    QLabel *m_endDateLabel = nullptr;
    QDateTimeEdit *m_endDateTimeEdit = nullptr;
    QPushButton *m_timeButton = nullptr;
    QToolButton *m_prevButton = nullptr;
    QLabel *m_pageLabel = nullptr;
    QToolButton *m_nextButton = nullptr;
    QPushButton *m_searchButton = nullptr;
    QWidget *m_headerWidget = nullptr;
    QTabBar *m_searchTab = nullptr;
    QWidget *m_queryWidget = nullptr;
    QListWidget *m_eventTypeWidget = nullptr;
    QListWidget *m_posWidget = nullptr;
    QListWidget *m_cashiersWidget = nullptr;
    QLineEdit *m_transactionEdit = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLineEdit *m_minPriceEdit = nullptr;
    QLineEdit *m_maxPriceEdit = nullptr;
    QComboBox *m_colNameBox[3] = {};
    QComboBox *m_compareBox[2] = {};
    QLineEdit *m_colDataEdit[3] = {};
    QTreeWidget *m_treeWidget = nullptr;
    QLabel *m_infoLabel = nullptr;
};
