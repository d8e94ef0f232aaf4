/*
 * Replaces the services around views, actions and windows with in-memory ones that a test can
 * steer and inspect without a server or files. The settings fakes report to a SettingsCounter
 * owned by the test, which therefore has to outlive them; saving or loading counts the call and
 * then calls back the registered observer, so a view goes through its full cycle. RecordingAction
 * keeps its last parameter and its trigger count in statics shared by the whole process, while the
 * other records belong to single objects.
 */
#pragma once

// Small stand-ins of shell services for the tests of the views, actions and
// windows: a connection whose state the test sets, settings objects that
// count their deletion and record the calls of the view base, an archive of
// a given number of players, and actions and views that record how they were
// made.

#include "client/shell/archiveinterface.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewwidget.h"

#include <QAction>
#include <QStringList>

#include <memory>
#include <vector>

// setState is the handle for tests; the connection data and the results of the connect calls are
// fixed, and connecting through this object fails without changing the state.
class FakeConnection : public QObject, public ConnectionManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(ConnectionManagerInterface)

public:
    bool isConnected() override { return state == Connected; }
    ConnectionState connectionState() override { return state; }
    QString connectionId() override { return {}; }
    int connectionPort() override { return 0; }
    QString connectionLogin() override { return {}; }
    QString connectionPassword() override { return {}; }
    QString connectionAddress() override { return {}; }
    bool isTolmarc() override { return false; }
    int lastError() override { return 0; }
    // These overloads hide QObject::connect inside the class and on its objects, so signals have
    // to be wired up with the qualified QObject::connect.
    bool connect(const QString &, const QString &) override { return false; }
    bool connect(const QString &, const QString &, const QString &, int, const QString &,
        const QString &) override
    {
        return false;
    }
    bool disconnect() override { return false; }

    // Stores the state before emitting, so a slot that asks connectionState() already sees the new
    // one.
    void setState(ConnectionState next)
    {
        state = next;
        emit connectionStateChanged(next);
        // The bool signal is for settled states: Connected sends true and Disconnected sends
        // false. For a state in between, just the signal with the state goes out, so listeners to
        // the bool form do not take it for a loss of connection.
        if (next == Connected || next == Disconnected)
            emit connectionStateChanged(next == Connected);
    }

    ConnectionState state = Disconnected;

signals:
    // Two signals share this name, so connecting by member pointer needs qOverload to choose
    // between them.
    void connectionStateChanged(bool connected);
    void connectionStateChanged(ConnectionState state);
};

// Counts the settings objects alive and the view base's calls.
struct SettingsCounter
{
    // Goes up in the constructor and down in the destructor of the settings fakes, so 0 after
    // deleting a view proves that it deleted its groups.
    int alive = 0;
    int loads = 0;
    int saves = 0;
    int modified = 0;
    // The pointer last passed to setObserver, not owned; null until someone registers.
    PersistentObjectInterface *observer = nullptr;
};

// What both kinds of settings stand-ins share: nothing is stored, a value
// read is its default, and the counter knows how many are alive.
template <class Interface> class FakeSettingsBase : public QObject, public Interface
{
public:
    // Keeps a reference to the counter and writes through it again on destruction.
    explicit FakeSettingsBase(SettingsCounter &counter)
        : m_counter(counter)
    {
        ++m_counter.alive;
    }
    ~FakeSettingsBase() override { --m_counter.alive; }
    // Implements the interface's function. The qualified call is needed, as a plain setParent
    // would call this override again without end.
    void setParent(QObject *parent) override { QObject::setParent(parent); }
    void removeGroup(const QString &) override { }
    void setValue(const QString &, const QVariant &) override { }
    QVariant value(const QString &, const QVariant &d) const override { return d; }
    void setValues(const QHash<QString, QVariant> &) override { }
    QHash<QString, QVariant> values() const override { return {}; }

protected:
    SettingsCounter &m_counter;
};

class FakeLocalSettings : public FakeSettingsBase<LocalSettingsInterface>
{
public:
    using FakeSettingsBase::FakeSettingsBase;
    // There are no subgroups, so code under test gets null here.
    LocalSettingsInterface *group(const QString &) override { return nullptr; }
};

