/*
 * Fills a combo box with the device manager's devices, shows the chosen device's objects in a
 * tree, and keeps both current when the manager reports changes. The selector fills the list once,
 * then subscribes; each notification is sorted into a changed list, changed objects of the chosen
 * device, or nothing of interest. Object changes are shown at once, while list changes go through
 * a refill timer. Refill timers share one clock and one next start time, so a slow refill in one
 * list also delays the others.
 */
#include "client/widgets/deviceselection.h"

#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/devicetreewidget.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <utility>

namespace QDeviceSelection {

namespace {
// The device manager's flags for a changed list and for changed objects of
// one device.
constexpr int kDeviceListBits = 0x01 | 0x04 | 0x10;
constexpr int kDeviceObjectsBit = 0x20;
} // namespace

// List bits win over the object bit: flags 0x24 give List without looking at the object. With 0x20
// alone the object must be a device whose id equals the chosen one, so an empty choice is never
// stale.
Stale staleAfter(IfUnknownObject *object, int flags, const QString &chosen)
{
    if (flags & kDeviceListBits)
        return Stale::List;
    if (!(flags & kDeviceObjectsBit))
        return Stale::Nothing;
    const auto device = QIfHolder<IfDeviceInfo>::adopt(qIfCast<IfDeviceInfo>(object));
    return device && !chosen.isEmpty() && device->id() == chosen ? Stale::ChosenDevice
                                                                 : Stale::Nothing;
}

} // namespace QDeviceSelection

QDeviceSelector::QDeviceSelector(const QConsoleServices &services, QXmlComboBox *devices,
    QDeviceTreeWidget *objects, int archiveNumber)
    : m_services(services)
    , m_devices(devices)
    , m_objects(objects)
    , m_archiveNumber(archiveNumber)
    , m_callbacks(&services.taskScheduler())
{
    refreshList();
    if (IfDeviceManager *manager = services.app().deviceManager())
        m_callbacks.connect(manager->notifier(), this, &QDeviceSelector::onDevicesChanged);
}

QDeviceSelector::~QDeviceSelector()
{
    m_callbacks.clear();
}

// Rebuilds the whole list while keeping the choice, which is read before the content is replaced.
// With no choice, the current device of the services is tried first.
void QDeviceSelector::refreshList()
{
    QXmlComboBox *devices = m_devices;
    QString selected = devices->selectedObject();
    if (selected.isEmpty())
        selected = m_services.current().device();
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    QDomNode node = root;
    if (IfDeviceManager *manager = m_services.app().deviceManager())
        manager->buildDeviceItems(QString(), node);
    // The console's own device has pages, no objects to pick.
    for (QDomElement item = root.firstChildElement(); !item.isNull();) {
        // Taken before the removal, since a removed node no longer has a sibling to continue from.
        const QDomElement next = item.nextSiblingElement();
        if (item.attribute(QStringLiteral("object"))
            == QLatin1String(QDeviceSelection::kClientDevice))
            root.removeChild(item);
        item = next;
    }
    devices->setContent(root, true);
    devices->setSelectedObject(selected);
    // With nothing chosen yet the first server is, so that its objects show.
    int items = 0;
    for (QTreeWidgetItemIterator it(devices->tree()); *it; ++it)
        ++items;
    // Entries without an object are skipped, and the loop goes on until a selection has taken hold
    // or the items run out.
    for (int n = 0; devices->selectedObject().isEmpty() && n < items; ++n) {
        const QString object = devices->objectAt(n);
        if (!object.isEmpty())
            devices->setSelectedObject(object);
    }
}

// An empty id or a missing manager leaves the holder empty, so the tree is given a null device.
void QDeviceSelector::showDevice(const QString &device)
{
    IfDeviceManager *manager = m_services.app().deviceManager();
    QIfHolder<IfDeviceInfo> info;
    if (!device.isEmpty() && manager)
        manager->device(device, info.slot());
    m_objects->setDevice(info.get(), m_archiveNumber);
}

void QDeviceSelector::onDevicesChanged(IfUnknownObject *object, int flags)
{
    const QString chosen = m_devices->selectedObject();
    switch (QDeviceSelection::staleAfter(object, flags, chosen)) {
    case QDeviceSelection::Stale::List:
        m_listRefill.request();
        break;
    case QDeviceSelection::Stale::ChosenDevice:
        showDevice(chosen);
        break;
    case QDeviceSelection::Stale::Nothing:
        break;
    }
}

namespace {

// The pace that every device list of the console keeps (GUI thread only).
struct RefillPace
{
    QElapsedTimer clock;
    // When the next refill of any list may start; -1 before the first.
    qint64 nextStartMs = -1;

    RefillPace() { clock.start(); }
};

RefillPace &pace()
{
    static RefillPace shared;
    return shared;
}

} // namespace

QDeviceListRefill::QDeviceListRefill(std::function<void()> refill)
    : m_refill(std::move(refill))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { due(); });
}

// Milliseconds until this list may refill. The shared pace can be cut short by a quiet spell of
// kQuietMs since the last request, but the list's own pace cannot. Before the first refill of any
// list the wait is 0.
qint64 QDeviceListRefill::wait() const
{
    const RefillPace &shared = pace();
    if (shared.nextStartMs < 0)
        return 0;
    const qint64 now = shared.clock.elapsed();
    // Never sooner than this list's own pace.
    const qint64 start
        = std::max(m_ownNextStartMs, std::min(shared.nextStartMs, m_lastRequestMs + kQuietMs));
    return std::max<qint64>(0, start - now);
}

void QDeviceListRefill::request()
{
    // Recorded even while the timer runs, so that due() measures the quiet spell from the newest
    // request.
    m_lastRequestMs = pace().clock.elapsed();
    // A pending refill looks again when its timer fires.
    if (!m_timer.isActive())
        m_timer.start(int(wait()));
}

void QDeviceListRefill::due()
{
    const qint64 rest = wait();
    if (rest > 0)
        m_timer.start(int(rest));
    else
        run();
}

// Runs a pending refill now, regardless of the pace; without one it does nothing.
void QDeviceListRefill::flush()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    run();
}

void QDeviceListRefill::run()
{
    RefillPace &shared = pace();
    const qint64 start = shared.clock.elapsed();
    if (m_refill)
        m_refill();
    const qint64 end = shared.clock.elapsed();
    // The pause is four times the refill's duration, kept within 50 to 2000 ms: 5 ms gives 50, 100
    // ms gives 400, 1000 ms gives 2000. It counts from the end of the refill.
    shared.nextStartMs = end + qBound<qint64>(50, 4 * (end - start), 2000);
    m_ownNextStartMs = shared.nextStartMs;
}
