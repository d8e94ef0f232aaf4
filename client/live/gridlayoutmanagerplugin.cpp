/*
 * Fills a DOM tree of groups and recorders with grid layout items, and a matching table of
 * settings objects that say which camera each grid area shows. The settings groups have to be set
 * before attachTree, since its walk already looks for stored layouts. After that walk the device
 * manager's notifier feeds onDeviceChanged, which only queues recorders; runDescribed then takes
 * them from the queue in timed slices. Both ways lead to setupRecorder for a recorder and
 * updateAllCameras for the groups above it. Changes of single items go through layoutChanged,
 * where m_emit decides between telling the listeners now and setting m_changedQuietly for a later
 * summary.
 */
#include "client/live/gridlayoutmanagerplugin.h"

#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutsettings.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/notify.h"
#include "media/ifchannels.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <QTimerEvent>

#include <cmath>

namespace {

const QString kPluginObject = QStringLiteral("object");
const QString kPluginGroupPrefix = QStringLiteral("layoutGroup");
const QString kVideo = QStringLiteral("video");
const QString kLayoutItems = QStringLiteral("layoutItems");
// Marks the computed items: saveElementLayouts leaves out objects containing it, and
// updateAllCameras uses it to recognise the item it made earlier.
const QString kAllCameras = QStringLiteral(".allCameras");

// "layoutGroup.abc" gives "abc". A name without the prefix comes back unchanged, so names that
// were stripped before can be passed again.
QString stripGroup(const QString &object)
{
    return object.startsWith(kPluginGroupPrefix + QLatin1Char('.'))
        ? object.mid(kPluginGroupPrefix.size() + 1)
        : object;
}

// Gives the indexes in ascending order: bits 1, 0, 1, 1 become 0, 2, 3. An empty mask gives an
// empty list, so callers need no test of their own.
QList<int> setBits(const QBitArray &mask)
{
    QList<int> bits;
    for (int i = 0; i < mask.size(); ++i)
        if (mask.testBit(i))
            bits.append(i);
    return bits;
}

void appendEscaped(QString &text, const QString &value)
{
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            text += QLatin1String("&amp;");
            break;
        case '<':
            text += QLatin1String("&lt;");
            break;
        case '>':
            text += QLatin1String("&gt;");
            break;
        case '"':
            text += QLatin1String("&quot;");
            break;
        // An XML reader turns a raw tab or line break inside an attribute value into a space.
        // Written as character references they survive being stored and read back.
        case '\t':
            text += QLatin1String("&#x9;");
            break;
        case '\n':
            text += QLatin1String("&#xa;");
            break;
        case '\r':
            text += QLatin1String("&#xd;");
            break;
        default:
            text += c;
        }
    }
}

// The element as QDomNode::save writes it. A layout item (no children, no
// name spaces) is written here directly: QDom's writer asks the text
// stream's codec about every character, which was a third of storing a
// recorder's layouts.
QString itemText(const QDomElement &item)
{
    QString text = QLatin1Char('<') + item.tagName();
    bool plain = !item.hasChildNodes() && item.namespaceURI().isEmpty();
    const QDomNamedNodeMap attributes = item.attributes();
    for (int i = 0; plain && i < attributes.length(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        // The first attribute with a name space ends the loop. The text built so far is then
        // dropped and QDom writes the whole element instead.
        plain = attribute.namespaceURI().isEmpty();
        text += QLatin1Char(' ') + attribute.name() + QLatin1String("=\"");
        appendEscaped(text, attribute.value());
        text += QLatin1Char('"');
    }
    if (plain)
        return text + QLatin1String("/>");
    text.clear();
    QTextStream stream(&text);
    item.save(stream, 0);
    // QDom's writer may put a line break after the element; it is trimmed so that both ways give
    // the bare element.
    return text.trimmed();
}

// Holds the description the device manager hands out.
QIfHolder<IfDeviceInfo> description(const QConsoleServices &services, const QString &name)
{
    IfDeviceManager *devices = services.app().deviceManager();
    IfDeviceInfo *info = nullptr;
    // No device manager, an empty name and an unknown device all end in an empty holder. Callers
    // test it or pass the null pointer to videoMask, which accepts it.
    if (!devices || name.isEmpty() || !devices->device(name, &info))
        return QIfHolder<IfDeviceInfo>();
    return QIfHolder<IfDeviceInfo>::adopt(info);
}

} // namespace