class FakeGlobalSettings : public FakeSettingsBase<GlobalSettingsInterface>
{
public:
    using FakeSettingsBase::FakeSettingsBase;
    // Kept in the counter rather than here, so a test can still read it after this object has been
    // deleted.
    void setObserver(PersistentObjectInterface *observer) override
    {
        m_counter.observer = observer;
    }
    GlobalSettingsInterface *group(const QString &) override { return nullptr; }
    // Counts first and then lets the observer write into this group, which discards the values.
    // Without an observer just the count changes.
    void saveNow() override
    {
        ++m_counter.saves;
        if (m_counter.observer)
            m_counter.observer->save(this);
    }
    void loadNow() override
    {
        ++m_counter.loads;
        if (m_counter.observer)
            m_counter.observer->load(this);
    }
    // Records the call and reports success, but does not trigger a save; a test that wants one
    // calls saveNow.
    bool setModified() override
    {
        ++m_counter.modified;
        return true;
    }
    void validate() override { }
    // The locking functions from here on answer as if the lock were held and nobody else competed
    // for it, so code that asks first is not stopped.
    bool isLocked() const override { return false; }
    bool isDeleted() const override { return false; }
    bool lock() override { return true; }
    bool commit() override { return true; }
    bool canLock() const override { return true; }
    bool hasLock() const override { return true; }
    QStringList allKeys() const override { return {}; }
};

// A player that accepts each command and does nothing. Its archiveNumber() is 0 whatever its place
// in the archive, so tests tell players apart by pointer or by name.
class FakePlayer : public ArchivePlayerInterface
{
public:
    explicit FakePlayer(QString name)
        : m_name(std::move(name))
    { }
    int archiveNumber() override { return 0; }
    QString name() override { return m_name; }
    bool isSyncing() override { return false; }
    int state() override { return Stopped; }
    qint64 position() override { return 0; }
    qint64 minTime() override { return 0; }
    qint64 maxTime() override { return 0; }
    bool setPlaybackSpeed(Speed) override { return true; }
    int playbackSpeed() override { return 16; }
    bool seek(qint64) override { return true; }
    bool stepForw() override { return true; }
    bool stepBack() override { return true; }
    bool playForw() override { return true; }
    bool playBack() override { return true; }
    bool fastPlayForw() override { return true; }
    bool fastPlayBack() override { return true; }
    bool stop() override { return true; }
    void setMapRange(qint64, qint64) override { }
    qint64 mapBegin() override { return 0; }
    qint64 mapEnd() override { return 0; }
    void addEvents(QList<QArchMapBarEvent *>) override { }
    void removeEvents(const void *) override { }
    QList<QArchMapBarEvent *> events(QString) override { return {}; }

private:
    QString m_name;
};

class FakeArchive : public ArchiveInterface
{
public:
    // Names follow the index: a count of 2 gives "Player 0" and "Player 1", and 0 gives an empty
    // archive.
    explicit FakeArchive(int count)
    {
        for (int i = 0; i < count; ++i)
            m_players.push_back(std::make_unique<FakePlayer>(QStringLiteral("Player %1").arg(i)));
    }
    int playerCount() override { return int(m_players.size()); }
    // Numbers outside 0 to count - 1 give null. The range is checked before the cast, since -1
    // would become a huge index as size_t.
    ArchivePlayerInterface *player(int number) override
    {
        return number >= 0 && number < playerCount() ? m_players[size_t(number)].get() : nullptr;
    }
    QObject *playerObject(int) override { return nullptr; }

private:
    std::vector<std::unique_ptr<FakePlayer>> m_players;
};

// An action that remembers the name or parameter it was made with and how
// often it was triggered (over all instances).
class RecordingAction : public QAction
{
    Q_OBJECT

public:
    // The signature matches what the action factories call. The parameter is stored twice: in the
    // object, and in the static for tests that have no pointer to the action.
    RecordingAction(
        KivInterface *, const QString &parameter, const QHash<QString, QVariant> &, QObject *parent)
        : QAction(parent)
        , parameter(parameter)
    {
        lastParameter() = parameter;
        // Counts through the real triggered signal, so a shortcut, a menu or a call of trigger()
        // all register.
        connect(this, &QAction::triggered, this, [] { ++triggers(); });
    }
    static QString &lastParameter()
    {
        static QString value;
        return value;
    }
    // Not reset between tests: compare with a value taken beforehand, or set it to 0 through the
    // returned reference.
    static int &triggers()
    {
        static int value = 0;
        return value;
    }
    const QString parameter;
};

// The virtual-key action's argument list.
class RecordingKeyAction : public QAction
{
    Q_OBJECT

public:
    // The parent stands in the middle here and the key data follow it, unlike in RecordingAction,
    // and there is no argument for the action's name.
    RecordingKeyAction(KivInterface *, const QHash<QString, QVariant> &, QObject *parent,
        const QString &keyName, int keyCode, const QString &keyText)
        : QAction(parent)
        , keyName(keyName)
        , keyCode(keyCode)
        , keyText(keyText)
    { }
    const QString keyName;
    const int keyCode;
    const QString keyText;
};

// A view that remembers the shell its factory gave it.
class RecordingView : public QViewWidget
{
    Q_OBJECT

public:
    // The shell is kept here and not passed to QViewWidget, whose constructor takes the name, both
    // settings groups, the context and the parent.
    RecordingView(KivInterface *shell, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &context, QWidget *parent)
        : QViewWidget(name, local, global, context, parent)
        , shell(shell)
    { }
    KivInterface *const shell;
};
