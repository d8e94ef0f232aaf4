/*
 * Supplies the events, actions and application that the scheduler tests run with. The kinds come
 * from registerTestKinds, which TestApp hands to the scheduler module. An event reports its state
 * and firings to its task, and the task's calls to its actions end up as lines in the one
 * TestJournal, which tests empty to check what happened and in which order. Item destructors note
 * their thread there as well, so that can be looked up after the item is gone. The journal is
 * shared by the whole process and locked, so items and tests may use it from different threads.
 */
#include "testitems.h"

#include "core/cmdbase.h"
#include "media/mediaappmodule.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/schedulerappmodule.h"
#include "scheduler/schedulerfactories.h"

#include <QMutexLocker>

TestJournal &TestJournal::instance()
{
    // A local static is initialised once even if two threads arrive here together.
    static TestJournal journal;
    return journal;
}

void TestJournal::add(const QString &line)
{
    QMutexLocker locker(&m_lock);
    m_lines.append(line);
}

// Reads and empties under one lock, so a line added by another thread meanwhile is kept for the
// next call instead of being lost.
QStringList TestJournal::take()
{
    QMutexLocker locker(&m_lock);
    return std::exchange(m_lines, {});
}

// Leaves the journal as it is and returns a copy, which later lines do not change.
QStringList TestJournal::lines()
{
    QMutexLocker locker(&m_lock);
    return m_lines;
}

void TestJournal::deletedOn(const QString &itemId, QThread *thread)
{
    QMutexLocker locker(&m_lock);
    // The latest deletion wins if an id is used again. take() does not clear these entries.
    m_deleted.insert(itemId, thread);
}

// Gives null for an item that has not been deleted. The pointer is for comparing only, as the
// thread may have ended.
QThread *TestJournal::deletionThread(const QString &itemId)
{
    QMutexLocker locker(&m_lock);
    return m_deleted.value(itemId);
}

TestEvent::TestEvent(
    IfApp *, IfSchedulerTask *task, IfSettings *settings, IfTaskScheduler *, const QString &itemId)
    : m_task(task)
    , m_settings(settings)
    , m_id(itemId)
{
    // The factory tests create items without settings, and then there is no stored state to load.
    if (m_settings)
        m_active = m_settings->value(QStringLiteral("active"), false).toBool();
}

TestEvent::~TestEvent()
{
    TestJournal::instance().deletedOn(m_id, QThread::currentThread());
}

bool TestEvent::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfSchedulerEvent>(this, id, out);
}

// The state is set before the task is told, because update passes only the event and no state.
// Needs a task, and unlike the set command it does not save the state.
void TestEvent::setActive(bool active)
{
    m_active = active;
    m_task->update(this);
}

void TestEvent::fire(const QSchedulerValues &values)
{
    m_task->fireEvent(this, values);
}

void TestEvent::handleCommand(IfCmdBase *command)
{
    // The new state is saved as well as applied, so an event loaded again from these settings
    // comes back active. A positive activationTime means active. Reading gives back only 1 or 0:
    // after setting 30 the answer is 1. Other commands get the result false. Both known commands
    // need settings.
    if (auto *set = dynamic_cast<QSchedulerSetOutputEvent *>(command)) {
        m_settings->setValue(QStringLiteral("output"), set->requestRecord().output);
        m_settings->setValue(QStringLiteral("active"), set->requestRecord().activationTime > 0);
        m_active = set->requestRecord().activationTime > 0;
        m_task->update(this);
        command->setResult(true);
    } else if (auto *get = dynamic_cast<QSchedulerGetOutputEvent *>(command)) {
        get->responseRecord().output = m_settings->value(QStringLiteral("output")).toString();
        get->responseRecord().activationTime = m_active ? 1 : 0;
        command->setResult(true);
    } else {
        command->setResult(false);
    }
}

TestAction::TestAction(
    IfApp *, IfSchedulerTask *, IfSettings *settings, IfTaskScheduler *, const QString &itemId)
    : m_settings(settings)
    , m_id(itemId)
{ }

TestAction::~TestAction()
{
    TestJournal::instance().deletedOn(m_id, QThread::currentThread());
}

bool TestAction::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfSchedulerAction>(this, id, out);
}

void TestAction::start()
{
    TestJournal::instance().add(QStringLiteral("start ") + m_id);
}

void TestAction::stop()
{
    TestJournal::instance().add(QStringLiteral("stop ") + m_id);
}

void TestAction::trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running)
{
    // Tests compare this line as a whole, so its wording must match theirs. EventName is empty if
    // the values lack it. All four arguments are put in with one arg() call, so a place marker
    // inside a name is not replaced.
    TestJournal::instance().add(
        QStringLiteral("trigger %1 by %2 running %3 name %4")
            .arg(m_id, event->itemId(), running ? QStringLiteral("1") : QStringLiteral("0"),
                values.value(QStringLiteral("EventName")).toString()));
}

// Commands only store or read the program name and add nothing to the journal, so they do not
// disturb the lines that tests compare.
void TestAction::handleCommand(IfCmdBase *command)
{
    if (auto *set = dynamic_cast<QSchedulerSetStartProgram *>(command)) {
        m_settings->setValue(QStringLiteral("program"), set->requestRecord().programName);
        command->setResult(true);
    } else if (auto *get = dynamic_cast<QSchedulerGetStartProgram *>(command)) {
        get->responseRecord().programName = m_settings->value(QStringLiteral("program")).toString();
        command->setResult(true);
    } else {
        command->setResult(false);
    }
}

// Event and condition share one class and the same commands and differ only in id, text and mask
// (1 or 2). The categories "inputs" and "system" must exist before this runs, since registering
// under an unknown one is refused.
void registerTestKinds(IfApp *app, IfSchedulerItemFactory *factory)
{
    using EventFactory
        = QSchedulerEventFactory1<TestEvent, QSchedulerSetOutputEvent, QSchedulerGetOutputEvent>;
    using ActionFactory = QSchedulerActionFactory1<IfApp, TestAction, QSchedulerSetStartProgram,
        QSchedulerGetStartProgram>;
    factory->registerEventFactory(QStringLiteral("inputs"), QStringLiteral("TestEvent"),
        new EventFactory(app, "Test event", "input", "TestEventConfig", 1));
    factory->registerEventFactory(QStringLiteral("inputs"), QStringLiteral("TestCondition"),
        new EventFactory(app, "Test condition", "input", "TestEventConfig", 2));
    factory->registerActionFactory(QStringLiteral("system"), QStringLiteral("TestAction"),
        new ActionFactory(app, "Test action", "run", "TestActionConfig"));
}

// The application is built on construction, so app() can be used at once. A profile is not chosen
// here; tests that need one call useProfile.
TestApp::TestApp()
    : m_fixture({qMediaAppModule(), qSchedulerAppModule({&registerTestKinds})})
{
    m_fixture.build();
}

TestApp::~TestApp() = default;

void TestApp::useProfile(const QString &name)
{
    m_fixture.app()->settingsManagerObject().setProfile(name);
}
