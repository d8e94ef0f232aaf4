/*
 * Holds plug-ins by name, both those the program adds itself and those found in shared libraries,
 * and drives them through their lifecycle. Built-in ones must be added before loadPlugins, which
 * loads the libraries of a folder, appends their plug-ins to the same load order and then
 * initialises the whole list. Start and data loading follow that order; data unloading, stopping
 * and the final teardown reverse it. unloadPlugins ends the cycle by deleting the plug-ins before
 * their libraries go. No lock is taken here.
 */
#include "core/corepluginmanager.h"

#include "core/check.h"
#include "core/ifapplog.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {
const QString kCategory = QStringLiteral("Core");

bool writableByOthers(const QFileInfo &info)
{
    return info.permissions() & (QFile::WriteGroup | QFile::WriteOther);
}

// Asks the object itself for the interface instead of relying on the stored pointer; null comes
// back for a missing plug-in or one that does not answer to IfPlugin.
IfPlugin *pluginFace(IfPlugin *plugin)
{
    void *out = nullptr;
    if (!plugin || !plugin->queryInterface(IfPlugin::kId, &out))
        return nullptr;
    return static_cast<IfPlugin *>(out);
}

// A text that a plug-in hands out may be a literal in its library's memory;
// the manager keeps its own copy so that the text outlives the library.
QString ownCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

// Also used after a failed load, hence the test. The QLibrary object is deleted here, so nothing
// may be read from it afterwards.
void dropLibrary(QLibrary *library)
{
    if (library->isLoaded())
        library->unload();
    delete library;
}
} // namespace

QCorePluginManager::QCorePluginManager(IfUnknownInterface *app, IfAppLog *log)
    : m_app(app)
    , m_log(log)
{ }

// Deletes no plug-ins and unloads no libraries; that is the work of unloadPlugins, which has to
// run first.
QCorePluginManager::~QCorePluginManager() = default;

bool QCorePluginManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPluginManager>(this, id, out);
}

void QCorePluginManager::log(const QString &message, const QString &source)
{
    if (m_log)
        m_log->log(message, source, kCategory);
}

bool QCorePluginManager::addPlugin(IfPlugin *plugin)
{
    Q_CHECK_LOG(m_log, plugin, "Core", return false);
    return addPlugin(ownCopy(plugin->name()), plugin);
}

bool QCorePluginManager::addPlugin(const QString &name, IfPlugin *plugin)
{
    // A program's built-in plug-in that is refused would be missing without a
    // word: each refusal is logged.
    Q_CHECK_LOG(m_log, plugin, "Core", return false);
    // m_loading is set from the start of loadPlugins until the end of unloadPlugins. A plug-in
    // added in between, for example from another one's init, would change m_loadOrder while it is
    // being walked.
    Q_CHECK_LOG(m_log, !m_loading, "Core", return false);
    // On refusal the plug-in stays with the caller. Once accepted, it is deleted by unloadPlugins.
    if (m_plugins.contains(name)) {
        log(QStringLiteral("Can't add plugin: the name is taken"), name);
        return false;
    }
    const QString key = ownCopy(name);
    m_plugins.insert(key, plugin);
    m_loadOrder.append(key);
    return true;
}

QStringList QCorePluginManager::pluginNames()
{
    return m_plugins.keys();
}

bool QCorePluginManager::queryPlugin(const QString &name, const QIfId &id, void **out)
{
    IfPlugin *p = m_plugins.value(name);
    if (!p)
        return false;
    return p->queryInterface(id, out);
}

IfPlugin *QCorePluginManager::plugin(const QString &name)
{
    return m_plugins.value(name);
}

