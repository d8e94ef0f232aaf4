#pragma once

// The door events database: the database plug-in "doorDatabase" that keeps
// the table doorEvents and serves "object.doors.events" of the owner. Door
// plug-ins execute DoorEventNotify there; each event is stored, given its
// row id and published with a forward filter that lets a connection's user
// see it only with the right "door" for its door. Notifications about the
// door list (state 9999 and above) are published but not stored. Clients
// query the stored events with DoorEventQuery.
//
// Threads: construction on the core task scheduler; everything else on the
// database thread.

#include "server/database/ifdatabaseplugin.h"

#include "core/ifmsg.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

class QObjectProxyObserver;
struct IfApp;
struct IfDeviceInfo;
struct IfDoorEventNotify;
struct IfDoorEventQuery;

// Whether the command or message context may see the door: no context (from
// inside the server) sees every door; a user needs the owner's right "door"
// for the door's number; any other context sees none.
bool checkDoorRight(qint32 door, const QString &owner, IfUnknownObject *context);

class QDoorEventFilter final : public IfMsgFilter
{
    Q_IF_COUNTED
public:
    explicit QDoorEventFilter(const QString &owner)
        : m_owner(owner)
    { }
    bool queryInterface(const QIfId &id, void **out) override;
    bool filter(
        IfUnknownObject *user, IfUnknownObject *connection, IfMsg *message, IfMsg **out) override;

private:
    ~QDoorEventFilter() override = default;
    const QString m_owner;
};

class QDoorDatabase final : public IfDatabasePlugin
{
    Q_IF_COUNTED
    Q_DECLARE_TR_FUNCTIONS(QDoorDatabase)
public:
    QDoorDatabase(IfApp *app, const QString &owner);
    ~QDoorDatabase() override;
    QDoorDatabase(const QDoorDatabase &) = delete;
    QDoorDatabase &operator=(const QDoorDatabase &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    QString name() override { return QStringLiteral("doorDatabase"); }
    QString description() override { return tr("Access control events database"); }
    void init(IfDatabaseManagerEx *manager) override;
    void start() override;
    void backup(QSqlDatabase *target, qint64 from, qint64 to) override;
    void cleanup(qint64 to) override;
    void stop() override { }
    void exit() override;

private:
    void onEvent(int, IfDoorEventNotify *message);
    void onQuery(int, IfDoorEventQuery *command);
    void createTable(QSqlDatabase &db);
    QString columns() const;

    IfApp *m_app;
    const QString m_owner;
    IfDatabaseManagerEx *m_manager = nullptr;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    IfDeviceInfo *m_device = nullptr; // one reference
    QIfHolder<QDoorEventFilter> m_filter;
};
