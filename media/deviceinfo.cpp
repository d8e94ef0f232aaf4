/*
 * Keeps the description of one device: its channel groups with live and archive masks, its objects
 * and its rights, and turns them into path strings and XML items. Setters store under the mutex
 * and gather change flags; the first change posts a delayed task, whose flush hands the gathered
 * flags to the subscribers and then to the manager. A change of the active state skips that delay,
 * and deactivation discards what was pending. Item builders and path lists combine getters that
 * lock for themselves, so they must be entered without the mutex.
 */
#include "media/deviceinfo.h"

#include "core/iftask.h"
#include "media/devicemanager.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

// The pending flush of one description. It refers to the description without
// holding a reference: cancel() (called under the description's mutex or from
// its destructor) and run() meet under the task's own lock, and run() goes on
// only when it can still take a reference, so a flush never touches a
// description that is being destroyed and never delays its destruction.
class QDeviceInfoFlushTask final : public IfTaskCancellable
{
    Q_IF_COUNTED
public:
    explicit QDeviceInfoFlushTask(QDeviceInfo *target)
        : m_target(target)
    { }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTask, IfTaskCancellable>(this, id, out);
    }

    void run() override
    {
        QMutexLocker locker(&m_lock);
        QDeviceInfo *target = m_target;
        if (!target || !target->tryAddRef())
            return;
        // Unlocked before flush(), which takes the description's mutex. cancel() can be called
        // with that mutex held and then takes this lock, so holding both here in the opposite
        // order could deadlock. The reference just taken keeps the target alive from here on.
        locker.unlock();
        target->flush(this);
        // This may drop the last reference; the description is then destroyed on the thread that
        // ran the task.
        target->release();
    }

    void cancel() override
    {
        QMutexLocker locker(&m_lock);
        // A run() that starts later finds null and returns. One that is already past its lock is
        // turned away by the task comparison in flush().
        m_target = nullptr;
    }

private:
    QMutex m_lock;
    QDeviceInfo *m_target;
};

namespace {

// A selector is a set of bits: 1 picks the live mask, 2 an archive mask, 3 both.
bool isLive(int selector)
{
    return selector & 1;
}
bool isArchive(int selector)
{
    return selector & 2;
}

// The value 1 means the second archive; any other, -1 and 0 included, falls to the first. maskOf()
// follows the same rule, so reads and writes meet the same mask.
QBitArray &archiveMaskOf(QDeviceChannelGroup &group, int archive)
{
    return archive == 1 ? group.secondArchiveMask : group.archiveMask;
}

// The result is as long as the longer mask, and bits added by the resize start cleared. For
// example, 10 united with 0110 gives 1110.
QBitArray unite(const QBitArray &a, const QBitArray &b)
{
    QBitArray result = a;
    if (result.size() < b.size())
        result.resize(b.size());
    for (int i = 0; i < b.size(); ++i) {
        if (b.testBit(i))
            result.setBit(i);
    }
    return result;
}

// Selector 0 gives an empty mask. The masks may differ in length, so callers must check a channel
// number against the size of the result.
QBitArray maskOf(const QDeviceChannelGroup &group, int selector, int archive)
{
    QBitArray result;
    if (isLive(selector))
        result = group.liveMask;
    if (isArchive(selector))
        result = unite(result, archive == 1 ? group.secondArchiveMask : group.archiveMask);
    return result;
}

bool isChannelNumber(int number)
{
    return number >= 0 && number < QDeviceInfo::kMaxChannels;
}

// QDomDocument is a shared handle, so elements created through the result belong to the same tree
// as the node.
QDomDocument documentOf(const QDomNode &node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

QDomElement itemElement(
    QDomDocument &document, const QString &object, const QString &text, const QString &icon)
{
    QDomElement item = document.createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("object"), object);
    item.setAttribute(QStringLiteral("text"), text);
    item.setAttribute(QStringLiteral("icon"), icon);
    return item;
}

} // namespace

