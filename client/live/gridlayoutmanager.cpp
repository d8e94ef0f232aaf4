/*
 * Keeps two DOM documents, one of layout types and one of the layout tree, and answers queries by
 * walking them. start() fills the types and makes m_defaultLayouts, so it has to run before
 * onLoadSettings(), which opens the settings groups, hands them to that object and builds the
 * tree. An edit changes the live tree in place, has m_defaultLayouts store the affected group and
 * then emits layoutChanged with a number for the kind of change: 2 add, 3 remove, 4 move, 5 text,
 * 6 time, 7 icon, 0 whole tree. Grids and layout settings are made on demand, cached by id and
 * owned here.
 */
#include "client/live/gridlayoutmanager.h"

#include "client/live/griddata.h"
#include "client/live/gridlayoutmanagerplugin.h"
#include "client/live/gridlayoutsettings.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/recordercontroller.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"
#include "core/notify.h"
#include "dvrcontroller/ifdvrcontroller.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

// Q_INIT_RESOURCE must not stand in a namespace.
static void registerLiveResources()
{
    // Qt needs this call when a resource collection is linked from a static library, where its
    // self-registration can be dropped. Repeating it does no harm.
    Q_INIT_RESOURCE(live);
}

namespace {

const QString kManagerObject = QStringLiteral("object");
const QString kText = QStringLiteral("text");
const QString kTime = QStringLiteral("time");
const QString kManagerGroupPrefix = QStringLiteral("layoutGroup");
// The trailing dot keeps the two prefixes apart: "layoutGroup.x" does not start with "layout.", so
// a group never passes a test for a layout.
const QString kLayoutPrefix = QStringLiteral("layout.");

// False both for a file that can't be opened and for one that isn't well-formed XML, so the caller
// falls back in either case.
bool readDocument(const QString &path, QDomDocument &document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return document.setContent(&file);
}

} // namespace

