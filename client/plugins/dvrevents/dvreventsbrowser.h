#pragma once

// The search of the recorder events that the server stored ("Browse DVR
// events"): a time range with presets, a user, a source number, the
// severities, event types and recorders to include, saved searches kept in
// the global settings group "dvrEventSearches", the result list of
// "DvrEventBrowse" with its CSV export, and the coupling with the archive
// player of the view's context (its time-bar range, marks and seeking).
//
// Made through "DvrEventsBrowser" with the events object's path (with the
// recorder controller) or through "DvrEventsBrowserConfig" with an empty one
// (the path is the view name's part after its first dot; no controller).
//
// GUI thread only.

#include "client/widgets/eventbrowser.h"
#include "client/widgets/savedsearchbox.h"
#include "core/ifunknown.h"
#include "messages/dvr_events_messages/dvreventsrecords.h"

#include <QDomDocument>
#include <QList>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QCoreCallback;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QXmlTreeWidget;
struct IfDvrController;
struct IfObjectProxy;

class QDvrEventsBrowser : public QEventBrowser
{
    Q_OBJECT

public:
    static constexpr qint32 kLimit = 500;

    enum Column {
        BeginColumn,
        EndColumn,
        IdColumn,
        DurationColumn,
        DvrColumn,
        SourceColumn,
        UserColumn,
        TypeColumn,
        SeverityColumn,
        MessageColumn,
        ColumnCount
    };

    QDvrEventsBrowser(const QString &objectPath, const QConsoleServices &services,
        const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent = nullptr);
    ~QDvrEventsBrowser() override;

    // The request of the form (limit 500) and the ticked recorders.
    QDvrEventBrowseReq fillRequest() const;
    QStringList checkedDvrIds() const;
    void setCheckedDvrIds(const QStringList &ids);
    // The result rows of a response (the search's result step, which a
    // finished search runs).
    void showResult(const QDvrEventBrowseRes &result);
    // One result row from an event.
    void fillRow(QTreeWidgetItem *item, const QDvrEvent &event) const;
    QList<QDvrEventBrowseReq> savedRequests() const;
    QString objectPath() const { return m_objectPath; }
    bool hasController() const { return m_controller != nullptr; }

    // The request's binary form for the saved searches; a request that does
    // not decode reads as the defaults.
    static QByteArray encodeRequest(const QDvrEventBrowseReq &request);
    static QDvrEventBrowseReq decodeRequest(const QByteArray &bytes);

    QTreeWidget *treeWidget() const { return m_treeWidget; }

public slots:
    // Loads the saved searches; none is applied.
    void loadSettings() override;
    void searchEvents();
    void exportToCSV();
    void showSeverityContextMenu(const QPoint &pos);
    void showTypesContextMenu(const QPoint &pos);
    void showDvrsContextMenu(const QPoint &pos);
    void doubleClicked(QTreeWidgetItem *item, int column);

protected:
    void showEvent(QShowEvent *event) override;
    QByteArray savedRequest() const override;
    void applyRequest(const QByteArray &bytes) override;

private:
    void buildForm();
    void buildTree();
    void rebuildTree();
    void markEvents(const QList<QDvrEvent> &events);

    QString m_objectPath;
    IfDvrController *m_controller = nullptr;
    QIfHolder<IfObjectProxy> m_proxy;
    QDomDocument m_treeDocument;

    QPushButton *m_hideButton = nullptr;
    QSavedSearchBox *m_predefinedComboBox = nullptr;
    QToolButton *m_predefinedButton = nullptr;
    QDateTimeEdit *m_beginTimeEdit = nullptr;
    QDateTimeEdit *m_endTimeEdit = nullptr;
    QPushButton *m_timeButton = nullptr;
    QPushButton *m_searchButton = nullptr;
    QWidget *m_headerWidget = nullptr;
    QLineEdit *m_userLineEdit = nullptr;
    QSpinBox *m_sourceNumberSpinBox = nullptr;
    QListWidget *m_severityWidget = nullptr;
    QListWidget *m_eventTypesWidget = nullptr;
    QXmlTreeWidget *m_dvrTreeWidget = nullptr;
    QTreeWidget *m_treeWidget = nullptr;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
