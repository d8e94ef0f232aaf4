/*
 * Gives scheduler item tests a real application and recorders of what the items do to it. ItemsApp
 * builds the application, registers the messages, catches the log and puts proxies into the object
 * manager under a path. A test attaches a RecordingObserver to such a proxy, lets an item run and
 * reads the commands back as one string; JournalTask does the same for what an item reports to its
 * task. Each take() also empties its record, so the next one shows only what is new.
 */
#include "itemsupport.h"

#include "core/coresettingsmanager.h"
#include "core/ifapplog.h"
#include "core/ifobjectmanager.h"
#include "core/ifsettings.h"
#include "framework/generalmessages.h"
#include "media/channelproxies.h"
#include "media/mediaappmodule.h"
#include "media/objectproxy.h"
#include "media/videochannel.h"
#include "scheduler/schedulerappmodule.h"
#include "scheduler/schedulerbuiltinkinds.h"

// ---------------------------------------------------------------------------

void JournalTask::fireEvent(IfSchedulerEvent *, const QSchedulerValues &values)
{
    entries.append(QStringLiteral("fire"));
    lastValues = values;
}

void JournalTask::update(IfSchedulerEvent *event)
{
    entries.append(event->isActive() ? QStringLiteral("update 1") : QStringLiteral("update 0"));
}

QString JournalTask::take()
{
    // Only the entries are forgotten; lastValues stays until the next firing overwrites it.
    const QString text = entries.join(QLatin1Char('|'));
    entries.clear();
    return text;
}

// ---------------------------------------------------------------------------

RecordingObserver::~RecordingObserver()
{
    detach();
}

void RecordingObserver::takeCommand(IfMsgBase *command)
{
    QString entry = command->typeName();
    if (auto *set = dynamic_cast<QSetOutput *>(command)) {
        entry = set->requestRecord().on ? QStringLiteral("on") : QStringLiteral("off");
        command->setResult(true);
    } else if (auto *recall = dynamic_cast<QPtzPresetRecallMsg *>(command)) {
        entry = QStringLiteral("preset %1").arg(recall->dataRecord().position);
    }
    // The lock covers just the list, which take() may read from another thread; setResult() above
    // runs without it.
    QMutexLocker locker(&m_lock);
    m_entries.append(entry);
}

bool RecordingObserver::attach(IfObjectProxyService *service)
{
    // One service at a time: a null service, a second attach or a refusal by the service returns
    // false and leaves m_service as it was.
    if (!service || m_service || !service->attach(this))
        return false;
    m_service = service;
    return true;
}

bool RecordingObserver::detach()
{
    if (!m_service)
        return false;
    m_service->detach();
    m_service = nullptr;
    return true;
}

QString RecordingObserver::take()
{
    QMutexLocker locker(&m_lock);
    const QString text = m_entries.join(QLatin1Char('|'));
    m_entries.clear();
    return text;
}

// ---------------------------------------------------------------------------

ItemsApp::ItemsApp()
    : m_fixture({qMediaAppModule(), qSchedulerAppModule({&registerSchedulerBuiltinKinds})})
    , m_capture(std::make_unique<QTestLogCapture>())
{
    QApp &app = m_fixture.build();
    registerGeneralMessages(app.ioManager());
    app.settingsManagerObject().setProfile(QStringLiteral("user"));
    app.log()->setFilter(m_capture.get());
}

ItemsApp::~ItemsApp()
{
    // The filter must go first: m_capture is declared after m_fixture and so is destroyed before
    // it, and the log would be left with a dangling pointer.
    m_fixture.app()->log()->setFilter(nullptr);
    m_fixture.reset();
}

QIfHolder<IfSettings> ItemsApp::group(const QString &name)
{
    QIfHolder<IfSettings> settings;
    m_fixture.app()->settingsManager()->globalGroup(
        QStringLiteral("itemstest.") + name, settings.slot());
    return settings;
}

namespace {

template <class Proxy, class Face>
Proxy *store(IfObjectManager *objects, Proxy *proxy, const QString &path)
{
    QIfHolder<Face> holder(proxy);
    objects->addObject(path, static_cast<Face *>(proxy));
    return proxy;
}

} // namespace

QOutput *ItemsApp::addOutput(const QString &path)
{
    return store<QOutput, IfOutput>(m_fixture.app()->objectManager(), new QOutput(path), path);
}

QInput *ItemsApp::addInput(const QString &path)
{
    return store<QInput, IfInput>(m_fixture.app()->objectManager(), new QInput(path), path);
}

QVideoChannel *ItemsApp::addCamera(const QString &path)
{
    return store<QVideoChannel, IfVideoChannel>(
        m_fixture.app()->objectManager(), new QVideoChannel(m_fixture.app(), path), path);
}

QObjectProxy *ItemsApp::addDevice(const QString &path)
{
    return store<QObjectProxy, IfObjectProxy>(
        m_fixture.app()->objectManager(), new QObjectProxy(m_fixture.app(), path), path);
}

QStringList ItemsApp::schedulerLog()
{
    return m_capture->messages(QStringLiteral("Scheduler"), QStringLiteral("Core"));
}

QString channelPath(const char *type, int number, const char *device)
{
    // The two strings fill %1 and %2 in one call, then the number takes the remaining %3:
    // ("output", 3) with the default device gives "output..live..0..dev1..3".
    return QStringLiteral("%1..live..0..%2..%3")
        .arg(QLatin1String(type), QLatin1String(device))
        .arg(number);
}
