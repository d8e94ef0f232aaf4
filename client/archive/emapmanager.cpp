/*
 * Keeps three tables in step with the recorder tree: the e-maps that may have a scene, the scenes
 * already made, and the recorder behind each e-map name. A reload parses the controller's XML,
 * rewrites the object names in place, collects the elements and then drops the scenes whose name
 * is gone. Scenes are made lazily through scene(), so a lookup, addObject or findEmapOfObject may
 * create one and store its default layout. Nothing is built until onLoadSettings has supplied the
 * settings object, and onSaveSettings ends that state.
 */
#include "client/archive/emapmanager.h"

#include "client/archive/emapscene.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/recordercontroller.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "media/schemahelpers.h"

#include <QBitArray>
#include <QDomNodeList>
#include <QPointF>

namespace {

const QString kObject = QStringLiteral("object");
// An element that carries this attribute is handled as a group, one without it as a recorder.
const QString kGroup = QStringLiteral("group");
const QString kEmapPrefix = QStringLiteral("emap.");

using QEmapDefaults::kAngleOfView;
using QEmapDefaults::kRadius;
using QEmapDefaults::kRotation;
// Default items stand 32 units apart, one row per channel kind.
// Default items stand one item's icon and label apart (an item draws its
// label 100 wide and 54 high), eight to a row, so that none covers another.
constexpr double kColumnStep = 110;
constexpr double kRowStep = 64;
constexpr int kPerRow = 8;

// The place of the index-th default item of a run that starts at row.
QPointF defaultPosition(int index, int row)
{
    // Index 10 in a run that starts at row 1 falls in column 2 of the run's second row: x = 110 *
    // 2 = 220, y = 64 * (1 + 1) = 128.
    return QPointF(kColumnStep * (index % kPerRow), kRowStep * (row + index / kPerRow));
}

} // namespace