QDvrGridLayoutManagerPlugin::QDvrGridLayoutManagerPlugin(
    const QConsoleServices &services, QDvrGridLayoutManager *manager, int mode, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_manager(manager)
    , m_mode(mode)
{ }

QDvrGridLayoutManagerPlugin::~QDvrGridLayoutManagerPlugin() = default;

void QDvrGridLayoutManagerPlugin::setSettingsGroups(
    LocalSettingsInterface *local, GlobalSettingsInterface *global)
{
    // The cached groups were opened from the former global settings and must not outlive the
    // switch to other ones.
    m_groups.clear();
    m_localSettings = local;
    m_globalSettings = global;
}

QString QDvrGridLayoutManagerPlugin::groupName(const QString &object)
{
    // replace() works in place, so it is given a copy. "layoutGroup.a.b" becomes
    // "layoutGroup_a_b".
    return QString(object).replace(QLatin1Char('.'), QLatin1Char('_'));
}

QString QDvrGridLayoutManagerPlugin::allCamerasType(int cameras)
{
    if (cameras <= 0)
        return QString();
    // Looks for the smallest square grid that holds all cameras, from 2x2 up: 10 cameras pass 2x2
    // (4) and 3x3 (9) and get "layout.grid4x4c16", while a single camera still gets 2x2. From 122
    // cameras on the answer is 12x12; cameras beyond its 144 areas are left out when
    // fillFromRecorders runs out of areas.
    for (int n = 2; n < 12; ++n)
        if (cameras <= n * n)
            return QStringLiteral("layout.grid%1x%1c%2").arg(n).arg(n * n);
    return QStringLiteral("layout.grid12x12c144");
}

// The objects of the tree must come without the group prefix, since each call adds it once more.
// The QDomElement is a handle to the caller's tree, so the changes appear there. The settings
// table is kept by pointer and must stay valid while the tree is in use.
void QDvrGridLayoutManagerPlugin::attachTree(
    QDomElement root, QHash<QString, QGridLayoutSettings *> *settings)
{
    m_emit = false;
    m_root = root;
    m_settings = settings;
    // Every "object" of the tree gets the group prefix.
    QList<QDomElement> pending {root};
    // This pass has to come before the walk: the items the walk creates keep plain "layout."
    // objects, and that is how walk and saveElementLayouts tell them from groups and recorders.
    // The order of the visits does not matter here.
    while (!pending.isEmpty()) {
        QDomElement element = pending.takeLast();
        if (element.isNull())
            continue;
        if (element.hasAttribute(kPluginObject))
            element.setAttribute(kPluginObject,
                QStringLiteral("%1.%2").arg(kPluginGroupPrefix, element.attribute(kPluginObject)));
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            pending.append(child);
    }
    m_deferSaves = true;
    if (!root.isNull())
        walk(root);
    m_deferSaves = false;
    // saveElementLayouts reads the children at this moment, so what is stored is each element's
    // state after the whole walk.
    for (const QDomElement &element : std::as_const(m_pendingSaves))
        saveElementLayouts(element);
    m_pendingSaves.clear();
    m_emit = true;

    // Made once and kept over further calls, so that attaching another tree does not connect a
    // second time; detach clears it.
    if (!m_deviceCallback) {
        IfDeviceManager *devices = m_services.app().deviceManager();
        m_deviceCallback = std::make_unique<QCoreCallback>(&m_services.taskScheduler());
        if (devices)
            m_deviceCallback->connect(
                devices->notifier(), this, &QDvrGridLayoutManagerPlugin::onDeviceChanged);
    }
}

// Reasons used here are 2 for an item createItem has put in, 3 for one updateAllCameras has taken
// out, and 0 with an empty id when more than one item may have changed.
void QDvrGridLayoutManagerPlugin::layoutChanged(const QString &id, int reason)
{
    if (m_emit)
        m_manager->emitLayoutChanged(id, reason);
    else
        m_changedQuietly = true;
}

void QDvrGridLayoutManagerPlugin::walk(const QDomElement &group)
{
    for (QDomElement child = group.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.hasAttribute(QStringLiteral("group"))) {
            // The order of these steps matters: updateAllCameras puts its item at the front of the
            // group, and restoreGroup then inserts the stored items behind the first child.
            // Swapped, the stored items could end up behind some other element.
            walk(child);
            updateAllCameras(child);
            restoreGroup(child);
        } else {
            const QString object = child.attribute(kPluginObject);
            if (!object.startsWith(kPluginGroupPrefix))
                continue; // a layout item
            // A recorder that has no description yet is passed over; it gets its layouts when
            // onDeviceChanged reports it.
            QIfHolder<IfDeviceInfo> recorder = description(m_services, stripGroup(object));
            if (recorder)
                setupRecorder(recorder.get(), child);
        }
    }
}

