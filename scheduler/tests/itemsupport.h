#pragma once

// Test support for the built-in scheduler items (their task scheduler is the
// shared VirtualScheduler):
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
#include "tests/support/logcapture.h"
#include "tests/support/virtualscheduler.h"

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
    std::unique_ptr<QTestLogCapture> m_capture;
};

// "output..live..0..dev1..N" and the like.
QString channelPath(const char *type, int number, const char *device = "dev1");