QEmapManager::QEmapManager(const QConsoleServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_callbacks(std::make_unique<QCoreCallback>(&services.taskScheduler()))
{
    m_controller = findDvrController(&services.app());
    // Without the recorder controller there is no tree: the manager stays
    // empty for the whole run.
    if (!m_controller)
        return;
    // The signals are found by name at run time on the object behind the interface. If that object
    // is no QObject, nothing is connected and the manager stays unloaded.
    if (auto *connection = dynamic_cast<QObject *>(&services.connection())) {
        connect(connection, SIGNAL(loadSettings()), this, SLOT(onLoadSettings()));
        connect(connection, SIGNAL(saveSettings()), this, SLOT(onSaveSettings()));
    }
}

QEmapManager::~QEmapManager()
{
    // The callbacks go first so that no recorder list reaches a half-destroyed manager. The scenes
    // go before m_settings because each one deletes a child group that was taken from it.
    m_callbacks.reset();
    deleteScenes();
    delete std::exchange(m_settings, nullptr);
}

QString QEmapManager::emapName(const QString &object)
{
    if (!object.contains(QLatin1Char('.')))
        return kEmapPrefix + object;
    // Everything after the first dot is kept, so "group.a.b" becomes "emap.a.b".
    return kEmapPrefix + object.section(QLatin1Char('.'), 1);
}

void QEmapManager::appendEmapTree(QDomNode parent)
{
    if (m_root.isNull() || parent.isNull())
        return;
    // The subtree is copied into the parent's own document, so m_root keeps its place in
    // m_document and later changes to the copy do not reach it.
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    parent.appendChild(document.importNode(m_root, true));
}

QString QEmapManager::emapRootName()
{
    return QStringLiteral("emap.root");
}

QDomElement QEmapManager::findEmap(const QString &name) const
{
    if (m_root.isNull())
        return {};
    return findDomElementByObject(m_root, name, true, false);
}

QString QEmapManager::parentEmap(const QString &name)
{
    // An unknown name gives a null element, whose parent is no element either, so the result is
    // empty. For a direct child of the root the result is the root's own object attribute, which
    // renameObjects leaves as the controller sent it.
    const QDomElement element = findEmap(name);
    const QDomNode parent = element.parentNode();
    return parent.isElement() ? parent.toElement().attribute(kObject) : QString();
}

QString QEmapManager::emapText(const QString &name)
{
    return findEmap(name).attribute(QStringLiteral("text"));
}

QString QEmapManager::emapIcon(const QString &name)
{
    return findEmap(name).attribute(QStringLiteral("icon"));
}

QString QEmapManager::findEmapOfObject(const QString &object)
{
    // Every scene is asked: the ones not made yet are made.
    for (auto it = m_emaps.constBegin(); it != m_emaps.constEnd(); ++it)
        if (QEmapScene *found = scene(it.key()); found && found->objects().contains(object))
            return it.key();
    // The table is a hash, so when several e-maps hold the object, which of them is returned
    // follows no fixed order. Making scenes inside the loop changes m_scenes and not m_emaps,
    // which keeps the iterator valid.
    return QString();
}

bool QEmapManager::addObject(const QString &emap, const QString &object)
{
    QEmapScene *target = scene(emap);
    if (object.isEmpty() || !target)
        return false;
    // A scene made by the lookup above already has its stored or default items, so the new one
    // comes on top of them. The scene stores the change itself.
    target->addEmapItem(object, QPointF(0, 0), kRotation, kAngleOfView, kRadius);
    return true;
}

bool QEmapManager::removeObject(const QString &emap, const QString &object)
{
    QEmapScene *target = scene(emap);
    if (object.isEmpty() || !target)
        return false;
    // The true that follows means that the e-map exists, not that the object was found on it.
    target->removeEmapItem(object);
    return true;
}

QEmapScene *QEmapManager::scene(const QString &name)
{
    // The pointer handed out stays valid only until a reload drops the e-map or the settings are
    // saved, so callers should not keep it unguarded.
    if (QEmapScene *made = m_scenes.value(name))
        return made;
    const auto it = m_emaps.constFind(name);
    return it == m_emaps.constEnd() ? nullptr : createScene(name, it.value());
}

void QEmapManager::onLoadSettings()
{
    delete std::exchange(
        m_settings, m_services.settings().globalSettings(QStringLiteral("emapManager")));
    if (!m_controller || !m_settings)
        return;
    // Clearing before connecting keeps a repeated load from leaving two subscriptions, each of
    // which would rebuild the tree.
    m_callbacks->clear();
    m_callbacks->connect(m_controller->dvrListNotify(), this, &QEmapManager::reloadEmapTree);
    // Builds from what the controller holds now instead of waiting for the next recorder list.
    reloadEmapTree();
}

void QEmapManager::onSaveSettings()
{
    m_callbacks->clear();
    deleteScenes();
    delete std::exchange(m_settings, nullptr);
}

void QEmapManager::deleteScenes()
{
    // Both tables are emptied before any scene is deleted, so a scene() call made during the
    // deletion finds neither a dying scene nor an element to make a new one from.
    const QHash<QString, QEmapScene *> scenes = std::exchange(m_scenes, {});
    m_emaps.clear();
    qDeleteAll(scenes);
}

void QEmapManager::reloadEmapTree()
{
    if (!m_controller || !m_settings)
        return;
    // A tree that does not parse leaves an empty or partial document.
    m_document.setContent(m_controller->dvrTree());
    // The elements are handles into the parsed document, so the root and both tables are filled
    // anew after each parse. Renaming has to come before collecting, because the tables and the
    // scene loop below look e-maps up by their new names.
    m_root = m_document.documentElement();
    m_recorders.clear();
    m_emaps.clear();
    renameObjects(m_root);
    collectEmaps(m_root);

    for (auto it = m_scenes.begin(); it != m_scenes.end();) {
        const auto emap = m_emaps.constFind(it.key());
        if (emap == m_emaps.constEnd()) {
            // erase() returns the next entry, so only the branch that keeps a scene advances the
            // iterator.
            delete it.value();
            it = m_scenes.erase(it);
            continue;
        }
        // A recorder whose description came only after its e-map was made
        // gets the defaults now, unless anything was stored for it.
        QEmapScene *scene = it.value();
        // An empty scene alone does not prove that nothing was stored: saveSettings writes its
        // keys even after the last item was removed. The key list tells the two cases apart, so an
        // e-map emptied on purpose is not filled again.
        GlobalSettingsInterface *stored = scene->settingsObject();
        const QString recorder = m_recorders.value(it.key());
        if (!emap->hasAttribute(kGroup) && scene->emapItems().isEmpty() && stored
            && stored->allKeys().isEmpty() && !recorder.isEmpty()
            && !m_controller->dvrInfo(recorder).schema.isEmpty())
            addRecorderDefaults(scene, recorder);
        ++it;
    }
    // Sent last, so that a listener sees a tree, tables and scenes that agree.
    emit emapTreeChanged();
}

// The element is passed by value, yet the document itself changes, since QDom elements share their
// node. The element passed in is not renamed, only what lies below it.
void QEmapManager::renameObjects(QDomElement element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.hasAttribute(kObject)) {
            // Read before it is overwritten: the recorder's original name is needed later to ask
            // the controller for its description.
            const QString object = child.attribute(kObject);
            const QString name = emapName(object);
            child.setAttribute(kObject, name);
            if (!child.hasAttribute(kGroup))
                m_recorders.insert(name, object);
        }
        renameObjects(child);
    }
}

