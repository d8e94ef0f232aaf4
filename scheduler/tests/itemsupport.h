#pragma once

// Test support for the built-in scheduler items:
//   VirtualScheduler: a task scheduler on a virtual clock; tasks run only in
//       advance(), in the order they fall due, so delays of seconds take no time.
//   JournalTask: an IfSchedulerTask that writes every update and firing down.
//   RecordingObserver: serves one proxy and writes down the SetOutput
//       commands and preset recalls it gets.
//   ItemsApp: a real application object with the built-in kinds, the general
//       messages, settings usable on the test thread, and helpers that put
//       output, input, camera and device proxies into its object manager.

#include "core/app.h"
#include "core/ifobjectproxy.h"
#include "core/iftask.h"
#include "scheduler/ifscheduleritem.h"
#include "tests/support/appfixture.h"

#include <QMap>
#include <QMutex>
#include <QPair>
#include <QStringList>

#include <memory>

class QOutput;
class QInput;
class QVideoChannel;
class QObjectProxy;
struct IfSettings;

class VirtualScheduler final : public IfTaskScheduler
{
public:
    ~VirtualScheduler() override;

    bool queryInterface(const QIfId &id, void **out) override;
    bool isConcurrent() override { return false; }
    bool execute(IfTask *task) override { return post(task); }
    bool post(IfTask *task) override { return postDelayed(0, task); }
    bool postDelayed(int msec, IfTask *task) override;

    // Runs, in due order, every task due up to now + ms, also those that the
    // running tasks post; the clock then stands at now + ms.
    void advance(qint64 ms);
    qint64 now() const { return m_now; }
    int waiting() const { return m_tasks.size(); }

private:
    qint64 m_now = 0;
    quint64 m_sequence = 0;
    QMap<QPair<qint64, quint64>, IfTask *> m_tasks;
};

class JournalTask final : public IfSchedulerTask
{
public:
    QString taskId() override { return QStringLiteral("journal"); }
    QString name() override { return QStringLiteral("journal"); }
    QSchedulerParameters parameters() override { return {}; }
    // "fire", with the values kept in lastValues.
    void fireEvent(IfSchedulerEvent *event, const QSchedulerValues &values) override;
    // "update 1" or "update 0": the item's mark when it reports.
    void update(IfSchedulerEvent *event) override;

    // The entries so far joined by "|", and forgets them.
    QString take();

    QStringList entries;
    QSchedulerValues lastValues;
};

class RecordingObserver final : public IfObjectProxyObserver
{
public:
    ~RecordingObserver() override;
    // "on", "off" for SetOutput (completed with success), "preset N" for a
    // recall, else the type name.
    void takeCommand(IfMsgBase *command) override;
    bool attach(IfObjectProxyService *service) override;
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override;

    QString take();

private:
    QMutex m_lock;
    QStringList m_entries;
    IfObjectProxyService *m_service = nullptr;
};

class ItemsApp
{
public:
    ItemsApp();
    ~ItemsApp();
    QApp &app() { return *m_fixture.app(); }
    QString folder() const { return m_fixture.applicationPath(); }

    // A settings group of the "itemstest" file, usable on the test thread.
    QIfHolder<IfSettings> group(const QString &name);

    // Proxies put into the object manager under their path (owned by it).
    QOutput *addOutput(const QString &path);
    QInput *addInput(const QString &path);
    QVideoChannel *addCamera(const QString &path);
    QObjectProxy *addDevice(const QString &path);

    // Log lines with the source "Scheduler" and the category "Core".
    QStringList schedulerLog();

private:
    tolmarc::test::AppFixture m_fixture;
    class LogFilter;
    std::unique_ptr<LogFilter> m_filter;
};

// "output..live..0..dev1..N" and the like.
QString channelPath(const char *type, int number, const char *device = "dev1");
