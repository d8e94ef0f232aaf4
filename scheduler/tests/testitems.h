#pragma once

// Small scheduler items for the engine's tests, and a fixture with a real
// application object (media and scheduler modules) whose item factory
// knows them:
//   "TestEvent"/"TestCondition" (category "inputs"): TestEvent, active when
//       its settings say so; SchedulerSetOutputEvent sets "output" and the
//       active mark (activationTime > 0), SchedulerGetOutputEvent reads them;
//   "TestAction" (category "system"): TestAction, records start, stop and
//       trigger; SchedulerSet/GetStartProgram keep "program".
// Every item writes what happens to it into the journal.

#include "core/app.h"
#include "core/ifsettings.h"
#include "scheduler/ifscheduleritem.h"
#include "tests/support/appfixture.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <memory>

class TestJournal
{
public:
    static TestJournal &instance();
    void add(const QString &line);
    QStringList take();
    QStringList lines();
    // The thread each item was deleted on, by item id.
    void deletedOn(const QString &itemId, QThread *thread);
    QThread *deletionThread(const QString &itemId);

private:
    QMutex m_lock;
    QStringList m_lines;
    QHash<QString, QThread *> m_deleted;
};

class TestEvent final : public IfSchedulerEvent
{
public:
    TestEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings, IfTaskScheduler *scheduler,
        const QString &itemId);
    ~TestEvent() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override { return QStringLiteral("Test ") + m_id; }
    bool isActive() override { return m_active; }
    QSchedulerDescriptions parameters() override { return m_parameters; }
    void handleCommand(IfCmdBase *command) override;

    // Test control, on the thread that uses the task.
    void setActive(bool active);
    void fire(const QSchedulerValues &values = {});
    void setParameters(const QSchedulerDescriptions &parameters) { m_parameters = parameters; }
    IfSchedulerTask *task() const { return m_task; }

private:
    IfSchedulerTask *m_task;
    QIfHolder<IfSettings> m_settings;
    QString m_id;
    bool m_active = false;
    QSchedulerDescriptions m_parameters;
};

class TestAction final : public IfSchedulerAction
{
public:
    TestAction(IfApp *owner, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~TestAction() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override { return QStringLiteral("Act ") + m_id; }
    void start() override;
    void stop() override;
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    void handleCommand(IfCmdBase *command) override;

private:
    QIfHolder<IfSettings> m_settings;
    QString m_id;
};

// Registers the test kinds (a QSchedulerKindRegistrar).
void registerTestKinds(IfApp *app, IfSchedulerItemFactory *factory);

// A real application object in temporary folders, with the test kinds.
class TestApp
{
public:
    TestApp();
    ~TestApp();
    QApp &app() { return *m_fixture.app(); }
    QString settingsRoot() const { return m_fixture.settingsPath(); }
    // Makes the settings usable from the test thread without a log-in.
    void useProfile(const QString &name);

private:
    tolmarc::test::AppFixture m_fixture;
};