void QEmapManager::collectEmaps(const QDomElement &element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        // An element without object has no e-map; its children still do.
        const QString name = child.attribute(kObject);
        if (!name.isEmpty() && !m_emaps.contains(name))
            m_emaps.insert(name, child);
        collectEmaps(child);
    }
}

QEmapScene *QEmapManager::createScene(const QString &name, const QDomElement &element)
{
    if (!m_settings)
        return nullptr;
    // replace() works in place, hence the copy of the name. "emap.12" gives the group "emap_12".
    GlobalSettingsInterface *group = m_settings->group(QString(name).replace('.', '_'));
    // The scene takes over the group and deletes it. Its constructor loads the stored items
    // without writing, so the key check below still tells whether anything was stored before.
    auto *scene = new QEmapScene(m_services, group, name, this);
    m_scenes.insert(name, scene);
    // Never stored: the defaults, each stored at once.
    if (group->allKeys().isEmpty()) {
        if (element.hasAttribute(kGroup)) {
            // A child that is no element or has no object yields an empty name, which addEmapItem
            // ignores; its place in the row stays free.
            const QDomNodeList members = element.childNodes();
            for (int i = 0; i < members.size(); ++i)
                scene->addEmapItem(members.at(i).toElement().attribute(kObject),
                    defaultPosition(i, 0), kRotation, kAngleOfView, kRadius);
        } else {
            addRecorderDefaults(scene, m_recorders.value(name));
        }
    }
    return scene;
}

void QEmapManager::addRecorderDefaults(QEmapScene *scene, const QString &recorder)
{
    IfDeviceManager *devices = m_services.app().deviceManager();
    QIfHolder<IfDeviceInfo> device;
    if (recorder.isEmpty() || !devices || !devices->createDevice(recorder, device.slot())
        || !device)
        return;
    // With an empty description no channels are expected here. The scene then stays empty and
    // unstored, and reloadEmapTree tries again once a description is there.
    device->readXml(m_controller->dvrInfo(recorder).schema);
    // One run of rows per kind, each channel at its number's place.
    int row = 0;
    for (const char *name : {"video", "audio", "input", "output"}) {
        const QString kind = QLatin1String(name);
        // Present live or in the first archive.
        const QBitArray mask = device->mask(kind, 3, -1);
        int last = -1;
        for (int i = 0; i < mask.size(); ++i) {
            if (mask.testBit(i)) {
                scene->addEmapItem(device->channelPath(kind, i, -1), defaultPosition(i, row),
                    kRotation, kAngleOfView, kRadius);
                last = i;
            }
        }
        // With video channels 0, 3 and 9, last is 9 and the run takes 9 / 8 + 1 = 2 rows, so audio
        // starts at row 2. A kind without channels takes no row.
        if (last >= 0)
            row += last / kPerRow + 1;
    }
}