// Drops the callback and stops both timers along with the queue, so that no slice runs for
// recorders of the former tree. m_root and m_settings keep their values until the next attachTree.
void QDvrGridLayoutManagerPlugin::detach()
{
    m_deviceCallback.reset();
    m_groups.clear();
    m_describedTimer.stop();
    m_burstQuietTimer.stop();
    m_changedQuietly = false;
    m_describedOrder.clear();
    m_described.clear();
    m_describedHandled = 0;
}

GlobalSettingsInterface *QDvrGridLayoutManagerPlugin::elementGroup(const QString &object)
{
    if (!m_globalSettings)
        return nullptr;
    std::shared_ptr<GlobalSettingsInterface> &group = m_groups[groupName(object)];
    // A group that could not be opened leaves a null entry, so the next call tries again. The
    // returned pointer belongs to m_groups and is valid until detach or setSettingsGroups clears
    // it.
    if (!group)
        group.reset(m_globalSettings->group(groupName(object)));
    return group.get();
}

QStringList QDvrGridLayoutManagerPlugin::storedItems(const QString &object)
{
    GlobalSettingsInterface *group = elementGroup(object);
    // An empty list reads the same as nothing stored, and setupRecorder then builds the default
    // layouts.
    return group ? group->value(kLayoutItems).toStringList() : QStringList();
}

QBitArray QDvrGridLayoutManagerPlugin::videoMask(IfDeviceInfo *recorder, int selector) const
{
    return recorder ? recorder->mask(kVideo, selector, -1) : QBitArray();
}

// Stored layouts win over defaults, whatever the number of cameras is now.
// emitLayoutsForDeviceChanged is called directly and so is not held back by m_emit.
void QDvrGridLayoutManagerPlugin::setupRecorder(IfDeviceInfo *recorder, QDomElement element)
{
    const QString name = recorder->id();
    const QStringList stored = storedItems(kPluginGroupPrefix + QLatin1Char('.') + name);
    if (!stored.isEmpty()) {
        restoreItems(element, stored);
        m_manager->emitLayoutsForDeviceChanged(name);
        return;
    }
    // With no channel visible in this mode nothing is created or stored. The element stays without
    // children, and so runDescribed tries again at the recorder's next notification.
    const QBitArray mask = videoMask(recorder, m_mode);
    if (mask.isEmpty() || mask.count(true) == 0)
        return;
    createDefaultLayouts(recorder, element, mask);
    if (m_deferSaves)
        m_pendingSaves.append(element);
    else
        saveElementLayouts(element);
    m_manager->emitLayoutsForDeviceChanged(name);
}

// The mask must have at least one bit set. With 18 cameras the recorder gets five 2x2 layouts (18
// / 4 rounded up), two 4x4 (18 / 16 rounded up) and one 5x5, numbered l1 to l8.
void QDvrGridLayoutManagerPlugin::createDefaultLayouts(
    IfDeviceInfo *recorder, QDomElement element, const QBitArray &mask)
{
    const QString name = recorder->id();
    const int n = mask.count(true);
    const QList<int> visible = setBits(mask);
    int k = 0;
    // k runs on over all sizes and keeps the suffixes of a recorder distinct, while i starts again
    // for each size and gives the first camera: the second 4x4 layout starts at offset 16. An
    // empty text means one camera per layout, named after its channel.
    auto make = [&](const QString &type, int cells, int count, const QString &text) {
        for (int i = 0; i < count; ++i) {
            ++k;
            const QString label
                = text.isEmpty() ? recorder->channelName(kVideo, visible.value(i)) : text.arg(k);
            const QString id
                = createItem(label, type, QStringLiteral("l%1.%2").arg(k).arg(name), element, 5);
            if (QGridLayoutSettings *settings = settingsOf(id))
                fillFromRecorder(settings, recorder, i * cells);
        }
    };
    if (n <= 3) {
        make(QStringLiteral("layout.grid1x1"), 1, n, QString());
        return;
    }
    make(QStringLiteral("layout.grid2x2c4"), 4, int(std::ceil(n * 0.25)), tr("L%1 2x2 4 cameras"));
    if (n >= 5 && n <= 9)
        make(QStringLiteral("layout.grid3x3c9"), 9, int(std::ceil(n / 9.0)),
            tr("L%1 3x3 9 cameras"));
    if (n >= 10)
        make(QStringLiteral("layout.grid4x4c16"), 16, int(std::ceil(n * 0.0625)),
            tr("L%1 4x4 16 cameras"));
    if (n >= 17 && n <= 25)
        make(QStringLiteral("layout.grid5x5c25"), 25, int(std::ceil(n / 25.0)),
            tr("L%1 5x5 25 cameras"));
    if (n >= 26)
        make(QStringLiteral("layout.grid6x6c36"), 36, int(std::ceil(n / 36.0)),
            tr("L%1 6x6 36 cameras"));
}

