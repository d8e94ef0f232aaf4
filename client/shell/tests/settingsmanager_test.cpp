/*
 * Tests how settings objects share groups, when changed values are saved and written, and what
 * becomes of objects and groups when the server changes or the manager goes. A change runs in two
 * steps: setModified takes the write lock and starts a save delay, after which the observer's save
 * sets its values and commits; a writer then puts the file on disk. The fixture drives the save
 * delay with a virtual clock, while the tests of passes and timers make a manager with real Qt
 * timers. flush, a disconnect and the manager's end write what still waits.
 */
#include "client/shell/settingslocal.h"
#include "client/shell/settingsmanager.h"

#include "tests/support/virtualscheduler.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps the texts of Qt's debug and warning output while it lives.
class MessageCapture
{
public:
    MessageCapture()
    {
        // The handler is a plain function and finds the capture through s_current, which is
        // therefore set before the handler is installed and cleared after the previous one is
        // back. Only one capture may live at a time.
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList warnings;
    QStringList debug;

private:
    // Whatever is not a debug message, critical and info texts included, lands in warnings.
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        (type == QtDebugMsg ? s_current->debug : s_current->warnings).append(text);
    }
    static inline MessageCapture *s_current = nullptr;
    QtMessageHandler m_previous;
};

// An observer as views are: load reads "value" and validates; save locks,
// writes its value and commits.
class Observer : public PersistentObjectInterface
{
public:
    // Takes the settings object over and registers itself with it, so an observer must stay at one
    // address; the tests hold it by pointer for that.
    explicit Observer(GlobalSettingsInterface *settings)
        : settings(settings)
    {
        settings->setObserver(this);
    }
    // Ends with validate. The tests that write through a settings object without an observer call
    // validate themselves before lock.
    void load(GlobalSettingsInterface *s) override
    {
        ++loads;
        loaded = s->value("value").toString();
        s->validate();
    }
    void save(GlobalSettingsInterface *s) override
    {
        // Counted before the lock is tried, so saves tells how often a save was asked for, not how
        // often one succeeded.
        ++saves;
        if (!s->lock())
            return;
        s->setValue("value", value);
        // The commit also gives the lock back, which lets the other objects of the group modify it
        // again.
        s->commit();
    }
    std::unique_ptr<GlobalSettingsInterface> settings;
    QString value;
    QString loaded;
    int loads = 0;
    int saves = 0;
};

// An observer whose save takes a while, as a layout's does under load.
class SlowObserver : public Observer
{
public:
    using Observer::Observer;
    void save(GlobalSettingsInterface *s) override
    {
        QElapsedTimer spent;
        spent.start();
        while (spent.nsecsElapsed() < 2000000) { }
        Observer::save(s);
    }
};

// The bytes on disk (a QSettings object would read what the process holds).
QByteArray diskText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Settings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettingsLocal::setLocalSettingsPath(m_root.path());
        m_manager = std::make_unique<QSettingsManager>();
        m_manager->setSettingsRoot(m_root.path());
        // The save delays of m_manager pass only when a test advances this clock.
        m_manager->setSaveScheduler(&m_clock);
    }
    // The manager goes before the observers do, so a test that still holds some also ends a
    // manager with objects open.
    void TearDown() override { m_manager.reset(); }
    QVariant fileValue(const QString &file, const QString &key) const
    {
        QSettings settings(m_root.path() + "/" + file, QSettings::IniFormat);
        return settings.value(key);
    }
    Observer *open(const QString &name)
    {
        auto *observer = new Observer(m_manager->globalSettings(name));
        m_observers.emplace_back(observer);
        // Loads at once instead of from the event loop, so loads is 1 when open returns.
        observer->settings->loadNow();
        return observer;
    }

    QTemporaryDir m_root;
    VirtualScheduler m_clock;
    std::unique_ptr<QSettingsManager> m_manager;
    std::vector<std::unique_ptr<Observer>> m_observers;
};

