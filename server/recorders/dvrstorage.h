#pragma once

// The recorder store: the server's list of recorders and the tree in which
// administrators arrange them, served on "object.dvrs" of the owner. Clients
// read the tree and the list, administrators add, change, move and remove
// recorders and groups, operators confirm alarms; every change is announced
// with DvrListChanged (the tree or the list changed) and DvrChanged (one
// recorder's record changed; only to users who may see that recorder). The
// store also follows the recorder events published on "object.events":
// reports and critical events update the recorder's row.
//
// QDvrStorage holds what both back ends share: the tree document, the
// command handlers with their access rules, publishing and the events
// subscription. The back ends keep the rows: QDvrStorageDatabase in the
// server database, QDvrStorageSettings in a settings group.
//
// TmConfigureDvr is passed on to the recorder it names. A release (reporting
// switched off) without credentials logs in with those stored for the Active
// recorder at that address (the recorder's port is the request's minus one),
// since clients never see them; a set-up whose account has no password or
// port 0 gets the event server's (the event server never hands its password
// to a client).
//
// The passwords of the recorder accounts are kept in the protected form of
// QProtectedValues; the record operations below take and give them in
// plain text (a plain value found in old data is still read).
//
// Threads: open, close, the handlers, the events subscription and every
// record operation run on the scheduler given to open, one at a time.

#include "server/recorders/dvrtreedocument.h"

#include "messages/dvr_manager_messages/dvrmanagerrecords.h"

#include "core/corecallback.h"
#include "core/dvrevent.h"
#include "core/ifmsg.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QObjectProxyObserver;
class QProtectedValues;
struct IfApp;
struct IfDeviceInfo;
struct IfDvrAdd;
struct IfDvrAddGroup;
struct IfDvrConfirmAlarm;
struct IfDvrDel;
struct IfDvrDelGroup;
struct IfDvrGet;
struct IfDvrGetList;
struct IfDvrGetTree;
struct IfDvrMove;
struct IfDvrSet;
struct IfDvrSetGroupName;
struct IfObjectProxy;
struct IfTaskScheduler;
struct IfTmConfigureDvr;
struct IfUserEx;
struct QTmConfigureDvrReq;

// Lets a DvrChanged message through to a user who may access the recorder it
// names or who administers the owner's device; messages made for the
// server's own subscribers (no user) always pass.
class QDvrChangedFilter final : public IfMsgFilter
{
    Q_IF_COUNTED
public:
    explicit QDvrChangedFilter(const QString &owner)
        : m_owner(owner)
    { }
    bool queryInterface(const QIfId &id, void **out) override;
    bool filter(
        IfUnknownObject *user, IfUnknownObject *connection, IfMsg *message, IfMsg **out) override;

private:
    ~QDvrChangedFilter() override = default;
    const QString m_owner;
};

// Where recorders deliver their events: the event server's port and password.
struct QDvrEventServerLogin
{
    qint32 port = 0;
    QString password;
};

class QDvrStorage
{
    Q_DECLARE_TR_FUNCTIONS(QDvrStorage)
public:
    // Milliseconds since 1970-01-01 UTC.
    using Clock = std::function<qint64()>;
    // Asked on the store's thread; the server core hands over the event
    // server's.
    using EventServerLogin = std::function<QDvrEventServerLogin()>;

    static const QString kObject; // "object.dvrs"
    static const QString kEventsObject; // "object.events"
    static const QString kSource; // "DVR manager"
    // The longest password that the protected form fits into a column of
    // 255 characters.
    static constexpr int kMaxPasswordLength = 128;

    QDvrStorage(IfApp *app, const QString &owner);
    virtual ~QDvrStorage();
    QDvrStorage(const QDvrStorage &) = delete;
    QDvrStorage &operator=(const QDvrStorage &) = delete;

    // Starts serving "object.dvrs" on the scheduler: handlers, the events
    // subscription, the tree from loadTree; publishes DvrListChanged.
    virtual void open(IfTaskScheduler *scheduler);
    // Stops serving; "object.dvrs" is left without an observer.
    virtual void close();