QGridLayoutSettings *QDvrGridLayoutManagerPlugin::settingsOf(const QString &id) const
{
    // Null stands both for no table and for an unknown id, so each caller tests the result before
    // filling it.
    return m_settings ? m_settings->value(id) : nullptr;
}

// Safe to repeat with the same type and suffix: the existing item is returned as it is, with its
// old text and time, and no change is told. Only a new item reaches layoutChanged.
QString QDvrGridLayoutManagerPlugin::createItem(
    const QString &text, const QString &type, const QString &suffix, QDomElement parent, int time)
{
    const QString id = type + QLatin1Char('.') + suffix;
    if (m_settings) {
        // updateAllCameras disables the settings of an item it removes but leaves them in the
        // table. When the group returns to that grid size, the same object is enabled again here.
        if (QGridLayoutSettings *settings = m_settings->value(id))
            settings->setEnabled(true);
        else
            m_settings->insert(id, new QGridLayoutSettings(m_services, id, type));
    }
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        if (child.attribute(kPluginObject) == id)
            return id;
    QDomElement item = parent.ownerDocument().createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("text"), text);
    item.setAttribute(kPluginObject, id);
    item.setAttribute(QStringLiteral("type"), type);
    item.setAttribute(QStringLiteral("icon"), id);
    item.setAttribute(QStringLiteral("time"), QString::number(time));
    const QDomElement first = parent.firstChildElement();
    // "All cameras" goes to the front. Other new items of a group go directly behind its first
    // child, so the newest stands before the older ones. In a recorder's element they are appended
    // in order of creation.
    if (suffix.contains(QLatin1String("allCameras")) && !first.isNull())
        parent.insertBefore(item, first);
    else if (parent.hasAttribute(QStringLiteral("group")) && !first.isNull())
        parent.insertAfter(item, first);
    else
        parent.appendChild(item);
    layoutChanged(id, 2);
    return id;
}

// The group's own recorders come before those of its sub-groups, whatever their order in the tree.
// This is also the order in which fillFromRecorders hands out the grid areas.
QStringList QDvrGridLayoutManagerPlugin::recordersBelow(const QDomElement &group) const
{
    QStringList direct;
    QList<QDomElement> groups;
    for (QDomElement child = group.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.hasAttribute(QStringLiteral("group"))) {
            if (child.hasChildNodes())
                groups.append(child);
        } else {
            direct.append(child.attribute(kPluginObject));
        }
    }
    for (const QDomElement &child : std::as_const(groups))
        direct += recordersBelow(child);
    QStringList recorders;
    for (const QString &object : std::as_const(direct)) {
        // The list also holds the objects of the group's own layout items at this point; only
        // objects containing this text count as recorders.
        if (!object.contains(QLatin1String("pelk")))
            continue;
        // Recorders of sub-groups come stripped already.
        recorders.append(stripGroup(object));
    }
    return recorders;
}

