#pragma once

// The "Backup" page: the tasks of one of the backup manager's three queues
// with their live progress, and the operator's steps on them (add, remove,
// move up and down, play the copy, open its folder). The manager is the
// object "object.PelkBackupManager..kiv"; its status messages update the
// rows in place. A row keeps its task's position in the manager's queue
// beside it, so that moves name queue positions even after a row with a
// connection error was put last on the page.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/corecallback.h"
#include "core/ifdeviceinfo.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"
#include "messages/pelkbackup_messages/pelkbackupmessages.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QComboBox;
class QProgressBar;
class QPushButton;
class QTableWidget;
struct IfDvrController;

class QPelkBackupConfigurationView : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        TaskIdColumn,
        NameColumn,
        DvrColumn,
        DestinationColumn,
        SizeColumn,
        FilesColumn,
        ProgressColumn,
        StartColumn,
        FinishColumn,
        StateColumn,
        MessageColumn,
        ColumnCount
    };
    // Where column 0 keeps the task's position in the manager's queue.
    static constexpr int kQueuePositionRole = Qt::UserRole + 1;

    QPelkBackupConfigurationView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QPelkBackupConfigurationView() override;

    // "%1 MB" below 1024 MB, else "%1 GB" with two decimals.
    static QString sizeText(qint64 bytes);
    // Empty for 0 or less; the local time of day alone today, else date and time.
    static QString timeText(qint64 msSinceEpoch);
    // How long moving a task up or down waits for the manager's answer: the
    // shell option "pelkBackup.moveWaitMs" when it is a positive number, else
    // kMoveWaitMs. A move not answered by then leaves the list as it was.
    static constexpr int kMoveWaitMs = 5000;

    QTableWidget *table() const { return m_table; }
    QProgressBar *progressBar(int row) const;
    // The row of the task shown, or -1.
    int rowOf(const QString &taskId) const { return m_rows.value(taskId, -1); }
    IfDeviceInfo *device() const { return m_device.get(); }
    // Reloads of the shown queue so far; one runs at a time.
    int reloads() const { return m_reloads; }

    // The step of a status message, as the manager's messages reach it.
    void takeStatus(const QPelkBackupTask &status);

public slots:
    void addTask();
    void delTask();
    void getBackupStatus(int queue);
    void moveUp();
    void moveDown();
    void showContextMenu(const QPoint &pos);

private:
    void onMessage(IfUnknownObject *message, int);
    void readBackupStatus(int queue);
    // Fills a row of the table (its count already set) with the task.
    void setRow(int row, const QPelkBackupTask &task);
    void updateRow(int row, const QPelkBackupTask &status);
    void swapRows(int a, int b);
    // Widens the column when the cell's text needs more room.
    void widenFor(int row, int column);
    void move(int by);
    void playFolder(const QString &folder);
    void openFolder(const QString &folder);
    QString recorderName(const QString &dvrId) const;
    IfIoManager *registry() const;

    const QConsoleServices m_services;
    const int m_moveWaitMs;
    QHash<QString, QVariant> m_context;
    QIfHolder<IfObjectProxy> m_manager;
    QIfHolder<IfDeviceInfo> m_device;
    IfDvrController *m_recorders = nullptr; // the core plug-in's, borrowed
    QHash<QString, QPelkBackupTask> m_tasks;
    QHash<QString, int> m_rows; // task id to row
    QSet<QString> m_notShown; // ids of other queues' tasks since the last reload
    QStringList m_stateTexts;
    int m_reloads = 0;
    // A reload runs (its wait may run the event loop): a reload asked for
    // meanwhile is merged into it, and the statuses that come meanwhile
    // wait for its rows.
    bool m_reloading = false;
    QList<QPelkBackupTask> m_heldStatuses;
    QComboBox *m_queues = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QTableWidget *m_table = nullptr;
    QCoreCallback m_callbacks; // last: cleared before the form goes
};