TEST_F(Settings, TwoObjectsShareTheLockAndTheOtherReloadsOnceAfterCommit)
{
    m_manager->onConnected("server1");
    Observer *first = open("Views");
    Observer *second = open("Views");
    // Both objects stand for one QSettingsGroup, so they compete for one write lock.
    ASSERT_EQ(static_cast<QSettingsGlobal *>(first->settings.get())->group(),
        static_cast<QSettingsGlobal *>(second->settings.get())->group());

    first->value = "one";
    // Takes the write lock for first until its commit, hence the refusals for second.
    EXPECT_TRUE(first->settings->setModified());
    {
        MessageCapture capture;
        EXPECT_FALSE(second->settings->setModified());
        second->settings->setValue("value", "lost");
        EXPECT_EQ(capture.warnings,
            QStringList({" settings: group modification 'Views' failed !",
                " settings: Trying to write to group Views without write lock"}));
    }
    EXPECT_FALSE(second->settings->commit()); // without the lock: nothing

    m_clock.advance(3000);
    EXPECT_EQ(first->saves, 1);
    EXPECT_EQ(fileValue("server1/Views.ini", "Views/value").toString(), "one");
    // The commit only queues the reload: it runs from the event loop, and the second round below
    // would show a reload too many.
    EXPECT_EQ(second->loads, 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(second->loads, 2); // exactly one reload
    EXPECT_EQ(second->loaded, "one");
    EXPECT_EQ(first->loads, 1); // the committer does not reload
    EXPECT_TRUE(second->settings->setModified());
}

TEST_F(Settings, ModificationsWithinTheDelayGiveOneSaveAfterTheFirst)
{
    m_manager->onConnected("server1");
    Observer *observer = open("Views");
    observer->value = "v";
    // Advances 1000 + 1000 + 999 = 2999 ms, one short of the delay of 3000. Had each modification
    // restarted the delay, the save would come at 5000 and not at 3000.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(observer->settings->setModified());
        m_clock.advance(i < 2 ? 1000 : 999);
    }
    EXPECT_EQ(observer->saves, 0);
    m_clock.advance(1);
    EXPECT_EQ(observer->saves, 1);
    m_clock.advance(10000);
    EXPECT_EQ(observer->saves, 1);
}

TEST_F(Settings, ThousandModificationsOverTenSecondsWriteAtMostFourTimes)
{
    m_manager->onConnected("server1");
    Observer *observer = open("Views");
    // One modification every 10 ms from 0 to 9990. The first save is due at 3000, and the
    // modification that follows starts the next delay, which gives saves near 6000, 9000 and
    // 12000: four by the end at 13000.
    for (int i = 0; i < 1000; ++i) {
        observer->value = QString::number(i);
        observer->settings->setModified();
        m_clock.advance(10);
    }
    m_clock.advance(3000);
    EXPECT_LE(observer->saves, 4);
    EXPECT_GE(observer->saves, 3);
    EXPECT_EQ(fileValue("server1/Views.ini", "Views/value").toString(), "999");
}

TEST_F(Settings, ManySavesDueAtOnceRunInShortPassesAndAllReachTheDisk)
{
    // The Qt timers of the GUI thread, as in the console.
    QSettingsManager manager;
    manager.setSettingsRoot(m_root.path());
    manager.setSaveDelay(1);
    manager.onConnected("server1");
    constexpr int kGroups = 300; // 2 ms each: 600 ms in one pass before
    std::vector<std::unique_ptr<SlowObserver>> observers;
    for (int i = 0; i < kGroups; ++i) {
        // Each observer has a file of its own, and with a delay of 1 ms the 300 saves fall due
        // almost together.
        observers.push_back(std::make_unique<SlowObserver>(
            manager.globalSettings(QStringLiteral("Layout%1").arg(i))));
        observers.back()->settings->loadNow();
        observers.back()->value = QStringLiteral("v%1").arg(i);
        ASSERT_TRUE(observers.back()->settings->setModified());
    }
    const auto allSaved = [&] {
        for (const auto &observer : observers)
            if (observer->saves != 1)
                return false;
        return true;
    };
    QElapsedTimer deadline;
    deadline.start();
    qint64 longestMs = 0;
    while (!allSaved() && deadline.elapsed() < 30000) {
        // During one call of processEvents the thread answers to nothing else from outside, so the
        // longest call measures how well the saves are cut into slices.
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents();
        longestMs = std::max(longestMs, pass.elapsed());
    }
    ASSERT_TRUE(allSaved());
    EXPECT_LT(longestMs, 150); // a slice is about 20 ms and one save
    // A save ends with the value committed but not necessarily written; only after flush are the
    // files sure to be on disk.
    manager.flush();
    for (int i = 0; i < kGroups; ++i)
        EXPECT_TRUE(diskText(QStringLiteral("%1/server1/Layout%2.ini").arg(m_root.path()).arg(i))
                        .contains(QStringLiteral("value=v%1\n").arg(i).toUtf8()))
            << i;
    EXPECT_GE(manager.writer().written(), kGroups);
}