    virtual qint32 confirmAlarm(const QString &dvrId) = 0;
    virtual bool storeTree(const QString &xml) = 0;
    virtual QList<QDvrInfo> recorders() = 0;
    // The empty record (empty dvrId) when there is no such recorder.
    virtual QDvrInfo recorder(const QString &dvrId) = 0;
    virtual qint32 addRecorder(const QDvrInfo &dvr) = 0;
    virtual bool updateFromEvent(const QDvrEvent &event) = 0;
    // 2 for an unknown dvrId; an empty login or password keeps the stored one.
    virtual qint32 updateRecorder(const QDvrSetData &data) = 0;
    virtual bool removeRecorder(const QString &dvrId) = 0;
    virtual QString loadTree() = 0;
    // Stores one change of the tree, made already in tree(). By default the
    // whole tree is stored again; a back end may keep the change alone.
    virtual bool storeTreeChange(const QDvrTreeChange &change);
    // The changes stored after the text of loadTree, in their order: open
    // applies them to the loaded tree.
    virtual QList<QDvrTreeChange> loadTreeChanges() { return {}; }
    virtual QList<QDvrAlarm> alarms() { return {}; }
    virtual QDvrAlarm alarm(const QString &) { return {}; }
    // A change of several rows as one unit where the store has units: begun
    // (false when it cannot be), then kept or undone; commitChange answers
    // whether the change is kept.
    virtual bool beginChange() { return false; }
    virtual bool commitChange(bool keep) { return keep; }

    void publishDvrChanged(const QString &dvrId);
    void publishDvrListChanged();

    // Replaces the wall clock (the system's by default); before open.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Before open; without one a set-up goes as the client sent it.
    void setEventServerLogin(EventServerLogin login) { m_eventServerLogin = std::move(login); }
    qint64 now() const { return m_clock(); }

    // The tree; on the store's thread while open, else null.
    QDvrTreeDocument *tree() const { return m_tree.get(); }
    bool isOpen() const { return m_observer != nullptr; }

protected:
    // The protected form of a password for the column, or false (the value
    // is too long for it, or the key is not available).
    bool protectPassword(const QString &plain, const QString &column, QString *stored);
    // The plain text of a stored password; a value that cannot be read gives
    // an empty text and a log line that names the recorder, not the value.
    QString readPassword(const QString &stored, const QString &column, const QString &dvrId);
    // Both passwords of the record in their protected form; false when one
    // cannot be protected.
    bool protectPasswords(QDvrInfo &dvr);
    void readPasswords(QDvrInfo &dvr);

    // The rule of the events subscription: applies every DvrEventNotify that
    // opens an event.
    void onEventMessage(IfUnknownObject *message, int);
    // The proxy of "object.events", null while closed.
    IfObjectProxy *eventsProxy() const { return m_eventsProxy.get(); }
    IfTaskScheduler *scheduler() const { return m_scheduler; }

    IfApp *const m_app;
    const QString m_owner;

private:
    void onGetTree(int, IfDvrGetTree *command);
    void onGetList(int, IfDvrGetList *command);
    void onGet(int, IfDvrGet *command);
    void onAdd(int, IfDvrAdd *command);
    void onSet(int, IfDvrSet *command);
    void onDel(int, IfDvrDel *command);
    void onAddGroup(int, IfDvrAddGroup *command);
    void onDelGroup(int, IfDvrDelGroup *command);
    void onSetGroupName(int, IfDvrSetGroupName *command);
    void onMove(int, IfDvrMove *command);
    void onConfirmAlarm(int, IfDvrConfirmAlarm *command);
    void onConfigureDvr(int, IfTmConfigureDvr *command);

    void logChange(IfMsgBase *command);
    // Stores the change and publishes DvrListChanged when that worked.
    void storeAndNotify(const QDvrTreeChange &change);
    // Narrows a record to what the user may see of it.
    void reduceFor(QDvrInfo &dvr, IfUserEx *user);
    // Why a change would send a kept password to another address, port or
    // account; empty when it would not.
    QString keepsPasswordsElsewhere(const QDvrSetData &data);
    // What the client cannot know of a TmConfigureDvr request, put in.
    void completeConfigureRequest(QTmConfigureDvrReq &request);

    IfTaskScheduler *m_scheduler = nullptr;
    std::unique_ptr<QDvrTreeDocument> m_tree;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    QIfHolder<IfObjectProxy> m_eventsProxy;
    std::unique_ptr<QCoreCallback> m_events;
    IfDeviceInfo *m_device = nullptr; // one reference while open
    QIfHolder<QDvrChangedFilter> m_filter;
    std::unique_ptr<QProtectedValues> m_protectedValues;
    Clock m_clock;
    EventServerLogin m_eventServerLogin;
};