QDeviceInfo::QDeviceInfo(
    QDeviceManager *manager, IfTaskScheduler *scheduler, const QString &id, int flushDelayMs)
    : m_manager(manager)
    , m_scheduler(scheduler)
    , m_flushDelayMs(flushDelayMs)
    , m_id(id)
    , m_icon(QStringLiteral("item"))
{
    // Setting the initial titles counts as a change, so a new description is
    // announced once after the flush delay.
    setGroupTitle(QStringLiteral("video"), tr("Video"));
    // Each title also creates its group, so groupKeys() lists six keys from the start. Given a
    // scheduler, the first call posts the flush and the other five only add their flag to it.
    setGroupTitle(QStringLiteral("audio"), tr("Audio"));
    setGroupTitle(QStringLiteral("input"), tr("Inputs"));
    setGroupTitle(QStringLiteral("output"), tr("Outputs"));
    setGroupTitle(QStringLiteral("serial"), tr("Serial ports"));
    setGroupTitle(QStringLiteral("pos"), tr("POS"));
}

QDeviceInfo::~QDeviceInfo()
{
    QMutexLocker locker(&m_mutex);
    cancelFlushLocked();
}

bool QDeviceInfo::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfUnknownObject, IfDeviceInfo>(this, id, out);
}

bool QDeviceInfo::addRef()
{
    return m_refCount.fetch_add(1, std::memory_order_seq_cst) + 1 != 0;
}

bool QDeviceInfo::release()
{
    // The value returned by the subtraction decides, not a second load, so just one caller sees
    // the count reach 0. After the delete no member may be touched.
    if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) - 1 == 0) {
        delete this;
        return false;
    }
    return true;
}

qint32 QDeviceInfo::refCount()
{
    return m_refCount.load(std::memory_order_relaxed);
}

bool QDeviceInfo::tryAddRef()
{
    qint32 count = m_refCount.load(std::memory_order_seq_cst);
    while (count > 0) {
        // A failed exchange reloads count, so the loop tests the fresh value and gives up once it
        // has dropped to 0.
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_seq_cst))
            return true;
    }
    return false;
}

// Creates a missing group. A setter therefore adds an unknown key even when the value equals the
// default and nothing is announced. Use the reference only while the mutex is held.
QDeviceChannelGroup &QDeviceInfo::groupLocked(const QString &key)
{
    auto it = m_groups.find(key);
    if (it == m_groups.end())
        it = m_groups.insert(key, QDeviceChannelGroup());
    return it.value();
}

// Null means the number is outside 0 to 4095. Otherwise the group and its entries are created as
// needed: number 7 in an empty group makes 8 entries. No mask bit is set by this, and the pointer
// holds only until the entries are next resized.
QDeviceChannelEntry *QDeviceInfo::channelLocked(const QString &key, int number)
{
    if (!isChannelNumber(number))
        return nullptr;
    QDeviceChannelGroup &group = groupLocked(key);
    if (group.channels.size() <= number)
        group.channels.resize(number + 1);
    return &group.channels[number];
}

// The delay runs from the first change and is not extended by later ones. With 1000 ms, a
// description change at 0 and a channel change at 300 give one flush at about 1000 with 0x10 |
// 0x20 = 0x30. Without a scheduler the flags just accumulate.
void QDeviceInfo::markChangedLocked(quint32 flags)
{
    m_changeFlags |= flags;
    if (!m_armed || !m_scheduler)
        return;
    cancelFlushLocked();
    m_flushTask = new QDeviceInfoFlushTask(this);
    // This is the reference that m_flushTask holds; flush() or cancelFlushLocked() gives it back.
    m_flushTask->addRef();
    m_scheduler->postDelayed(m_flushDelayMs, m_flushTask);
    m_armed = false;
}

// Leaves m_armed and the collected flags alone. A caller that goes on using the description must
// arm it again, as setActive() does, or no later change would post a task.
void QDeviceInfo::cancelFlushLocked()
{
    if (!m_flushTask)
        return;
    m_flushTask->cancel();
    m_flushTask->release();
    m_flushTask = nullptr;
}

void QDeviceInfo::flush(QDeviceInfoFlushTask *task)
{
    quint32 flags = 0;
    {
        QMutexLocker locker(&m_mutex);
        // A task that was cancelled after it had started finds another (or no)
        // task pending and leaves the collected changes to that one.
        if (m_flushTask != task)
            return;
        m_flushTask->release();
        m_flushTask = nullptr;
        // Taking the flags and arming again happen in one locked section, so a change that comes
        // right after posts a new task, and no flag is lost or sent twice.
        flags = std::exchange(m_changeFlags, 0);
        m_armed = true;
    }
    // The mutex is free here because a subscriber may call back into the description, and the
    // mutex is not recursive.
    m_notify.notify(this, int(flags));
    if (m_manager)
        m_manager->relayChange(this, int(flags));
}

