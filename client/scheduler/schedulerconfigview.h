#pragma once

// The task editor of one scheduler object ("SchedulerConfigView." and the
// object's path): its tasks with their names and states, and for the selected
// task its events, conditions and actions. Item types are dragged from the
// list of available types onto a task's list; each item is edited in its own
// form, found by the item type's form name. Every change goes to the
// scheduler at once as one command; the view keeps nothing unsent.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewwidget.h"
#include "core/ifmsg.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"
#include "messages/scheduler_messages/schedulerrecords.h"

#include <QDomElement>
#include <QList>

class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QXmlTreeWidget;

class QSchedulerConfigView : public QViewWidget
{
    Q_OBJECT

public:
    QSchedulerConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QSchedulerConfigView() override;

    void save(GlobalSettingsInterface *) override { }
    void load(GlobalSettingsInterface *) override { }

    // The next task id after the counter: "task." and at least three digits;
    // numbers whose id a listed task holds are skipped. Advances the counter.
    static QString nextTaskId(int &counter, const QList<QSchedulerTaskInfo> &tasks);
    // The counter that the received list leaves: the number of its last id.
    static int counterAfter(const QList<QSchedulerTaskInfo> &tasks);

    QString objectPath() const { return m_objectPath; }
    int taskCounter() const { return m_taskCounter; }
    const QList<QSchedulerTaskInfo> &tasks() const { return m_tasks; }

    QLineEdit *nameEdit() const { return m_name; }

    // Reads the task list and the available item types again (the view does
    // so when it is built).
    void loadTasks();

public slots:
    void addNewTask();
    void removeTask();
    void editTask();
    void rowSelected(int row);
    void tabChanged(int index);
    void addEvent(const QString &type);
    void addCondition(const QString &type);
    void addAction(const QString &type);
    void modifyEvent();
    void modifyCondition();
    void modifyAction();
    void removeEvent();
    void removeCondition();
    void removeAction();

private:
    enum Kind { Event = 0, Condition = 1, Action = 2 };

    void setupUi();
    void refreshTaskItems();
    // True when the task of the row is disabled (asking the user to disable
    // it first); disabledHere tells whether this call disabled it.
    bool ensureTaskDisabled(int row, bool *disabledHere = nullptr);
    bool setTaskStatus(int row, bool enabled);
    // Sends the task's Set; true when the scheduler stored it.
    bool storeTask(const QSchedulerTaskInfo &info);
    bool hasValidRow() const;
    void addItem(Kind kind, const QString &type);
    void modifyItem(Kind kind);
    void removeItem(Kind kind);
    QString formName(Kind kind, const QString &type) const;
    // Runs the item's form; true when it was accepted.
    bool openItemConfigView(const QString &form, const QString &itemId);
    bool run(IfCmd *command, bool withLog = true);
    // The texts of the task's date-range items, with their days in the
    // console's time zone.
    void showDatesInLocalTime(const QString &taskId, QDomElement root);
    void setRow(int row, const QSchedulerTaskInfo &info);
    // texts: the status texts of a disabled and an enabled task.
    void setRow(int row, const QSchedulerTaskInfo &info, const QString *texts);
    static QString statusText(bool enabled);

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    int m_taskCounter = 0;
    QString m_objectPath;
    QDomElement m_types[3];
    QString m_typeTexts[3]; // the texts m_types were parsed from
    QDomElement m_items[3];
    QList<QSchedulerTaskInfo> m_tasks;

    QTableWidget *m_table = nullptr;
    QTabWidget *m_tabs = nullptr;
    QXmlTreeWidget *m_available = nullptr;
    QXmlTreeWidget *m_lists[3] = {};
    QLabel *m_availableLabel = nullptr;
    QLineEdit *m_name = nullptr;
};
