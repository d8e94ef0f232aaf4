/*
 * Keeps a table from name to QObject, fills it with built-in objects and with plug-ins found in a
 * folder, and takes it down again. Table and load list hold weak pointers while ownership runs
 * through the QObject parent that registerObject sets, so an object deleted elsewhere reads as
 * null. remove and unloadPlugins take an entry out of the table before retire calls unregister and
 * deletes the object.
 */
#include "client/shell/pluginmanager.h"

#include "client/shell/apploginterface.h"
#include "client/shell/kivinterface.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

QPluginManager::QPluginManager(AppLogInterface &log, QObject *parent)
    : QObject(parent)
    , m_log(log)
{ }

QPluginManager::~QPluginManager() = default;

QStringList QPluginManager::names() const
{
    return m_objects.keys();
}

bool QPluginManager::add(QObject *object)
{
    return object && registerObject(object->objectName(), object);
}

// The key alone decides whether a name is taken: if its object was deleted elsewhere, the name
// still blocks a new registration until it is removed, though isRegistered already answers false.
bool QPluginManager::registerObject(const QString &name, QObject *object)
{
    if (!object || name.isEmpty() || m_objects.contains(name))
        return false;
    m_objects.insert(name, object);
    object->setParent(this);
    return true;
}

bool QPluginManager::remove(const QString &name)
{
    const auto it = m_objects.find(name);
    if (it == m_objects.end())
        return false;
    // The entry goes first, so code run by unregister no longer finds the name. An entry whose
    // object is already gone still counts as removed.
    QPointer<QObject> object = it.value();
    m_objects.erase(it);
    if (object) {
        m_loadedPlugins.removeAll(object);
        retire(object, false);
    }
    return true;
}

QObject *QPluginManager::object(const QString &name) const
{
    return m_objects.value(name).data();
}

bool QPluginManager::isRegistered(const QString &name) const
{
    return !m_objects.value(name).isNull();
}

QList<QObject *> QPluginManager::loadedPlugins() const
{
    QList<QObject *> result;
    for (const QPointer<QObject> &plugin : m_loadedPlugins)
        result.append(plugin.data());
    return result;
}

void QPluginManager::log(const QString &message, const QString &id)
{
    m_log.write(message, id);
}

void QPluginManager::retire(QObject *object, bool logExit)
{
    // unregister is the plug-in's own code and may end in the object's deletion; the guard is then
    // null, and deleting null does nothing.
    QPointer<QObject> guard(object);
    if (auto *plugin = qobject_cast<KivPluginInterface *>(object)) {
        const QString name = object->objectName();
        plugin->unregister();
        if (logExit)
            log(QStringLiteral("Plugin exited"), name);
    }
    delete guard.data();
}

// Run as uid 1000, a path owned by uid 0 or 1000 passes the owner test and one of uid 1001 does
// not. Mode 0755 then passes, while 0775 is refused for its group write bit.
QString QPluginManager::ownershipProblem(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("cannot be examined");
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return QStringLiteral("owned by another user (uid %1)").arg(info.st_uid);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("writable by group or others");
    return QString();
}

void QPluginManager::loadPlugins(const QString &folderPath, KivInterface *shell)
{
    // A copy of the names, because initialize may register or remove objects and so change the
    // table during the loop.
    const QList<QString> registered = m_objects.keys();
    for (const QString &name : registered) {
        QObject *object = m_objects.value(name);
        auto *plugin = qobject_cast<KivPluginInterface *>(object);
        if (plugin && !plugin->initialize(folderPath, shell))
            log(QStringLiteral("Unable to initialize plugin"), name);
        else
            log(QStringLiteral("Plugin was successfully loaded"), name);
    }
    // An empty path would make QDir read the current working directory.
    if (folderPath.isEmpty())
        return;

    const QDir folder(folderPath);
    const QFileInfoList entries = folder.entryInfoList(
        {QStringLiteral("*plugin*")}, QDir::Files | QDir::System, QDir::Name);
    if (entries.isEmpty())
        return;
    const QString folderProblem = ownershipProblem(folder.absolutePath());

    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !QLibrary::isLibrary(entry.fileName()))
            continue;
        const QString problem = folderProblem.isEmpty()
            ? ownershipProblem(entry.absoluteFilePath())
            : QStringLiteral("its folder is ") + folderProblem;
        if (!problem.isEmpty()) {
            log(QStringLiteral("Unable to load plugin: ") + problem, entry.fileName());
            continue;
        }
        // The loader may go out of scope each round: its destructor leaves the library loaded, and
        // only unload releases it.
        QPluginLoader loader(entry.absoluteFilePath());
        QObject *instance = loader.instance();
        if (!instance) {
            // The loader's own words say why (not a library, a missing
            // dependency, no plug-in object ...).
            log(QStringLiteral("Unable to load plugin"), entry.fileName());
            log(QStringLiteral("Reason: %1").arg(loader.errorString()), entry.fileName());
            continue;
        }
        const QString name = instance->objectName();
        if (!registerObject(name, instance)) {
            log(QStringLiteral("Unable to add plugin"), name);
            // The registry refused the instance for an empty or taken name, so it holds no pointer
            // into the library.
            loader.unload();
            continue;
        }
        auto *plugin = qobject_cast<KivPluginInterface *>(instance);
        if (plugin && !plugin->initialize(folderPath, shell)) {
            log(QStringLiteral("Unable to initialize plugin"), name);
            // Unregistered, then deleted; the library stays loaded.
            remove(name);
            continue;
        }
        log(QStringLiteral("Plugin was successfully loaded"), name);
        m_loadedPlugins.append(instance);
    }
}

void QPluginManager::unloadPlugins()
{
    // Taken out first, so that a remove called from some unregister cannot change the list being
    // walked; a plug-in deleted that way reads as null below.
    const QList<QPointer<QObject>> loaded = std::exchange(m_loadedPlugins, {});
    for (auto it = loaded.crbegin(); it != loaded.crend(); ++it) {
        QObject *object = it->data();
        if (!object)
            continue;
        // The pointer is compared as well, since the name may by now belong to another object.
        const auto entry = m_objects.find(object->objectName());
        if (entry != m_objects.end() && entry.value() == object)
            m_objects.erase(entry);
        retire(object, true);
    }
    QStringList remaining = m_objects.keys();
    std::reverse(remaining.begin(), remaining.end());
    for (const QString &name : remaining) {
        const auto entry = m_objects.find(name);
        if (entry == m_objects.end())
            continue; // removed by a plug-in's unregister
        QPointer<QObject> object = entry.value();
        m_objects.erase(entry);
        if (object)
            retire(object, true);
    }
    // Objects registered while the loop above ran are not in its list: their names are dropped
    // here, and the QObject destructor deletes them as children without unregister.
    m_objects.clear();
}