QString QDeviceInfo::itemIcon()
{
    return icon() + QLatin1Char('.') + m_id;
}

// Announced at once and apart from the change flags. Setting the state it already has does
// nothing.
void QDeviceInfo::setActive(bool active)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_active.load(std::memory_order_relaxed) == active)
            return;
        m_active.store(active, std::memory_order_release);
        // Deactivation empties the name, groups and objects, including the groups made by the
        // constructor, while the icon and the rights stay. A flush that is already running finds
        // no pending task and returns, so the discarded changes are never announced.
        if (!active) {
            m_name.clear();
            m_groups.clear();
            m_objects.clear();
            cancelFlushLocked();
            m_armed = true;
            m_changeFlags = 0;
        }
    }
    if (m_manager)
        m_manager->relayChange(this, kActiveChanged);
    m_notify.notify(this, kActiveChanged);
}

void QDeviceInfo::setName(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    if (m_name == name)
        return;
    m_name = name;
    markChangedLocked(kDescriptionChanged);
}

QString QDeviceInfo::name()
{
    QMutexLocker locker(&m_mutex);
    return m_name;
}

void QDeviceInfo::setIcon(const QString &icon)
{
    QMutexLocker locker(&m_mutex);
    if (m_icon == icon)
        return;
    m_icon = icon;
    markChangedLocked(kDescriptionChanged);
}

QString QDeviceInfo::icon()
{
    QMutexLocker locker(&m_mutex);
    return m_icon;
}

void QDeviceInfo::setGroupTitle(const QString &key, const QString &title)
{
    QMutexLocker locker(&m_mutex);
    QDeviceChannelGroup &group = groupLocked(key);
    if (group.title == title)
        return;
    group.title = title;
    markChangedLocked(kDescriptionChanged);
}

void QDeviceInfo::setGroupShortcut(const QString &key, qint8 shortcut)
{
    QMutexLocker locker(&m_mutex);
    QDeviceChannelGroup &group = groupLocked(key);
    if (group.shortcut == shortcut)
        return;
    group.shortcut = shortcut;
    markChangedLocked(kDescriptionChanged);
}

void QDeviceInfo::setGroupConfigOnly(const QString &key, bool configOnly)
{
    QMutexLocker locker(&m_mutex);
    QDeviceChannelGroup &group = groupLocked(key);
    if (group.configOnly == configOnly)
        return;
    group.configOnly = configOnly;
    markChangedLocked(kDescriptionChanged);
}

// Replaces whole masks: selector 3 writes the same bits to the live mask and to the chosen archive
// mask. Masks of different length count as different, so a change in length alone is announced
// too.
void QDeviceInfo::setMask(const QString &key, const QBitArray &bits, int selector, int archive)
{
    QBitArray capped = bits;
    if (capped.size() > kMaxChannels)
        capped.resize(kMaxChannels);
    QMutexLocker locker(&m_mutex);
    QDeviceChannelGroup &group = groupLocked(key);
    bool replaced = false;
    if (isLive(selector) && group.liveMask != capped) {
        group.liveMask = capped;
        replaced = true;
    }
    if (isArchive(selector)) {
        QBitArray &target = archiveMaskOf(group, archive);
        if (target != capped) {
            target = capped;
            replaced = true;
        }
    }
    // Entries grow with the mask but never shrink, so a channel whose bit goes away keeps its
    // name, view and properties until they are overwritten.
    if (group.channels.size() < capped.size())
        group.channels.resize(capped.size());
    if (replaced)
        markChangedLocked(kDescriptionChanged);
}