void QDvrGridLayoutManagerPlugin::updateAllCameras(QDomElement group)
{
    const QStringList recorders = recordersBelow(group);
    int cameras = 0;
    for (const QString &name : recorders) {
        QIfHolder<IfDeviceInfo> recorder = description(m_services, name);
        cameras += videoMask(recorder.get(), 1).count(true);
    }
    const QString type = allCamerasType(cameras);
    // Without any camera counted, an "All cameras" item made earlier is left as it is.
    if (type.isEmpty())
        return;
    const QString suffix = stripGroup(group.attribute(kPluginObject)) + kAllCameras;
    const QString id = type + QLatin1Char('.') + suffix;
    QDomElement first = group.firstChildElement();
    // The type is part of the id, so a new grid size means a new item: going from 9 to 10 cameras
    // replaces the 3x3 item by a 4x4 one. Looking at the first child is enough, because createItem
    // puts this item there. If the id is unchanged, createItem finds the item and only its cameras
    // are filled in again.
    if (!first.isNull() && first.attribute(kPluginObject).contains(kAllCameras)
        && first.attribute(kPluginObject) != id) {
        const QString old = first.attribute(kPluginObject);
        group.removeChild(first);
        if (QGridLayoutSettings *settings = settingsOf(old))
            settings->setEnabled(false);
        layoutChanged(old, 3);
    }
    const QString created = createItem(tr("All cameras"), type, suffix, group, 5);
    if (QGridLayoutSettings *settings = settingsOf(created))
        fillFromRecorders(settings, recorders);
}

void QDvrGridLayoutManagerPlugin::restoreGroup(QDomElement group)
{
    const QString object = group.attribute(kPluginObject);
    if (object.contains(QLatin1String("group.root")))
        return;
    const QStringList stored = storedItems(object);
    if (!stored.isEmpty())
        restoreItems(group, stored);
}

void QDvrGridLayoutManagerPlugin::restoreItems(QDomElement element, const QStringList &items)
{
    QDomDocument tree = element.ownerDocument();
    const bool group = element.hasAttribute(QStringLiteral("group"));
    // Each item goes after the one restored before it, so the stored order
    // stays across reconnects.
    QDomNode after = element.firstChild();
    for (const QString &text : items) {
        QDomDocument document;
        // A stored text that is not valid XML is skipped; the others are still restored.
        if (!document.setContent(text) || document.documentElement().isNull())
            continue;
        // The parsed element belongs to its own document and has to be imported, with its
        // children, before it can be put into this tree.
        QDomNode item = tree.importNode(document.documentElement(), true);
        // With the children A, R and the stored items x, y, a group ends up as A, x, y, R. In a
        // recorder's element, or an empty group, the first item is appended.
        if (group && !after.isNull()) {
            element.insertAfter(item, after);
            after = item;
        } else {
            element.appendChild(item);
            after = item;
        }
    }
    layoutChanged(QString(), 0);
}

QString QDvrGridLayoutManagerPlugin::addLayout(const QString &suffix, const QString &type,
    const QString &text, int time, const QString &parentObject)
{
    if (!parentObject.startsWith(kPluginGroupPrefix))
        return QString();
    QDomElement parent = QDvrGridLayoutManager::findItem(m_root, parentObject);
    if (parent.isNull())
        return QString();
    // If the id exists already, the text and time given are ignored, but the cameras are filled in
    // anew below.
    const QString id = createItem(text, type, suffix, parent, time);
    if (QGridLayoutSettings *settings = settingsOf(id)) {
        if (parent.hasAttribute(QStringLiteral("group"))) {
            fillFromRecorders(settings, recordersBelow(parent));
        } else {
            QIfHolder<IfDeviceInfo> recorder = description(m_services, stripGroup(parentObject));
            // For an unknown recorder the pointer is null; the channel list is then empty and all
            // areas are cleared.
            fillFromRecorder(settings, recorder.get(), 0);
        }
    }
    saveElementLayouts(parent);
    return id;
}

// Replaces the whole stored list by the items now in the tree, so a layout missing from the
// element is also gone from the settings.
void QDvrGridLayoutManagerPlugin::saveElementLayouts(const QDomElement &element)
{
    if (!m_globalSettings || element.isNull())
        return;
    QStringList items;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString object = child.attribute(kPluginObject);
        // The dot matters: recorders and sub-groups start with "layoutGroup" and do not match.
        // "All cameras" items are left out because updateAllCameras works them out again from the
        // recorders.
        if (object.startsWith(QLatin1String("layout.")) && !object.contains(kAllCameras))
            items.append(itemText(child));
    }
    GlobalSettingsInterface *group = elementGroup(element.attribute(kPluginObject));
    if (!group)
        return;
    // A fresh object has read nothing yet; what it writes replaces the key.
    group->validate();
    // When the lock is not obtained nothing is written, and the items exist in the tree only.
    if (!group->lock())
        return;
    group->setValue(kLayoutItems, items);
    group->commit();
}

