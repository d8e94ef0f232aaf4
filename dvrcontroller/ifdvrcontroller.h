#pragma once

// The recorder controller as views, actions and plug-ins see it: a mirror of
// one recorder list (records, last alarms, tree) that the controller keeps
// current, two notifiers, and where to open a video connection to each
// recorder. Reached through the plug-in manager: the plug-in "DvrController"
// answers IfDvrController.
//
// Thread: every operation from any thread; notifications arrive on the core
// task-scheduler thread.

#include "messages/dvr_manager_messages/dvrmanagerrecords.h"

#include "core/ifunknown.h"

#include <QString>
#include <QStringList>

struct IfCmdBase;
struct IfNotify;

// Where and with which credentials a connection to a recorder is opened.
struct QDvrConnectInfo
{
    QString address; // a host, or an at-sign proxy address
    qint32 port = 0;
    QString login;
    QString password;
};

struct IfDvrController : IfUnknownInterface
{
    Q_IF_ID("{8B905BDD-BBDE-4570-957B-FBE5B1246AD7}")

    // The connection types of connectInfo.
    enum ConnectionType : qint32 { Video = 1, Second = 2, Third = 3, Backup = 4 };

    /** Slot 1: connectTo(owner) without credentials and proxy. */
    virtual void connect(const QString &owner) = 0;
    /** Slot 2: follows "object.dvrs" of the owner; a non-empty proxyAddress
        sends video connections through the server's message proxy with the
        login and password given. */
    virtual void connectTo(const QString &owner, const QString &login, const QString &password,
        const QString &proxyAddress, qint32 proxyPort)
        = 0;
    /** Slot 3: stops following and empties the mirror. */
    virtual void disconnect() = 0;
    /** Slot 4: a recorder list is followed and served. */
    virtual bool isConnected() = 0;
    /** Slot 5. */
    virtual QString dvrTree() = 0;
    /** Slot 6: in no defined order. */
    virtual QStringList dvrIds() = 0;
    /** Slot 7. */
    virtual bool containsDvr(const QString &dvrId) = 0;
    /** Slot 8: a cleared record for an unknown id. */
    virtual QDvrInfo dvrInfo(const QString &dvrId) = 0;
    /** Slot 9: empty texts and port 0 for an unknown id. */
    virtual QDvrConnectInfo connectInfo(const QString &dvrId, qint32 connectionType) = 0;
    /** Slot 10: alarmId 0 and empty texts for an unknown id. */
    virtual QDvrAlarm dvrAlarm(qint64 alarmId) = 0;
    /** Slot 11: told (DvrChanged message, 0) after one recorder was reloaded; borrowed. */
    virtual IfNotify *dvrChangedNotify() = 0;
    /** Slot 12: told (null, 0) after the list was loaded or emptied; borrowed. */
    virtual IfNotify *dvrListNotify() = 0;
    /** Slot 13: runs the command on the recorder list; false (the command
        untouched, the caller completes it) while not connected. */
    virtual bool request(IfCmdBase *command) = 0;
    /** Slot 14: following the local list of "kiv", or not following. */
    virtual bool isLocal() = 0;
};