void QDeviceInfo::setChannel(const QString &key, int number, bool value, int selector, int archive)
{
    // Beyond the channel range the bit would be cut off again by setMask.
    if (!isChannelNumber(number))
        return;
    // mask() and setMask() each take the mutex, so it must not be held here. With selector 3 the
    // union is edited and written to both masks: live channel 0 and archive channel 1, with 2
    // being set, leave 0, 1 and 2 in both.
    QBitArray bits = mask(key, selector, archive);
    if (bits.size() < number + 1)
        bits.resize(number + 1);
    bits.setBit(number, value);
    setMask(key, bits, selector, archive);
}

void QDeviceInfo::setChannelConfigView(const QString &key, int number, const QString &view)
{
    QMutexLocker locker(&m_mutex);
    QDeviceChannelEntry *channel = channelLocked(key, number);
    if (!channel || channel->configView == view)
        return;
    channel->configView = view;
    markChangedLocked(kChannelChanged);
}

void QDeviceInfo::setChannelName(const QString &key, int number, const QString &name)
{
    QMutexLocker locker(&m_mutex);
    QDeviceChannelEntry *channel = channelLocked(key, number);
    if (!channel || channel->name == name)
        return;
    channel->name = name;
    markChangedLocked(kChannelChanged);
}

void QDeviceInfo::setChannelProperties(
    const QString &key, int number, const QSet<QString> &properties)
{
    QMutexLocker locker(&m_mutex);
    QDeviceChannelEntry *channel = channelLocked(key, number);
    if (!channel || channel->properties == properties)
        return;
    channel->properties = properties;
    markChangedLocked(kChannelChanged);
}

void QDeviceInfo::addChannelProperty(const QString &key, int number, const QString &property)
{
    QMutexLocker locker(&m_mutex);
    QDeviceChannelEntry *channel = channelLocked(key, number);
    if (!channel || channel->properties.contains(property))
        return;
    channel->properties.insert(property);
    markChangedLocked(kChannelChanged);
}

void QDeviceInfo::removeChannelProperty(const QString &key, int number, const QString &property)
{
    QMutexLocker locker(&m_mutex);
    // Looked up without groupLocked(), so removing from an unknown group or channel creates
    // nothing.
    auto it = m_groups.find(key);
    if (it == m_groups.end() || number < 0 || number >= it->channels.size())
        return;
    if (!it->channels[number].properties.remove(property))
        return;
    markChangedLocked(kChannelChanged);
}

// The pair of object and view is the key: the same object may appear under several views, and
// adding a pair again replaces its name and icon. This is announced even if nothing differs.
void QDeviceInfo::addObject(
    const QString &view, const QString &object, const QString &name, const QString &icon)
{
    QMutexLocker locker(&m_mutex);
    m_objects.insert(
        object + QLatin1Char('.') + view, QDeviceObjectEntry {object, view, name, icon});
    markChangedLocked(kDescriptionChanged);
}

void QDeviceInfo::removeObject(const QString &view, const QString &object)
{
    QMutexLocker locker(&m_mutex);
    if (m_objects.remove(object + QLatin1Char('.') + view) == 0)
        return;
    markChangedLocked(kDescriptionChanged);
}

// Entries that differ only by view fall together, and the last in key order wins: "gate.a" and
// "gate.b" become one entry "gate." with the name and icon of the second. The table is rebuilt
// because the view is part of the key.
void QDeviceInfo::clearObjectViews()
{
    QMutexLocker locker(&m_mutex);
    QMap<QString, QDeviceObjectEntry> rebuilt;
    for (QDeviceObjectEntry entry : qAsConst(m_objects)) {
        entry.view.clear();
        rebuilt.insert(entry.object + QLatin1Char('.'), entry);
    }
    m_objects = rebuilt;
    markChangedLocked(kDescriptionChanged);
}

QStringList QDeviceInfo::rightTypes()
{
    QMutexLocker locker(&m_mutex);
    return m_rights.keys();
}

// An empty type is ignored. Storing the same text again still counts as a change, as does removing
// a type that is not there.
void QDeviceInfo::setRight(const QString &type, const QString &text)
{
    if (type.isEmpty())
        return;
    QMutexLocker locker(&m_mutex);
    m_rights.insert(type, text);
    markChangedLocked(kDescriptionChanged);
}

void QDeviceInfo::removeRight(const QString &type)
{
    QMutexLocker locker(&m_mutex);
    m_rights.remove(type);
    markChangedLocked(kDescriptionChanged);
}