void QDvrGridLayoutManagerPlugin::setCamera(
    QGridLayoutSettings *settings, int area, const QString &path)
{
    settings->setView(area, path);
    IfObjectManager *objects = m_services.app().objectManager();
    if (!objects)
        return;
    // A camera nobody asked for yet is not served yet: it is not made here
    // only to be asked (a first attach would make every camera of the site).
    int streams = IfVideoChannel::kUnservedStreamCount;
    if (objects->contains(path)) {
        QIfHolder<IfVideoChannel> channel = objects->object<IfVideoChannel>(path);
        if (!channel)
            return;
        streams = channel->streamCount();
    }
    // Chooses the last stream: with two streams index 1, with one or none index 0.
    settings->setStream(area, qMax(0, streams - 1));
}

void QDvrGridLayoutManagerPlugin::fillFromRecorder(
    QGridLayoutSettings *settings, IfDeviceInfo *recorder, int offset)
{
    QSize size;
    QList<QRect> rects;
    settings->gridData(size, rects);
    // The offset counts visible channels, not channel numbers: with channels 0, 2, 5, 7, 9
    // visible, offset 4 starts at channel 9. A null recorder gives no channels, so it is never
    // used in the loop.
    const QList<int> channels = setBits(videoMask(recorder, m_mode)).mid(qMax(0, offset));
    int area = 0;
    for (int channel : channels) {
        // Areas with an empty rectangle take no camera and do not use one up.
        while (area < rects.size() && rects.at(area).isEmpty())
            ++area;
        if (area >= rects.size())
            break;
        setCamera(settings, area, recorder->channelPath(kVideo, channel, -1));
        ++area;
    }
    // The settings may be an object used before, with cameras of an earlier fill; the areas left
    // over are emptied.
    for (; area < rects.size(); ++area)
        settings->setView(area, QString());
}

void QDvrGridLayoutManagerPlugin::fillFromRecorders(
    QGridLayoutSettings *settings, const QStringList &recorders)
{
    QSize size;
    QList<QRect> rects;
    settings->gridData(size, rects);
    // Counts on over all recorders, so each one continues in the area after the last camera of the
    // one before.
    int area = 0;
    for (const QString &name : recorders) {
        QIfHolder<IfDeviceInfo> recorder = description(m_services, name);
        for (int channel : setBits(videoMask(recorder.get(), 1))) {
            while (area < rects.size() && rects.at(area).isEmpty())
                ++area;
            if (area >= rects.size())
                break;
            setCamera(settings, area, recorder->channelPath(kVideo, channel, -1));
            ++area;
        }
        // The break above leaves only the loop over the channels; this one ends the loop over the
        // recorders, so no further descriptions are fetched for a full grid.
        if (area >= rects.size())
            break;
    }
    for (; area < rects.size(); ++area)
        settings->setView(area, QString());
}

void QDvrGridLayoutManagerPlugin::onDeviceChanged(IfUnknownObject *object, int flags)
{
    if (!(flags & 0x10))
        return;
    QIfHolder<IfDeviceInfo> recorder
        = QIfHolder<IfDeviceInfo>::adopt(qIfCast<IfDeviceInfo>(object));
    if (!recorder || !recorder->isActive())
        return;
    const QString id = recorder->id();
    // A recorder reported several times before its turn keeps its first place in the queue, is
    // handled once, and with its latest description.
    if (!m_described.contains(id))
        m_describedOrder.append(id);
    m_described.insert(id, recorder);
    // A zero timer fires in a coming pass of the event loop, so notifications arriving in one go
    // gather in the queue first.
    if (!m_describedTimer.isActive())
        m_describedTimer.start(0, this);
}

void QDvrGridLayoutManagerPlugin::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_describedTimer.timerId()) {
        runDescribed();
        return;
    }
    if (event->timerId() == m_burstQuietTimer.timerId()) {
        // No recorder described for a while: the burst is over.
        m_burstQuietTimer.stop();
        m_describedHandled = 0;
        tellBurst();
        return;
    }
    QObject::timerEvent(event);
}