TEST_F(Settings, SaveDelaysOnTheGuiThreadEndInTheirOrderWithoutATimerPerObject)
{
    // The Qt timers of the GUI thread, as in the console: a timer of its own
    // for each of thousands of new layouts made every start and stop of a
    // timer walk them all.
    QSettingsManager manager;
    manager.setSettingsRoot(m_root.path());
    manager.setSaveDelay(300);
    manager.onConnected("server1");
    // Returned by pointer, so the settings object's link to its observer stays valid when the
    // vector grows.
    const auto observe = [&](const QString &name) {
        auto observer = std::make_unique<Observer>(manager.globalSettings(name));
        observer->settings->loadNow();
        observer->value = name;
        EXPECT_TRUE(observer->settings->setModified());
        return observer;
    };
    std::vector<std::unique_ptr<Observer>> first;
    for (int i = 0; i < 200; ++i)
        first.push_back(observe(QStringLiteral("Layout%1").arg(i)));
    int timers = 0;
    // Timers are counted per QObject at the event dispatcher; none may belong to a settings
    // object, though 200 delays are running.
    for (const auto &observer : first)
        timers += QAbstractEventDispatcher::instance()
                      ->registeredTimers(dynamic_cast<QObject *>(observer->settings.get()))
                      .size();
    EXPECT_EQ(timers, 0);
    // One whose delay runs goes before it ends, and is never saved.
    first[7].reset();
    // Started after the delays, which may already have run for a few milliseconds; the check for
    // 280 instead of 300 allows for that.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::unique_ptr<Observer> later = observe(QStringLiteral("Later"));
    const auto firstSaved = [&] {
        for (const auto &observer : first)
            if (observer && observer->saves != 1)
                return false;
        return true;
    };
    while (!firstSaved() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(firstSaved());
    // The check for later is made only below 400 ms, since its delay starts at 150 or after and
    // ends at about 450 at the earliest; on a slow run it may rightly have been saved.
    EXPECT_GE(clock.elapsed(), 280);
    // The later one's delay began 150 ms after theirs.
    if (clock.elapsed() < 400)
        EXPECT_EQ(later->saves, 0);
    while (later->saves == 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(later->saves, 1);
    EXPECT_GE(clock.elapsed(), 430);
    manager.flush();
    EXPECT_TRUE(diskText(m_root.path() + "/server1/Layout199.ini").contains("value=Layout199\n"));
    EXPECT_FALSE(QFile::exists(m_root.path() + "/server1/Layout7.ini"));
}

TEST_F(Settings, DisconnectAndTheManagersEndWriteEverythingPending)
{
    m_manager->onConnected("server1");
    std::vector<Observer *> waiting;
    for (int i = 0; i < 50; ++i) {
        waiting.push_back(open(QStringLiteral("Pending%1").arg(i)));
        waiting.back()->value = QStringLiteral("p%1").arg(i);
        waiting.back()->settings->setModified();
    }
    m_clock.advance(3000); // due: queued, the first slice taken
    EXPECT_GT(waiting.front()->saves, 0);
    m_manager->onDisconnected(); // no timer left to fire: saved and written now
    for (int i = 0; i < 50; ++i) {
        // Exactly one save each: those taken in the first slice are not saved again by the
        // disconnect, and the rest are not left out.
        EXPECT_EQ(waiting[i]->saves, 1) << i;
        EXPECT_TRUE(diskText(QStringLiteral("%1/server1/Pending%2.ini").arg(m_root.path()).arg(i))
                        .contains(QStringLiteral("value=p%1\n").arg(i).toUtf8()))
            << i;
    }
    // A commit on the address book leaves only its file to write.
    Observer *book = open(QSettingsManager::kAddressBook);
    ASSERT_TRUE(book->settings->lock());
    book->settings->setValue("value", "last");
    ASSERT_TRUE(book->settings->commit());
    // No flush comes before this, so it is the manager's end that writes the file.
    m_manager.reset();
    EXPECT_TRUE(diskText(m_root.path() + "/connectionAddressBook.ini").contains("value=last\n"));
}

TEST_F(Settings, GroupsOpenedWhileChangesWaitLeaveTheFileToTheWriter)
{
    // A layout tree opens a child group per recorder and stores each while
    // the earlier ones still wait to be written.
    m_manager->setWriteDelay(60000);
    // The write delay of a minute keeps the writer idle until flush, so what is read before that
    // comes from memory.
    m_manager->onConnected("server1");
    const QString path = m_root.path() + "/server1/Layouts.ini";
    Observer *top = open("Layouts");
    ASSERT_TRUE(top->settings->lock());
    top->settings->setValue("value", "top");
    ASSERT_TRUE(top->settings->commit());
    std::vector<std::unique_ptr<GlobalSettingsInterface>> children;
    for (int i = 0; i < 100; ++i) {
        children.emplace_back(top->settings->group(QStringLiteral("r%1").arg(i)));
        children.back()->validate();
        ASSERT_TRUE(children.back()->lock());
        children.back()->setValue("items", i);
        ASSERT_TRUE(children.back()->commit());
        // Ten times, at 0, 10 and so on up to 90, another object opens the parent while commits
        // wait; that must neither write the file nor lose a change.
        if (i % 10 == 0)
            open("Layouts");
    }
    EXPECT_FALSE(QFile::exists(path)); // nothing written on this thread

    std::unique_ptr<GlobalSettingsInterface> again(top->settings->group("r42"));
    EXPECT_EQ(again->value("items").toInt(), 42);
    EXPECT_EQ(again->allKeys(), QStringList({"items"}));
    EXPECT_EQ(open("Layouts")->loaded, "top");

    m_manager->flush();
    // One write carries all 101 commits, the one of the parent and those of the 100 children.
    EXPECT_EQ(m_manager->writer().written(), 1);
    const QByteArray disk = diskText(path);
    EXPECT_TRUE(disk.contains("[Layouts]\nvalue=top\n")) << disk.constData();
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(disk.contains(QStringLiteral("[Layouts.r%1]\nitems=%1\n").arg(i).toUtf8()))
            << i;
}

TEST_F(Settings, AFileChangedByAnotherProgramIsReadAgainUnlessChangesWait)
{
    m_manager->setWriteDelay(60000);
    m_manager->onConnected("server1");
    const QString path = m_root.path() + "/server1/Views.ini";
    // The file is closed when the lambda ends, so the text is on disk before the next line of the
    // test.
    const auto writeByHand = [&](const QByteArray &text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    Observer *first = open("Views");
    ASSERT_TRUE(first->settings->lock());
    first->settings->setValue("value", "mine");
    ASSERT_TRUE(first->settings->commit());
    m_manager->flush();

    writeByHand("[Views]\nvalue=theirs\n");
    EXPECT_EQ(open("Views")->loaded, "theirs");

    // A change waiting for the writer is kept, and merged with theirs.
    ASSERT_TRUE(first->settings->lock());
    first->settings->setValue("value", "waiting");
    ASSERT_TRUE(first->settings->commit());
    // Now the file changes while a value is committed but not written. The merge goes key by key:
    // our "waiting" replaces "other", and extra, which we never set, survives.
    writeByHand("[Views]\nvalue=other\nextra=1\n");
    EXPECT_EQ(open("Views")->loaded, "waiting");
    m_manager->flush();
    const QByteArray disk = diskText(path);
    EXPECT_TRUE(disk.contains("value=waiting\n")) << disk.constData();
    EXPECT_TRUE(disk.contains("extra=1\n")) << disk.constData();
}

TEST_F(Settings, AFileNotOnDiskIsLookedForByEachNewObjectAndMadeByTheFirstWrite)
{
    m_manager->onConnected("server1");
    const QString path = m_root.path() + "/server1/Views.ini";
    Observer *first = open("Views");
    std::unique_ptr<GlobalSettingsInterface> child(first->settings->group("c"));
    EXPECT_EQ(first->loaded, "");
    EXPECT_EQ(child->value("items", 7).toInt(), 7);
    EXPECT_EQ(child->allKeys(), QStringList());
    m_manager->flush();
    EXPECT_FALSE(QFile::exists(path)); // opening and reading write nothing

    {
        ASSERT_TRUE(QDir().mkpath(m_root.path() + "/server1"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Views]\nvalue=theirs\n[Views.c]\nitems=3\n");
    }
    EXPECT_EQ(open("Views")->loaded, "theirs");
    // The group was looked up in vain before; the new object finds items because the file is
    // looked at again.
    std::unique_ptr<GlobalSettingsInterface> again(first->settings->group("c"));
    EXPECT_EQ(again->value("items").toInt(), 3);

    // A child of a file not on disk is the first to write it.
    Observer *other = open("Other");
    std::unique_ptr<GlobalSettingsInterface> otherChild(other->settings->group("c"));
    otherChild->validate();
    ASSERT_TRUE(otherChild->lock());
    otherChild->setValue("items", 5);
    ASSERT_TRUE(otherChild->commit());
    EXPECT_EQ(open("Other")->loaded, "");
    m_manager->flush();
    const QByteArray disk = diskText(m_root.path() + "/server1/Other.ini");
    EXPECT_TRUE(disk.contains("[Other.c]\nitems=5\n")) << disk.constData();
}

TEST_F(Settings, AFileThatCannotBeWrittenIsLogged)
{
    const QString path = "/proc/tolmarc-none/x.ini";
    // Holds an unwritten change for the path, so there is something to write. No folder can be
    // made below /proc, so the write fails for any user.
    QSettings changed(path, QSettings::IniFormat);
    changed.setValue("k", 1);
    MessageCapture capture;
    {
        QSettingsWriter writer(0);
        writer.schedule(path);
        writer.flush();
    }
    EXPECT_TRUE(capture.warnings.contains(" settings: cannot write " + path));
}

TEST_F(Settings, InvalidNamesGiveTheInvalidGroup)
{
    m_manager->onConnected("server1");
    // A dot joins the names of parent and child, and a name is also used for the file, so neither
    // a dot nor a slash can be part of it. The others are a space, a digit in front, no text and a
    // letter outside ASCII.
    const QString invalid[] = {"a.b", "a b", "1abc", "", "a/b", "ä"};
    for (const QString &name : invalid) {
        EXPECT_FALSE(isValidSettingsName(name)) << qPrintable(name);
        // The manager still gives an object that can be called: it refuses locks, answers with the
        // caller's default and passes its state on to its children.
        std::unique_ptr<GlobalSettingsInterface> settings(m_manager->globalSettings(name));
        EXPECT_TRUE(settings->isDeleted()) << qPrintable(name);
        EXPECT_FALSE(settings->lock());
        EXPECT_FALSE(settings->setModified());
        EXPECT_EQ(settings->value("k", 5).toInt(), 5);
        std::unique_ptr<GlobalSettingsInterface> child(settings->group("child"));
        EXPECT_TRUE(child->isDeleted());
    }
    for (const char *name : {"{abc}", "a_b-1", "Z"})
        EXPECT_TRUE(isValidSettingsName(name)) << name;

    std::unique_ptr<GlobalSettingsInterface> valid(m_manager->globalSettings("Views"));
    std::unique_ptr<GlobalSettingsInterface> badChild(valid->group("x.y"));
    EXPECT_FALSE(badChild->lock());
}

TEST_F(Settings, DisconnectedObjectsAreDeletedAndReconnectReusesTheGroups)
{
    {
        MessageCapture capture;
        // Views is a valid name; the object is deleted only because no server is connected, and
        // its write is dropped with a warning.
        std::unique_ptr<GlobalSettingsInterface> early(m_manager->globalSettings("Views"));
        EXPECT_TRUE(early->isDeleted());
        early->setValue("k", 1);
        EXPECT_TRUE(
            capture.warnings.contains(" settings: Trying to write to deleted group Views "));
    }
    m_manager->onConnected("bad id"); // fails the name test: stays disconnected
    EXPECT_TRUE(m_manager->serverId().isEmpty());

    m_manager->onConnected("server1");
    Observer *before = open("Views");
    std::unique_ptr<GlobalSettingsInterface> child(before->settings->group("child"));
    // Can be compared after the reconnect because before stays open and so keeps the group alive.
    QSettingsGroup *group = static_cast<QSettingsGlobal *>(before->settings.get())->group();
    before->value = "pending";
    before->settings->setModified();

    m_manager->onDisconnected(); // saves the pending edit first
    EXPECT_EQ(before->saves, 1);
    EXPECT_EQ(fileValue("server1/Views.ini", "Views/value").toString(), "pending");
    EXPECT_TRUE(before->settings->isDeleted());
    EXPECT_TRUE(child->isDeleted());
    EXPECT_FALSE(before->settings->setModified());

    m_manager->onConnected("server1");
    Observer *after = open("Views");
    EXPECT_FALSE(after->settings->isDeleted());
    EXPECT_EQ(static_cast<QSettingsGlobal *>(after->settings.get())->group(), group);
    EXPECT_EQ(after->loaded, "pending");
    // Being deleted belongs to the object and not to the group: before stays deleted although its
    // group is in use again.
    EXPECT_TRUE(before->settings->isDeleted());
    EXPECT_FALSE(QFile::exists(m_root.path() + "//Views.ini"));
}

TEST_F(Settings, GroupsOfAServerLeftGoOnceNoObjectUsesThemAndTheirValuesComeBack)
{
    // The QPointer turns null when the group is deleted, which a plain pointer would not show.
    const auto groupOf = [](GlobalSettingsInterface *settings) {
        return QPointer<QSettingsGroup>(static_cast<QSettingsGlobal *>(settings)->group());
    };
    m_manager->onConnected("server1");
    Observer *kept = open("Kept");
    kept->value = "kept";
    kept->settings->setModified();
    std::unique_ptr<GlobalSettingsInterface> closed(m_manager->globalSettings("Closed"));
    std::unique_ptr<GlobalSettingsInterface> closedChild(closed->group("child"));
    const QPointer<QSettingsGroup> keptGroup = groupOf(kept->settings.get());
    const QPointer<QSettingsGroup> closedGroup = groupOf(closed.get());
    // Child and parent are closed, so Closed has no object left when the server goes; Kept still
    // has its observer.
    closedChild.reset();
    closed.reset();
    std::unique_ptr<GlobalSettingsInterface> book(
        m_manager->globalSettings("connectionAddressBook"));
    const QPointer<QSettingsGroup> bookGroup = groupOf(book.get());
    book.reset();

    m_manager->onDisconnected();
    EXPECT_TRUE(closedGroup.isNull());
    EXPECT_FALSE(keptGroup.isNull()); // its object is still open
    m_manager->onConnected("server2");
    EXPECT_FALSE(keptGroup.isNull());
    // The last object of Kept goes here; its group must be gone once the next server is connected.
    m_observers.clear();
    m_manager->onDisconnected();
    m_manager->onConnected("server3");
    EXPECT_TRUE(keptGroup.isNull());
    EXPECT_FALSE(bookGroup.isNull()); // of no server

    m_manager->onDisconnected();
    m_manager->onConnected("server1");
    EXPECT_EQ(open("Kept")->loaded, "kept");
}

TEST_F(Settings, AddressBookIsWritableInEveryConnectionState)
{
    const QString name = QSettingsManager::kAddressBook;
    // Opened before any connection. The same group serves with and without a server, so book stays
    // usable throughout.
    Observer *book = open(name);
    EXPECT_FALSE(book->settings->isDeleted());
    book->value = "offline";
    ASSERT_TRUE(book->settings->setModified());
    m_clock.advance(3000);
    EXPECT_EQ(fileValue("connectionAddressBook.ini", name + "/value").toString(), "offline");

    m_manager->onConnected("server1");
    Observer *connected = open(name);
    EXPECT_EQ(static_cast<QSettingsGlobal *>(connected->settings.get())->group(),
        static_cast<QSettingsGlobal *>(book->settings.get())->group());
    m_manager->onDisconnected();
    EXPECT_FALSE(book->settings->isDeleted());
    book->value = "after";
    ASSERT_TRUE(book->settings->setModified());
    m_clock.advance(3000);
    EXPECT_EQ(fileValue("connectionAddressBook.ini", name + "/value").toString(), "after");
    EXPECT_FALSE(QFile::exists(m_root.path() + "/server1/connectionAddressBook.ini"));
}

TEST_F(Settings, RemoveGroupTakesTheChildAndItsDescendantsOnly)
{
    m_manager->onConnected("server1");
    Observer *top = open("Main");
    ASSERT_TRUE(top->settings->lock());
    top->settings->setValue("k", 1);
    top->settings->commit();
    // "children" begins with "child", so a removal that compared only the beginning of names would
    // take Main.children too. The loop makes four groups, each of the two names with a child x.
    for (const QString name : {"child", "children"}) {
        std::unique_ptr<GlobalSettingsInterface> child(top->settings->group(name));
        std::unique_ptr<GlobalSettingsInterface> grand(child->group("x"));
        for (GlobalSettingsInterface *s : {child.get(), grand.get()}) {
            s->validate();
            ASSERT_TRUE(s->lock());
            s->setValue("k", name);
            s->commit();
        }
    }
    // An object on the removed group becomes deleted. This variable hides the fixture's open for
    // the rest of the test.
    std::unique_ptr<GlobalSettingsInterface> open(top->settings->group("child"));
    top->settings->removeGroup("child");
    EXPECT_TRUE(open->isDeleted());
    // The group leaves its parent's list only when no object uses it, which the last check needs.
    open.reset();
    QSettings file(m_root.path() + "/server1/Main.ini", QSettings::IniFormat);
    EXPECT_EQ(file.childGroups(), QStringList({"Main", "Main.children", "Main.children.x"}));
    QSettingsGroup *group = static_cast<QSettingsGlobal *>(top->settings.get())->group();
    EXPECT_FALSE(group->children().groups.contains("Main.child")); // pruned once idle
}

TEST_F(Settings, ManagerGoneBeforeItsObjectsListsThemAndStaysSafe)
{
    m_manager->onConnected("server1");
    std::unique_ptr<GlobalSettingsInterface> open(m_manager->globalSettings("Views"));
    std::unique_ptr<GlobalSettingsInterface> child(open->group("c"));
    // The temporary goes at the end of this statement and leaves a group without objects, which
    // the manager deletes and reports when it ends.
    std::unique_ptr<GlobalSettingsInterface>(m_manager->globalSettings("Idle"));
    {
        MessageCapture capture;
        m_manager.reset();
        EXPECT_TRUE(capture.debug.contains("non-empty groups in server1"));
        EXPECT_TRUE(capture.debug.contains("group Views"));
        EXPECT_TRUE(capture.debug.contains("group Views.c"));
        // One line for each open object, on Views and on Views.c.
        EXPECT_EQ(capture.debug.count("    settings ?"), 2);
        EXPECT_TRUE(capture.debug.contains(" settings: delete group 'Idle'"));
    }
    child.reset();
    open.reset(); // the orphaned group goes with its last object
}

} // namespace