QString QDeviceInfo::rightText(const QString &type)
{
    QMutexLocker locker(&m_mutex);
    return m_rights.value(type);
}

QStringList QDeviceInfo::groupKeys()
{
    QMutexLocker locker(&m_mutex);
    return m_groups.keys();
}

QString QDeviceInfo::groupTitle(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    return m_groups.value(key).title;
}

QString QDeviceInfo::channelConfigView(const QString &key, int number)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_groups.constFind(key);
    if (it == m_groups.constEnd() || number < 0 || number >= it->channels.size())
        return QString();
    return it->channels.at(number).configView;
}

// An unknown group gives an empty mask and is not created, unlike in the setters.
QBitArray QDeviceInfo::mask(const QString &key, int selector, int archive)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_groups.constFind(key);
    if (it == m_groups.constEnd())
        return QBitArray();
    return maskOf(*it, selector, archive);
}

bool QDeviceInfo::hasChannel(const QString &key, int number, int selector, int archive)
{
    const QBitArray bits = mask(key, selector, archive);
    // The range is checked first because testBit() must not be called past the end of the mask.
    return number >= 0 && number < bits.size() && bits.testBit(number);
}

QString QDeviceInfo::channelName(const QString &key, int number)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_groups.constFind(key);
    if (it == m_groups.constEnd() || number < 0 || number >= it->channels.size())
        return QString();
    return it->channels.at(number).name;
}

QSet<QString> QDeviceInfo::channelProperties(const QString &key, int number)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_groups.constFind(key);
    if (it == m_groups.constEnd() || number < 0 || number >= it->channels.size())
        return QSet<QString>();
    return it->channels.at(number).properties;
}

// An empty list gives true even for an unknown channel, whereas hasChannelProperty() with an empty
// name still needs the channel entry to exist.
bool QDeviceInfo::hasChannelProperties(
    const QString &key, int number, const QStringList &properties)
{
    const QSet<QString> held = channelProperties(key, number);
    for (const QString &property : properties) {
        if (!held.contains(property))
            return false;
    }
    return true;
}

bool QDeviceInfo::hasChannelProperty(const QString &key, int number, const QString &property)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_groups.constFind(key);
    if (it == m_groups.constEnd() || number < 0 || number >= it->channels.size())
        return false;
    // An empty property means no filter, which lets the item builders pass their argument straight
    // through.
    return property.isEmpty() || it->channels.at(number).properties.contains(property);
}

// Only formats text; whether the channel exists is not checked. For key "video", id "cam" and
// number 3, archive 1 gives "video..arch..1..cam..3", and a negative archive gives
// "video..live..0..cam..3".
QString QDeviceInfo::channelPath(const QString &key, int number, int archive)
{
    // Built in place: a site's layouts ask for tens of thousands at once.
    const bool arch = archive >= 0;
    const QLatin1String separator("..");
    QString path;
    // Besides key and id, the four separators take 8 characters, the kind 4, and a four-digit
    // channel with a one-digit archive 5: 17 in all, so 24 spares a second allocation.
    path.reserve(key.size() + m_id.size() + 24);
    path += key;
    path += separator;
    path += arch ? QLatin1String("arch") : QLatin1String("live");
    path += separator;
    path += QString::number(arch ? archive : 0);
    path += separator;
    path += m_id;
    path += separator;
    path += QString::number(number);
    return path;
}

QStringList QDeviceInfo::channelPaths(const QString &key, int archive)
{
    QStringList paths;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_groups.contains(key))
            return paths;
    }
    // Archive -1 lists the live channels; 0 and 1 list the first and second archive. The block
    // above has ended because mask() takes the mutex again.
    const QBitArray bits = mask(key, archive == -1 ? 1 : 2, archive);
    for (int n = 0; n < bits.size(); ++n) {
        if (bits.testBit(n))
            paths.append(channelPath(key, n, archive));
    }
    return paths;
}

QString QDeviceInfo::objectPath(const QString &object)
{
    if (object.isEmpty())
        return QString();
    return object + QLatin1String("..") + m_id;
}

