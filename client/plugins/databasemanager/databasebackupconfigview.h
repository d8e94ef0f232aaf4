#pragma once

#include "client/shell/consoleservices.h"

// The page of the server's database backup ("DatabaseBackupConfigView",
// object "object.database.backup" of its owner): the destination database,
// the data and the date range to copy, whether the copied entries are removed
// afterwards, start and cancel, and the backup's state as the server reports
// it, asked for once a second while the page is open.
//
// The state poll never blocks the GUI thread: one query is on its way at a
// time and its answer arrives as a task of the shell's task scheduler. A
// query that fails or is not answered within the state deadline (2000 ms)
// stops the poll; a cancel that succeeded stops it too, and a start that
// succeeded starts it again.
//
// GUI thread only.

#include "core/ifunknown.h"

#include <QDate>
#include <QHash>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCoreCallback;
struct IfCmd;
struct IfDbGetBackupState;
struct IfObjectProxy;
struct IfUnknownObject;

namespace Ui {
class QDatabaseBackupConfigView;
}

class QDatabaseBackupConfigView : public QWidget
{
    Q_OBJECT

public:
    QDatabaseBackupConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QDatabaseBackupConfigView() override;

    // The poll's period (1000 ms by default) and the deadline of each state
    // query (2000 ms by default).
    void setPollTiming(int intervalMs, int deadlineMs);
    // Whether the poll runs, and whether a state query awaits its answer.
    bool isPolling() const { return m_pollTimer && m_pollTimer->isActive(); }
    bool isStateQueryPending() const { return bool(m_pending); }

public slots:
    void startBackup();
    void cancelBackup();
    void checkBackupState();
    void setMinimumEndDate(QDate date);
    void browsePath();

private:
    void buildForm();
    void openObject(const QString &path);
    void loadPlugins();
    void loadBackupDatabase();
    bool run(IfCmd *command, bool log);
    void onStateCompleted(IfUnknownObject *parameter, int code);
    void onStateDeadline();
    void stateFailed();
    void dropStateQuery();

    const QConsoleServices m_services;
    const QString m_name;
    QIfHolder<IfObjectProxy> m_proxy;
    QTimer *m_pollTimer = nullptr; // only with an attached backup object
    QTimer m_deadline;
    QIfHolder<IfDbGetBackupState> m_pending;
    std::unique_ptr<QCoreCallback> m_completion;

    std::unique_ptr<Ui::QDatabaseBackupConfigView> m_ui;
};