void QCorePluginManager::loadLibraries(const QString &folder)
{
    const QDir dir(folder);
    const QFileInfo folderInfo(dir.absolutePath());
    // Sorting by file name makes the load order, and with it the init order, the same on each run
    // with the same files.
    const QFileInfoList files
        = dir.entryInfoList({QStringLiteral("*plugin*")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files) {
        // A link could lead to a file in another folder, whose permissions the test below does not
        // look at. isLibrary judges by the file name alone.
        if (file.isSymLink() || !QLibrary::isLibrary(file.fileName()))
            continue;
        const QString fileName = file.fileName();
        // The folder counts as well as the file, because write access to a folder is enough to
        // replace a file in it.
        if (writableByOthers(file) || writableByOthers(folderInfo)) {
            log(QStringLiteral(
                    "Plugin not loaded: the file or its folder is writable by group or others"),
                fileName);
            continue;
        }
        auto *library = new QLibrary(file.absoluteFilePath());
        if (!library->load()) {
            // The loader's own words say why (not a library, a missing
            // dependency, a wrong architecture ...).
            const QString reason = library->errorString();
            // The reason was copied out first, since this call deletes the object that holds it.
            dropLibrary(library);
            log(QStringLiteral("Unable to load plugin"), fileName);
            log(QStringLiteral("Reason: %1").arg(reason), fileName);
            continue;
        }
        auto create = reinterpret_cast<QPluginObjectFunction>(library->resolve("pluginObject"));
        if (!create) {
            dropLibrary(library);
            log(QStringLiteral("Unable to load plugin"), fileName);
            continue;
        }
        IfPlugin *plugin = create();
        if (!plugin) {
            dropLibrary(library);
            log(QStringLiteral("IfPlugin object not found"), fileName);
            continue;
        }
        const QString name = ownCopy(plugin->name());
        // The first holder of a name keeps it. Built-in plug-ins are registered before the
        // libraries are read, so a library cannot replace one of them.
        if (m_plugins.contains(name)) {
            // Its code lives in the library: delete it before the library goes.
            plugin->deleteThis();
            dropLibrary(library);
            log(QStringLiteral("Can't add plugin"), fileName);
            continue;
        }
        m_loadOrder.append(name);
        m_plugins.insert(name, plugin);
        // Kept so that the library stays loaded for as long as its plug-in exists; unloadPlugins
        // lets it go.
        m_libraries.append(library);
        log(QStringLiteral("Plugin was successfully loaded"), fileName);
    }
}

void QCorePluginManager::loadPlugins(const QString &folder)
{
    m_loading = true;
    // An empty folder skips the library search, but built-in plug-ins are still initialised below.
    if (!folder.isEmpty())
        loadLibraries(folder);
    for (const QString &name : qAsConst(m_loadOrder)) {
        IfPlugin *plugin = pluginFace(m_plugins.value(name));
        if (!plugin) {
            log(QStringLiteral("IfPlugin interface not found"), name);
            continue;
        }
        // The result is just logged: a plug-in whose init fails stays in the table and still gets
        // the later lifecycle calls.
        if (plugin->init(m_app, folder))
            log(QStringLiteral("Plugin was successfully loaded"), name);
        else
            log(QStringLiteral("Plugin could not be initialized"), name);
    }
}

template <class Fn> void QCorePluginManager::forEach(bool reverse, Fn fn)
{
    // Walks a copy, so a plug-in call that changes m_loadOrder cannot disturb the loop. In reverse
    // with three plug-ins, i = 0 takes index 2 and i = 2 takes index 0.
    const QStringList order = m_loadOrder;
    for (int i = 0; i < order.size(); ++i) {
        const QString &name = order.at(reverse ? order.size() - 1 - i : i);
        if (IfPlugin *plugin = pluginFace(m_plugins.value(name)))
            fn(plugin);
    }
}

void QCorePluginManager::startPlugins()
{
    forEach(false, [](IfPlugin *p) { p->start(); });
}

void QCorePluginManager::loadPluginData()
{
    forEach(false, [](IfPlugin *p) { p->load(); });
}

void QCorePluginManager::unloadPluginData()
{
    forEach(true, [](IfPlugin *p) { p->unload(); });
}

void QCorePluginManager::stopPlugins()
{
    forEach(true, [](IfPlugin *p) { p->stop(); });
}

void QCorePluginManager::unloadPlugins()
{
    // Two passes: exit is called throughout before the first plug-in is deleted, so a plug-in can
    // still reach the others by name during its exit.
    for (int i = m_loadOrder.size() - 1; i >= 0; --i) {
        const QString &name = m_loadOrder.at(i);
        log(QStringLiteral("Plugin exiting"), name);
        if (IfPlugin *plugin = pluginFace(m_plugins.value(name))) {
            plugin->exit();
            log(QStringLiteral("Plugin exited"), name);
        }
    }
    for (int i = m_loadOrder.size() - 1; i >= 0; --i) {
        const QString &name = m_loadOrder.at(i);
        log(QStringLiteral("Deleting plugin"), name);
        if (IfPlugin *plugin = pluginFace(m_plugins.value(name)))
            plugin->deleteThis();
    }
    // The pointers are dead after the deletions, so the tables are emptied before anything else
    // can look them up.
    m_plugins.clear();
    m_loadOrder.clear();
    // Libraries go last, because the code of the plug-ins, including what deleteThis runs, lives
    // in them. The file name is logged before the library object is deleted.
    for (QLibrary *library : qAsConst(m_libraries)) {
        log(QStringLiteral("Unloading plugin"), library->fileName());
        dropLibrary(library);
    }
    m_libraries.clear();
    // Opens the manager for addPlugin again.
    m_loading = false;
}