QDvrGridLayoutManager::QDvrGridLayoutManager(const QConsoleServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_callbacks(&services.taskScheduler())
{
    registerLiveResources();
    // The connection is known here only through its interface, hence the cross-cast to QObject and
    // the string-based connects. If the cast fails the manager stays usable but follows no
    // connection events.
    auto *connection = dynamic_cast<QObject *>(&services.connection());
    if (!connection)
        return;
    connect(connection, SIGNAL(loadSettings()), this, SLOT(onLoadSettings()));
    connect(connection, SIGNAL(saveSettings()), this, SLOT(onSaveSettings()));
    connect(connection, SIGNAL(connectionStateChanged(ConnectionState)), this,
        SLOT(onConnectionStateChanged()));
}

QDvrGridLayoutManager::~QDvrGridLayoutManager()
{
    // Callbacks go first so that none runs into a half-destroyed manager. The default-layouts
    // object goes next, since attachTree() gave it the address of m_settings, whose objects are
    // deleted after it. The exchange nulls the member before the delete, so the null checks
    // elsewhere hold meanwhile.
    m_callbacks.clear();
    delete std::exchange(m_defaultLayouts, nullptr);
    qDeleteAll(m_settings);
    qDeleteAll(m_types);
    qDeleteAll(m_squareTypes);
}

void QDvrGridLayoutManager::start()
{
    readLayoutTypes();
    m_recorders = findDvrController(&m_services.app());
    // Lets start() be called again; deleting the initial null does nothing.
    delete m_defaultLayouts;
    m_defaultLayouts = new QDvrGridLayoutManagerPlugin(m_services, this, m_recorders ? 1 : 2, this);
}

void QDvrGridLayoutManager::readLayoutTypes()
{
    const QString folder = m_services.root().programFolder();
    QDomDocument document;
    // The built-in document is read only when the folder's file fails. If both fail the loops
    // below find nothing: m_typesRoot stays an empty item, and only the names squareGrid() accepts
    // still yield a grid.
    if (!readDocument(folder + QStringLiteral("/layouts.xml"), document)
        && !readDocument(QStringLiteral(":/data/default_layouts.xml"), document))
        document.clear();

    m_typesDocument.clear();
    m_typesRoot = m_typesDocument.createElement(QStringLiteral("item"));
    m_typesDocument.appendChild(m_typesRoot);
    IconManagerInterface *icons = &m_services.icons();
    const QDomElement layouts = document.firstChildElement(QStringLiteral("layouts"));
    for (QDomElement group = layouts.firstChildElement(QStringLiteral("group")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("group"))) {
        QDomElement groupItem = m_typesDocument.createElement(QStringLiteral("item"));
        groupItem.setAttribute(kText, group.attribute(kText));
        groupItem.setAttribute(QStringLiteral("icon"), group.attribute(QStringLiteral("icon")));
        m_typesRoot.appendChild(groupItem);
        for (QDomElement layout = group.firstChildElement(QStringLiteral("layout"));
             !layout.isNull(); layout = layout.nextSiblingElement(QStringLiteral("layout"))) {
            const QString id = layout.attribute(QStringLiteral("id"));
            auto *grid = new QGridData;
            grid->fromElement(layout);
            // When an id occurs twice the later layout wins. The earlier grid is deleted first
            // because insert() would overwrite its pointer and leak it. Both entries still appear
            // in the types document.
            delete m_types.value(id);
            m_types.insert(id, grid);
            // The type id doubles as an icon name, so a picture drawn from the grid can be looked
            // up by the id.
            icons->setIcon(id, grid->image());
            QDomElement item = m_typesDocument.createElement(QStringLiteral("item"));
            item.setAttribute(kText, layout.attribute(kText));
            item.setAttribute(QStringLiteral("icon"), layout.attribute(QStringLiteral("icon")));
            item.setAttribute(kManagerObject, id);
            groupItem.appendChild(item);
        }
    }
}

QDomElement QDvrGridLayoutManager::findItem(const QDomElement &root, const QString &id)
{
    if (root.isNull())
        return QDomElement();
    if (root.attribute(kManagerObject) == id)
        return root;
    // Iterative depth-first walk in document order.
    QDomElement node = root.firstChildElement();
    while (!node.isNull()) {
        if (node.attribute(kManagerObject) == id)
            return node;
        QDomElement next = node.firstChildElement();
        if (next.isNull()) {
            // A leaf was reached: climb until an ancestor has a next sibling, but never past root,
            // so that searching a subtree stays inside it. With root holding A (a1, a2) and B, the
            // walk goes A, a1, a2, climbs to A, takes B, then climbs to root and ends.
            QDomElement up = node;
            while (!up.isNull() && up != root) {
                next = up.nextSiblingElement();
                if (!next.isNull())
                    break;
                up = up.parentNode().toElement();
            }
            if (up == root || up.isNull())
                return QDomElement();
        }
        node = next;
    }
    return QDomElement();
}

bool QDvrGridLayoutManager::squareGrid(const QString &typeId, QSize &size, QList<QRect> &rects)
{
    // "layout.grid3x3c9" gives 3, 3 and 9 and is accepted. "layout.grid2x2" has no count, so cells
    // becomes 0 and the product 4 doesn't match. "layout.grid2x3c6" fails because the sides
    // differ.
    static const QRegularExpression pattern(
        QStringLiteral("^layout\\.grid(\\d+)x(\\d+)(?:c(\\d+))?$"));
    const QRegularExpressionMatch match = pattern.match(typeId);
    if (!match.hasMatch())
        return false;
    const int w = match.captured(1).toInt();
    const int h = match.captured(2).toInt();
    // Only the single cell goes without its count: "layout.grid1x1".
    const int cells = match.captured(3).isEmpty() ? (w == 1 ? 1 : 0) : match.captured(3).toInt();
    // A number too large for int makes toInt() return 0, which the range test also refuses. On
    // false, size and rects are left as they were.
    if (w != h || w < 1 || w > 12 || w * h != cells)
        return false;
    size = QSize(w, h);
    rects.clear();
    // Cells are numbered row by row: for 2 x 2 the order is (0,0), (1,0), (0,1), (1,1).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rects.append(QRect(x, y, 1, 1));
    return true;
}

GridDataInterface *QDvrGridLayoutManager::gridData(const QString &typeId)
{
    return gridDataObject(typeId);
}

QGridData *QDvrGridLayoutManager::gridDataObject(const QString &typeId)
{
    // A type from the catalogue takes precedence over a computed square grid of the same name. The
    // result stays owned by the manager, so callers must not delete it, and it is null for an
    // unknown name.
    if (QGridData *grid = m_types.value(typeId))
        return grid;
    if (QGridData *grid = m_squareTypes.value(typeId))
        return grid;
    QSize size;
    QList<QRect> rects;
    if (!squareGrid(typeId, size, rects))
        return nullptr;
    auto *grid = new QGridData;
    grid->setGrid(size, rects);
    m_squareTypes.insert(typeId, grid);
    return grid;
}

void QDvrGridLayoutManager::copyLayouts(QDomNode parent)
{
    // Appends a deep copy, so changes the caller makes to it don't reach the live tree that
    // layouts() returns.
    if (!m_layoutsRoot.isNull() && !parent.isNull())
        parent.appendChild(m_layoutsRoot.cloneNode(true));
}

bool QDvrGridLayoutManager::canAddChild(const QString &group)
{
    // The root's id, "group.root", lacks the group prefix, so nothing can be added directly to the
    // root.
    if (!group.startsWith(kManagerGroupPrefix))
        return false;
    const QDomElement item = element(group);
    return !item.isNull() && !item.parentNode().isNull();
}

bool QDvrGridLayoutManager::canDelete(const QString &element)
{
    // The all-cameras layout can be renamed and timed through canModifyData(), but not deleted or,
    // through canMove(), moved.
    return element.startsWith(kLayoutPrefix) && !element.contains(QLatin1String("allCameras"));
}

bool QDvrGridLayoutManager::canModifyData(const QString &element)
{
    return element.startsWith(kLayoutPrefix);
}

bool QDvrGridLayoutManager::canMove(const QString &element, const QString &afterElement)
{
    return canDelete(element) && afterElement != rootId();
}

QString QDvrGridLayoutManager::addLayout(
    const QString &name, const QString &typeId, const QString &text, int time, const QString &group)
{
    if (typeId.isEmpty() || name.isEmpty() || group.isEmpty() || !m_defaultLayouts)
        return QString();
    const QString id = m_defaultLayouts->addLayout(name, typeId, text, time, group);
    // An empty id means nothing was added, so no signal goes out.
    if (id.isEmpty())
        return id;
    emit layoutChanged(id, 2);
    if (group.contains(QLatin1String("pelk")))
        emit layoutsForDeviceChanged(group.mid(kManagerGroupPrefix.size() + 1));
    return id;
}

void QDvrGridLayoutManager::groupChanged(const QDomElement &group)
{
    if (m_defaultLayouts)
        m_defaultLayouts->saveElementLayouts(group);
    // Groups whose id lacks "pelk", such as plain folders, are stored without a device signal.
    const QString id = group.attribute(kManagerObject);
    if (id.contains(QLatin1String("pelk")))
        emit layoutsForDeviceChanged(id.mid(kManagerGroupPrefix.size() + 1));
}

void QDvrGridLayoutManager::remove(const QString &id)
{
    if (id.startsWith(kManagerGroupPrefix))
        return;
    QDomElement item = element(id);
    // The root has no parent element to be removed from, so it is refused along with unknown ids.
    if (item.isNull() || item == m_layoutsRoot)
        return;
    QDomElement group = item.parentNode().toElement();
    group.removeChild(item);
    // value() is used so that no settings object is created just to be disabled. An existing one
    // is kept in m_settings, not deleted, so pointers to it remain valid until the disconnect.
    if (QGridLayoutSettings *settings = m_settings.value(id))
        settings->setEnabled(false);
    if (m_defaultLayouts)
        m_defaultLayouts->saveElementLayouts(group);
    emit layoutChanged(id, 3);
    const QString groupId = group.attribute(kManagerObject);
    if (groupId.contains(QLatin1String("pelk")))
        emit layoutsForDeviceChanged(groupId.mid(kManagerGroupPrefix.size() + 1));
}

void QDvrGridLayoutManager::move(const QString &id, const QString &afterId)
{
    if (!canMove(id, afterId))
        return;
    QDomElement item = element(id);
    QDomElement after = element(afterId);
    if (item.isNull() || after.isNull() || item == after)
        return;
    // A layout never moves into itself; layouts have no children, but a
    // tree from outside may.
    for (QDomNode up = after; !up.isNull(); up = up.parentNode())
        if (up == item)
            return;
    QDomElement oldParent = item.parentNode().toElement();
    QDomElement newParent;
    // A group as target means "to the top of this group", though below its all-cameras layout if
    // that comes first. With [allCameras, A, B], moving B to the group gives [allCameras, B, A].
    if (afterId.startsWith(kManagerGroupPrefix)) {
        newParent = after;
        QDomElement first = after.firstChildElement();
        // The item may itself be first; its next sibling must be taken before removeChild(), which
        // cuts the sibling links. With [A, B], moving A to the group then inserts it before B and
        // leaves the order unchanged.
        if (first == item)
            first = item.nextSiblingElement();
        oldParent.removeChild(item);
        if (!first.isNull()
            && first.attribute(kManagerObject).contains(QLatin1String("allCameras")))
            newParent.insertAfter(item, first);
        else if (!first.isNull())
            newParent.insertBefore(item, first);
        else
            newParent.appendChild(item);
    } else {
        // The parent is checked before the item is taken out, so an early return can't lose the
        // item from the tree.
        newParent = after.parentNode().toElement();
        if (newParent.isNull())
            return;
        oldParent.removeChild(item);
        newParent.insertAfter(item, after);
    }
    // A move within one group stores that group once; a move between groups stores both.
    if (oldParent != newParent)
        groupChanged(oldParent);
    groupChanged(newParent);
    emit layoutChanged(id, 4);
}

void QDvrGridLayoutManager::setText(const QString &id, const QString &text)
{
    QDomElement item = element(id);
    // An unchanged text returns early, which spares a store and a signal.
    if (item.isNull() || item.attribute(kText) == text || !canModifyData(id))
        return;
    item.setAttribute(kText, text);
    if (m_defaultLayouts)
        m_defaultLayouts->saveElementLayouts(item.parentNode().toElement());
    emit layoutChanged(id, 5);
}

QString QDvrGridLayoutManager::text(const QString &id)
{
    return element(id).attribute(kText);
}

void QDvrGridLayoutManager::setTime(const QString &id, int seconds)
{
    QDomElement item = element(id);
    // The comparison is between strings, so a layout with no "time" yet still gets "0" written
    // when seconds is 0.
    if (item.isNull() || !canModifyData(id) || item.attribute(kTime) == QString::number(seconds))
        return;
    item.setAttribute(kTime, QString::number(seconds));
    if (m_defaultLayouts)
        m_defaultLayouts->saveElementLayouts(item.parentNode().toElement());
    emit layoutChanged(id, 6);
}

int QDvrGridLayoutManager::time(const QString &id)
{
    // An unknown id or a missing "time" yields 0, which appendSequence() treats as not taking
    // part.
    return element(id).attribute(kTime).toInt();
}

void QDvrGridLayoutManager::setIcon(const QString &id, const QString &icon)
{
    // An empty icon name restores the default. The id isn't looked up in the tree, so the signal
    // is sent for ids that have no element too.
    if (icon.isEmpty())
        m_services.icons().resetObjectIcon(id);
    else
        m_services.icons().setObjectIcon(id, icon);
    emit layoutChanged(id, 7);
}

bool QDvrGridLayoutManager::contains(const QString &id)
{
    // The root id counts as present even while the tree is empty, for example after its text
    // failed to parse.
    return id == rootId() || !element(id).isNull();
}

bool QDvrGridLayoutManager::isGroup(const QString &id)
{
    return id.startsWith(kManagerGroupPrefix);
}

QString QDvrGridLayoutManager::parent(const QString &id)
{
    // Empty for an unknown id and for the root, whose parent is the document and not an element.
    return element(id).parentNode().toElement().attribute(kManagerObject);
}

void QDvrGridLayoutManager::appendSequence(
    const QDomElement &group, QList<QPair<QString, int>> &out) const
{
    for (QDomElement child = group.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString id = child.attribute(kManagerObject);
        if (id.startsWith(kManagerGroupPrefix)) {
            appendSequence(child, out);
        } else {
            const int seconds = child.attribute(kTime).toInt();
            // Nested groups are flattened in document order and layouts without a positive time
            // are left out: times 10, 0 and 5 give two entries.
            if (seconds > 0)
                out.append({id, seconds});
        }
    }
}

QList<QPair<QString, int>> QDvrGridLayoutManager::sequence(const QString &group)
{
    QList<QPair<QString, int>> out;
    const QDomElement item = element(group);
    if (!item.isNull())
        appendSequence(item, out);
    return out;
}

void QDvrGridLayoutManager::appendItems(
    const QDomElement &group, QList<QPair<QString, QString>> &out) const
{
    for (QDomElement child = group.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString id = child.attribute(kManagerObject);
        // Same flattening as appendSequence(), but every layout is listed, timed or not.
        if (id.startsWith(kManagerGroupPrefix))
            appendItems(child, out);
        else
            out.append({id, child.attribute(kText)});
    }
}

QList<QPair<QString, QString>> QDvrGridLayoutManager::items(const QString &group)
{
    QList<QPair<QString, QString>> out;
    const QDomElement item = element(group);
    if (!item.isNull())
        appendItems(item, out);
    return out;
}

void QDvrGridLayoutManager::appendRecorderGroup(const QString &recorderId, QDomNode parent)
{
    const QDomElement item = element(kManagerGroupPrefix + QLatin1Char('.') + recorderId);
    if (!item.isNull() && !parent.isNull())
        parent.appendChild(item.cloneNode(true));
}

QGridLayoutSettings *QDvrGridLayoutManager::settingsObject(const QString &id)
{
    // operator[] inserts a null for a new id, and the reference lets the new object be stored in
    // that same slot. The id isn't checked against the tree. Callers must not keep the pointer
    // past a disconnect, when the objects are deleted.
    QGridLayoutSettings *&settings = m_settings[id];
    if (!settings)
        settings = new QGridLayoutSettings(m_services, id, QString());
    return settings;
}

GridLayoutSettingsInterface *QDvrGridLayoutManager::settings(const QString &id)
{
    return settingsObject(id);
}

void QDvrGridLayoutManager::onLoadSettings()
{
    IfDeviceManager *devices = m_services.app().deviceManager();
    // Clearing first keeps a second load from connecting the callback twice.
    m_callbacks.clear();
    // The recorder controller's list is followed when there is one, else the device manager. With
    // neither, the tree changes only through this slot or rebuild().
    IfNotify *source = m_recorders ? m_recorders->dvrListNotify()
        : devices                  ? static_cast<IfNotify *>(devices->notifier())
                                   : nullptr;
    if (source)
        m_callbacks.connect(source, this, &QDvrGridLayoutManager::onTreeChanged);

    SettingsManagerInterface &settings = m_services.settings();
    m_localSettings.reset(settings.localSettings(QStringLiteral("layoutManager")));
    m_globalSettings.reset(settings.globalSettings(QStringLiteral("layoutManager")));
    // The default-layouts object gets plain pointers; ownership stays with the two unique_ptr
    // members, so it must receive the new ones before rebuildTree() uses it.
    if (m_defaultLayouts)
        m_defaultLayouts->setSettingsGroups(m_localSettings.get(), m_globalSettings.get());
    rebuildTree();
}

void QDvrGridLayoutManager::onTreeChanged(IfUnknownObject *, int)
{
    rebuildTree();
}

void QDvrGridLayoutManager::rebuildTree()
{
    // Outside the span from loadSettings to saveSettings there are no settings groups to fill the
    // tree from, so a rebuild requested then does nothing and the old tree stays.
    if (!m_localSettings || !m_globalSettings)
        return;
    // A source set with setTreeSource() wins over the recorder controller. If its text doesn't
    // parse, the document is cleared and m_layoutsRoot becomes null, which findItem() answers with
    // a null element.
    if (m_treeSource || m_recorders) {
        m_treeDocument.clear();
        if (!m_treeDocument.setContent(m_treeSource ? m_treeSource() : m_recorders->dvrTree()))
            m_treeDocument.clear();
        m_layoutsRoot = m_treeDocument.documentElement();
    } else {
        // Without a controller a flat tree is made here: one root with a child for each device
        // whose id starts with "pelk".
        m_treeDocument.clear();
        m_layoutsRoot = m_treeDocument.createElement(QStringLiteral("item"));
        m_layoutsRoot.setAttribute(kText, tr("DVRs"));
        m_layoutsRoot.setAttribute(kManagerObject, rootId());
        m_layoutsRoot.setAttribute(QStringLiteral("icon"), QStringLiteral("folder"));
        m_layoutsRoot.setAttribute(QStringLiteral("group"), QStringLiteral("1"));
        m_treeDocument.appendChild(m_layoutsRoot);
        if (IfDeviceManager *devices = m_services.app().deviceManager()) {
            for (const QString &id : devices->deviceIds()) {
                if (!id.startsWith(QLatin1String("pelk")))
                    continue;
                QDomElement item = m_treeDocument.createElement(QStringLiteral("item"));
                item.setAttribute(kText, devices->deviceName(id));
                item.setAttribute(kManagerObject, id);
                item.setAttribute(QStringLiteral("icon"), QStringLiteral("pelk"));
                m_layoutsRoot.appendChild(item);
            }
        }
    }
    // Runs after every rebuild because the new document holds none of the old elements. Any
    // QDomElement kept from before no longer belongs to the live tree.
    if (m_defaultLayouts)
        m_defaultLayouts->attachTree(m_layoutsRoot, &m_settings);
    // The empty id with reason 0 says that the whole tree changed, not one layout.
    emit layoutChanged(QString(), 0);
}

void QDvrGridLayoutManager::onSaveSettings()
{
    // detach() comes before the resets below, because the default-layouts object was given plain
    // pointers to both settings groups.
    if (m_defaultLayouts)
        m_defaultLayouts->detach();
    m_callbacks.clear();
    // Edits still waiting for their save timer, and the grids of layouts
    // made since, are written while the server still takes them.
    for (QGridLayoutSettings *settings : std::as_const(m_settings))
        settings->savePending();
    // Released only after savePending() has run, since layoutSettings() returns null from here on.
    m_localSettings.reset();
    m_globalSettings.reset();
}

void QDvrGridLayoutManager::onConnectionStateChanged()
{
    // The slot takes no argument and asks the connection for its state; every state but
    // Disconnected leaves the settings objects alone.
    if (m_services.connection().connectionState() != Disconnected)
        return;
    qDeleteAll(m_settings);
    // qDeleteAll() leaves the dangling pointers in the hash, so it must be emptied before
    // settingsObject() looks up an id again.
    m_settings.clear();
}
