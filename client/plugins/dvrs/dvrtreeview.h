#pragma once

// The configuration page "DVR list" of the recorder tree: the groups and
// recorders that the recorder controller holds, one row of settings and
// status per recorder (14 columns), with buttons and menus to add, edit,
// move and remove groups and recorders and to confirm a recorder's pending
// alarm. Every change goes through the recorder tree controller; the page
// redraws when the controller reports a new list or a changed recorder. The
// visible columns are kept under "visibleColumns" of the local group
// "DvrTreeView". While the video-server connection manager
// ("object.PelkConnectionManager" of "kiv") is there, the page asks it for
// the servers' states every 500 ms and shows them in the "State" column.
//
// GUI thread only; the recorder controller outlives the view.

#include "client/shell/consoleservices.h"
#include <QBasicTimer>
#include <QDomDocument>
#include <QHash>
#include <QStringList>
#include <QWidget>

#include "core/ifunknown.h"

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCoreCallback;
class QDvrCellSizes;
class QDvrTreeController;
class QPushButton;
class QXmlComboBox;
class QXmlTreeWidget;
class QXmlTreeWidgetItem;
struct IfCmd;
struct IfDvrController;
struct IfMsgBase;
struct IfObjectProxy;

class QDvrTreeView : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        NameColumn,
        DescriptionColumn,
        AddressColumn,
        PortColumn,
        BackupPortColumn,
        StateColumn,
        TypeColumn,
        ReportIntervalColumn,
        LastAlarmColumn,
        AppUptimeColumn,
        SysUptimeColumn,
        RecordTimeColumn,
        RecordSizeColumn,
        RecordUsedColumn,
        ColumnCount
    };
    static constexpr int kStateInterval = 500;

    QDvrTreeView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QDvrTreeView() override;

    QXmlTreeWidget *treeWidget() const { return m_tree; }
    QPushButton *button(const QString &objectName) const;
    bool statePolling() const { return m_timer.isActive(); }

public slots:
    void currentGroupChanged(const QString &group);
    void onDvrChanged(const QString &id);
    void contextMenuForItem(const QString &object);
    void showEditButtonsForItem(const QString &object);
    void itemDroppedOnAnother(const QString &dropped, const QString &target);
    void addGroup();
    void editGroup();
    void delGroup();
    void addDvr();
    void editDvr();
    void delDvr();
    void chooseColumns();
    // The recorder list again from the recorder controller.
    void reloadTree();
    // One tick of the state polling: the answer to the last query into the
    // "State" column, then the next query.
    void pollStates();

protected:
    void timerEvent(QTimerEvent *event) override;
    // Sizes the group selector to its contents on the first show.
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void initColumns();
    void onListChanged(IfMsgBase *, int);
    void forgetHiddenReports();
    void fillRecorderRow(QXmlTreeWidgetItem *item, const QString &id);
    void adjustColumnWidths();
    // Once in the next pass of the event loop, however often asked.
    void scheduleColumnWidths();
    void requestStates();
    void applyStates();
    void showState(const QString &id, const QString &state);
    bool isLocal() const;

    void addDvrTo(const QString &group);
    void addGroupTo(const QString &parent);
    void editRecorder(const QString &id);
    void renameGroupItem(const QString &id, const QString &name);
    void removeRecorder(const QString &id, const QString &name);
    void removeGroupItem(const QString &id, const QString &name);

    const QConsoleServices m_services;
    LocalSettingsInterface *m_settings = nullptr;
    IfDvrController *m_recorders = nullptr;
    QDvrTreeController *m_controller = nullptr;
    std::unique_ptr<QCoreCallback> m_callbacks;
    QDomDocument m_document;
    // The recorder rows of the tree shown, by recorder id.
    QHash<QString, QXmlTreeWidgetItem *> m_rows;
    // Per recorder: the last report read and its column texts. A reload
    // reads again only the reports that changed since.
    QHash<QString, QPair<QString, QStringList>> m_reportTexts;
    QIfHolder<IfObjectProxy> m_connections;
    QIfHolder<IfCmd> m_stateQuery;
    // The answer shown last, while every row shows it.
    QStringList m_shownIds;
    QStringList m_shownStates;
    QBasicTimer m_timer;
    bool m_widthsPending = false;
    bool m_sized = false;

    QXmlComboBox *m_groups = nullptr;
    QXmlTreeWidget *m_tree = nullptr;
    QDvrCellSizes *m_cellSizes = nullptr;
    QPushButton *m_addGroup = nullptr;
    QPushButton *m_editGroup = nullptr;
    QPushButton *m_removeGroup = nullptr;
    QPushButton *m_addDvr = nullptr;
    QPushButton *m_editDvr = nullptr;
    QPushButton *m_removeDvr = nullptr;
    QPushButton *m_columns = nullptr;
};
