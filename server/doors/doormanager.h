#pragma once

// The door manager, the core plug-in "DoorManager": the list of doors that the
// door-controller plug-ins report, the door commands of the clients on
// "object.doors.manager" of the owner, the hand-over of mode and layout
// changes to the plug-in that owns a door, and the index of the persons
// register by card number through which plug-ins attach a person to a
// controller's credential. Its init also registers the door events database
// with the database manager.
//
// Threads: init and exit on the core task scheduler while the door thread is
// not running; everything else (handlers, the load and unload tasks, every
// plug-in call and every IfDoorManager call of a plug-in) on the door thread,
// which start starts and stop ends. load and unload only post their tasks.
//
// Door rights: a command that carries a user context sees and changes only
// the doors for which the user holds the owner's right "door"; a command
// made inside the server (no context) reaches every door.

#include "server/doors/ifdoormanager.h"

#include "core/corecallback.h"
#include "core/coretask.h"
#include "core/ifplugin.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMap>

#include <memory>
#include <vector>

class QCoreFunction;
class QCoreTaskScheduler3;
class QObjectProxyObserver;
struct IfApp;
struct IfDeviceInfo;
struct IfMsgBase;
struct IfDoorGetList;
struct IfDoorGetShortInfo;
struct IfDoorSetLayout;
struct IfDoorSetMode;
struct IfObjectProxy;
struct IfTaskScheduler;
struct QPersonInfo;

// The persons index of the door thread: card number to person, loaded from
// "object.persons" and reloaded after change notifications. A burst of them
// (a refresh that stores a person per credential) is read back once: the
// reload is queued behind the notifications already waiting.
class QDoorUserController
{
public:
    static constexpr int kWaitMs = 5000;

    QDoorUserController(IfApp *app, const QString &personsPath, IfTaskScheduler *doorThread);
    ~QDoorUserController();
    QDoorUserController(const QDoorUserController &) = delete;
    QDoorUserController &operator=(const QDoorUserController &) = delete;

    // Loads the index, then follows the change notifications.
    void start();
    void loadUsers();
    QList<QPersonInfo> users() const;
    // The person of the credential's card number (cardNr, else card) is
    // created or updated with the names and description the credential
    // carries (a known person that has them already is not written again);
    // the other fields of a known person stay as stored. A credential
    // without any card number matches nobody (userId 0).
    void resolveCredentialUser(QOnvifCredential &credential);

private:
    void onMessage(IfUnknownObject *message, int code);
    void reload();

    IfApp *m_app;
    QIfHolder<IfObjectProxy> m_persons;
    QHash<QString, QPersonInfo> m_index;
    QCoreTask m_reload; // held while a reload is queued
    QCoreCallback m_callbacks; // last: disconnects before the rest goes
};

// IfDoorManager::name and IfPlugin::name share one signature: each face
// answers through a function of its own.
struct QDoorManagerFace : IfDoorManager
{
    QString name() final { return ownerName(); }
    virtual QString ownerName() = 0;
};
struct QDoorPluginFace : IfPlugin
{
    QString name() final { return QStringLiteral("DoorManager"); }
};

class QDoorManager final : public QDoorManagerFace, public QDoorPluginFace
{
    Q_DECLARE_TR_FUNCTIONS(QDoorManager)
public:
    explicit QDoorManager(const QString &owner);
    ~QDoorManager() override;
    QDoorManager(const QDoorManager &) = delete;
    QDoorManager &operator=(const QDoorManager &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    // IfDoorManager (door thread)
    QString ownerName() override { return m_owner; }
    void addPlugin(IfDoorManagerPlugin *plugin) override;
    // As addPlugin, and the manager deletes the plug-in at its exit (after
    // the door thread has ended) or with itself. Call before init.
    void adoptPlugin(IfDoorManagerPlugin *plugin);
    void removePlugin(IfDoorManagerPlugin *plugin) override;
    void resolveCredentialUser(QOnvifCredential &credential) override;
    qint32 newDoorIndex() override;
    void addDoor(const QDoorInfo &door) override;
    void removeDoor(qint32 index) override;

    // IfPlugin
    void deleteThis() override { delete this; }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void start() override;
    void load() override;
    void unload() override;
    void stop() override;
    void exit() override;

    // The door thread between start and stop, else null.
    IfTaskScheduler *doorThread() const;

private:
    void loadTask();
    void unloadTask();
    bool stopTask();
    bool maySee(IfUnknownObject *context, qint32 index) const;
    void onGetList(int, IfDoorGetList *command);
    void onGetShortInfo(int, IfDoorGetShortInfo *command);
    void onSetMode(int, IfDoorSetMode *command);
    void onSetLayout(int, IfDoorSetLayout *command);
    // The plug-in of the door, or null with the command finished.
    IfDoorManagerPlugin *pluginForCommand(IfMsgBase *command, qint32 index);

    IfApp *m_app = nullptr;
    const QString m_owner;
    std::unique_ptr<QCoreTaskScheduler3> m_thread;
    std::unique_ptr<QCoreFunction> m_runner; // calls on the door thread
    std::unique_ptr<QObjectProxyObserver> m_observer;
    std::unique_ptr<QDoorUserController> m_users;
    IfDeviceInfo *m_device = nullptr; // one reference
    QMap<QString, IfDoorManagerPlugin *> m_plugins; // not owned
    std::vector<std::unique_ptr<IfDoorManagerPlugin>> m_ownedPlugins;
    QList<QDoorInfo> m_doors;
    qint32 m_nextIndex = 0;
};
