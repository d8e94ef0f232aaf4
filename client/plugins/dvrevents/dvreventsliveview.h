#pragma once

// The running list of the recorder events published since the console
// connected ("Recent DVR events"), newest at the bottom, narrowed by a
// minimum severity and a recorder group of the recorder controller's tree.
// It shows what the recent list holds and follows its two signals; an event's
// end updates its row in place and moves it to the bottom. The rows are at
// most "dvrEvents.recentListSize" (default 500).
//
// The row of an id is found through an index beside the table.
//
// GUI thread only. The recent list and the controller outlive the view.

#include "client/shell/consoleservices.h"
#include <QDomElement>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QComboBox;
class QCoreCallback;
class QDvrEventsTree;
class QRecentDvrEventsList;
class QTreeWidgetItem;
class QXmlComboBox;
struct IfDvrController;
struct QDvrEvent;

class QDvrEventsLiveView : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        IdColumn,
        BeginColumn,
        EndColumn,
        DurationColumn,
        DvrColumn,
        SourceColumn,
        UserColumn,
        TypeColumn,
        SeverityColumn,
        MessageColumn,
        ColumnCount
    };

    QDvrEventsLiveView(QRecentDvrEventsList *list, const QConsoleServices &services,
        const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent = nullptr);
    ~QDvrEventsLiveView() override;

    QDvrEventsTree *treeWidget() const { return m_treeWidget; }
    QStringList recorderFilter() const { return m_filter; }

public slots:
    void refreshEventsList();
    void showContextMenu(const QPoint &pos);
    void clearEvents();
    void onNewEvent(qint64 id);
    void onEventFinished(qint64 id);

private:
    void buildForm();
    void loadGroups();
    bool passes(const QDvrEvent &event) const;
    QTreeWidgetItem *appendRow(const QDvrEvent &event);
    void fillRow(QTreeWidgetItem *item, const QDvrEvent &event) const;
    void forgetRow(QTreeWidgetItem *item);
    void applyScrollRule();
    int maxRows() const;

    const QConsoleServices m_services;
    QRecentDvrEventsList *const m_list;
    IfDvrController *m_controller = nullptr;
    QComboBox *m_severityBox = nullptr;
    QXmlComboBox *m_dvrGroupBox = nullptr;
    QDvrEventsTree *m_treeWidget = nullptr;
    QDomElement m_treeRoot;
    QString m_group;
    QStringList m_filter;
    QSet<QString> m_filterSet;
    // id -> its row; the first row shown for the id.
    QHash<qint64, QTreeWidgetItem *> m_rows;
    bool m_scrollPending = false;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