QStringList QDeviceInfo::objectPaths()
{
    QMap<QString, QDeviceObjectEntry> objects;
    {
        QMutexLocker locker(&m_mutex);
        objects = m_objects;
    }
    QStringList paths;
    for (const QDeviceObjectEntry &entry : qAsConst(objects)) {
        const QString path = objectPath(entry.object);
        // One object can be stored under several views, but the view is not part of this path, so
        // repeats are dropped.
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

// Objects come first, then the live channels group by group in key order. Archive paths are not
// included.
QStringList QDeviceInfo::allPaths()
{
    QStringList paths = objectPaths();
    for (const QString &key : groupKeys())
        paths += channelPaths(key, -1);
    return paths;
}

// The selector decides which channels are listed, but the paths have the live form for any
// selector, since the archive is fixed at -1. An unknown group leaves the parent untouched.
void QDeviceInfo::buildChannelItems(
    const QString &key, QDomNode &parent, int selector, const QString &property)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_groups.contains(key))
            return;
    }
    QDomDocument document = documentOf(parent);
    const QBitArray bits = mask(key, selector, -1);
    for (int n = 0; n < bits.size(); ++n) {
        if (!bits.testBit(n) || !hasChannelProperty(key, n, property))
            continue;
        const QString path = channelPath(key, n, -1);
        parent.appendChild(itemElement(document, path, channelName(key, n), path));
    }
}

// Appends objects, in config mode only, and then one item per group with its channels below. An
// empty prefix matches every group, and an empty property lets every channel with an entry pass.
void QDeviceInfo::buildItems(const QString &prefix, QDomNode &parent, bool configMode, int selector,
    int archive, bool withViews, const QString &property)
{
    QMap<QString, QDeviceObjectEntry> objects;
    QMap<QString, QDeviceChannelGroup> groups;
    {
        // The copies let the loops run without the mutex while the getters below lock for
        // themselves. If a group is cleared meanwhile, its mask reads as empty and its item is
        // dropped.
        QMutexLocker locker(&m_mutex);
        objects = m_objects;
        groups = m_groups;
    }
    QDomDocument document = documentOf(parent);

    if (configMode) {
        for (const QDeviceObjectEntry &entry : qAsConst(objects)) {
            QString object;
            // With views, the view comes before the path: view "cfg", object "gate" and id "cam"
            // give "cfg.gate..cam". An entry without an object gives its bare view, and an object
            // without a view is left out.
            if (!withViews)
                object = objectPath(entry.object);
            else if (entry.object.isEmpty())
                object = entry.view;
            else if (!entry.view.isEmpty())
                object = entry.view + QLatin1Char('.') + objectPath(entry.object);
            if (!object.isEmpty())
                parent.appendChild(itemElement(document, object, entry.name, entry.icon));
        }
    }

    // Selector 1 asks for live channels only, so the archive is overridden; an archive of 0 would
    // otherwise yield "arch" paths for them. With selector 3 and archive 1, live channels are
    // united with the second archive and all get "arch..1" paths.
    const int channelArchive = selector == 1 ? -1 : archive;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        const QString &key = it.key();
        if (!key.startsWith(prefix) || (!configMode && it->configOnly))
            continue;
        QDomElement groupItem = document.createElement(QStringLiteral("item"));
        groupItem.setAttribute(QStringLiteral("text"), it->title);
        if (configMode)
            groupItem.setAttribute(QStringLiteral("icon"), key + QLatin1Char('.') + m_id);
        const QBitArray bits = mask(key, selector, channelArchive);
        for (int n = 0; n < bits.size(); ++n) {
            if (!bits.testBit(n) || !hasChannelProperty(key, n, property))
                continue;
            const QString path = channelPath(key, n, channelArchive);
            QString object = path;
            if (configMode && withViews) {
                const QString view = channelConfigView(key, n);
                // In config mode with views, a channel without a config view has nothing to open
                // and is skipped. The icon attribute still carries the plain path, without the
                // view.
                object = view.isEmpty() ? QString() : view + QLatin1Char('.') + path;
            }
            if (!object.isEmpty())
                groupItem.appendChild(itemElement(document, object, channelName(key, n), path));
        }
        // A group is appended only once it has a channel item, so filtered-out and empty groups
        // leave no bare heading.
        if (groupItem.hasChildNodes())
            parent.appendChild(groupItem);
    }
}
