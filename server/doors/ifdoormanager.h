#pragma once

// The door manager as door-controller plug-ins see it, and the interface of
// such a plug-in.
//
// A plug-in is registered with addPlugin before the manager's load; the load
// task starts it on the door thread, from where it reports its doors
// (newDoorIndex, addDoor, removeDoor) and resolves credentials, always on the
// door thread.

#include "messages/door_messages/doorrecords.h"

#include "core/ifunknown.h"

#include <QString>

struct IfDoorManager;
struct IfTaskScheduler;

// The card holder of a controller's credential.
struct QOnvifCredential
{
    QString token;
    QString userToken; // the controller's user of the credential
    QString firstName;
    QString lastName;
    QString description;
    QString cardNr;
    QString card;
    QString accessProfileToken;
    qint64 userId = 0; // the person's database id, 0 when none
};

// Not counted: the plug-in's owner keeps it alive while it is registered.
struct IfDoorManagerPlugin
{
    /** Slot 0: unique among plug-ins; the doorPluginName of its doors. */
    virtual QString name() = 0;
    /** Slot 1: on the door thread, by the manager's load. */
    virtual void start(IfDoorManager *manager, IfTaskScheduler *doorThread) = 0;
    /** Slot 2: on the door thread, by the manager's unload: removes the
        plug-in's doors and stops its work. */
    virtual void stop() = 0;
    /** Slot 3: true when the door is in that mode or the change was accepted. */
    virtual bool setMode(qint32 index, qint32 mode) = 0;
    /** Slot 4: true when the plug-in knows the door and stored the layout. */
    virtual bool setLayout(qint32 index, const QDoorLayout &layout) = 0;
    /** Slot 5. */
    virtual ~IfDoorManagerPlugin() = default;
};

struct IfDoorManager : IfUnknownInterface
{
    Q_IF_ID("{279CAAE3-516E-4F8F-86C6-AA73D31B5409}")

    /** Slot 1: the owner name. */
    virtual QString name() = 0;
    /** Slot 2: a plug-in whose name is registered already is left out. */
    virtual void addPlugin(IfDoorManagerPlugin *plugin) = 0;
    /** Slot 3. */
    virtual void removePlugin(IfDoorManagerPlugin *plugin) = 0;
    /** Slot 4: sets the credential's userId to the person of its card,
        creating or updating that person. */
    virtual void resolveCredentialUser(QOnvifCredential &credential) = 0;
    /** Slot 5: the next door index (0 first). */
    virtual qint32 newDoorIndex() = 0;
    /** Slot 6: appends a copy. */
    virtual void addDoor(const QDoorInfo &door) = 0;
    /** Slot 7: the first door of that index; an empty list restarts the
        indices at 0. */
    virtual void removeDoor(qint32 index) = 0;
    /** Slot 8. */
    virtual ~IfDoorManager() = default;
};