void QDvrGridLayoutManagerPlugin::tellBurst()
{
    // Restarted even when there is nothing to tell, so the next interval counts from here.
    m_burstTold.start();
    if (!m_changedQuietly)
        return;
    m_changedQuietly = false;
    m_manager->emitLayoutChanged(QString(), 0);
}

void QDvrGridLayoutManagerPlugin::runDescribed()
{
    constexpr qint64 kSliceMs = 20;
    // A QBasicTimer repeats until it is stopped; it is started again below if recorders are left
    // over.
    m_describedTimer.stop();
    // A burst: the listeners are told that the tree changed once it is over,
    // and about once a second while it goes on.
    constexpr int kBurstQuietMs = 100;
    constexpr qint64 kBurstTellMs = 1000;
    // Recorders already handled count too: one alone gives 0 + 1 and is told at once, while a
    // single one arriving after three handled gives 3 + 1 and still belongs to the burst.
    const bool burst = m_describedHandled + m_describedOrder.size() > 1;
    if (burst && !m_describedHandled) {
        // Drops what was noted before the burst, such as the changes attachTree made quietly.
        m_changedQuietly = false;
        m_burstTold.start();
    }
    // The recorders' elements of the tree by object, in one walk (the first
    // in document order, as findItem gives).
    QHash<QString, QDomElement> items;
    QList<QDomElement> pending {m_root};
    while (!pending.isEmpty()) {
        const QDomElement element = pending.takeLast();
        if (element.isNull())
            continue;
        const QString object = element.attribute(kPluginObject);
        if (object.startsWith(kPluginGroupPrefix)) {
            if (!items.contains(object))
                items.insert(object, element);
            // Below a recorder's element lie its layouts only (as walk
            // sees the tree): they are not looked at.
            if (!element.hasAttribute(QStringLiteral("group")) && element != m_root)
                continue;
        }
        // Pushed from last to first, so that the list, which is taken from its end, yields
        // document order. The contains test above depends on it to keep the first element of each
        // object.
        for (QDomElement child = element.lastChildElement(); !child.isNull();
             child = child.previousSiblingElement())
            pending.append(child);
    }
    const bool emitBefore = m_emit;
    m_emit = m_emit && !burst;
    // Every ancestor group's "All cameras" layout counts the recorders'
    // cameras: each group once a slice.
    QList<QDomElement> groups;
    QElapsedTimer slice;
    slice.start();
    bool first = true;
    // At least one recorder is handled per slice, so the queue shrinks even when each one takes
    // longer than the slice.
    while (!m_describedOrder.isEmpty() && (first || slice.elapsed() < kSliceMs)) {
        first = false;
        const QString id = m_describedOrder.takeFirst();
        const QIfHolder<IfDeviceInfo> recorder = m_described.take(id);
        ++m_describedHandled;
        QDomElement item = items.value(kPluginGroupPrefix + QLatin1Char('.') + id);
        if (!recorder || item.isNull())
            continue;
        // An element that has layouts keeps them when its recorder is reported again. The groups
        // above are still collected, as the number of its cameras may have changed.
        if (!item.hasChildNodes())
            setupRecorder(recorder.get(), item);
        for (QDomElement group = item.parentNode().toElement(); !group.isNull();
             group = group.parentNode().toElement()) {
            if (group.attribute(kPluginObject).contains(QLatin1String("group.root")))
                break;
            // QDom elements compare equal when they are the same node, so a group shared by many
            // recorders of the slice is counted once.
            if (!groups.contains(group))
                groups.append(group);
        }
    }
    for (const QDomElement &group : std::as_const(groups))
        updateAllCameras(group);
    m_emit = emitBefore;
    // Returning here lets the event loop handle other events before the next slice. The steps
    // below are reached only with an empty queue.
    if (!m_describedOrder.isEmpty()) {
        m_describedTimer.start(0, this);
        return;
    }
    if (!burst) {
        m_describedHandled = 0;
        return;
    }
    if (m_burstTold.elapsed() >= kBurstTellMs)
        tellBurst();
    // Starting the timer while it runs begins its 100 ms anew, so recorders that keep coming push
    // the end of the burst back. When it fires, timerEvent resets the count and tells what is
    // still untold.
    m_burstQuietTimer.start(kBurstQuietMs, this);
}
