/*
 * Keeps windows and their view states in two tables by name, and follows the shell's connection to
 * load or drop the stored views. Registering a window also creates its state; the state outlives
 * the window's removal and is freed with the manager. On connect each existing state opens its own
 * child of the "windows" settings group, and on disconnect these children are closed before their
 * parent. Startup records take a separate path, through a settings group opened for the single
 * load or save. Renderer texts have a table of their own, the one part guarded by a mutex.
 */
#include "client/shell/windowmanager.h"

#include "client/shell/apploginterface.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"

#include <QApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QMutexLocker>
#include <QSettings>

namespace {
const QString kCurrView = QStringLiteral("currView");
const QString kPrevView = QStringLiteral("prevView");
// Views with this prefix are the ones setView remembers a way back from.
const QString kVideo = QStringLiteral("video.");
} // namespace

// A missing key gives the default named here, so an empty group reads as a disabled record on
// monitor 0. QSettings keeps its first error, so an earlier failure on the same object also makes
// the result false.
bool QWindowSettings::load(QSettings &settings, const QString &group)
{
    settings.beginGroup(group);
    enabled = settings.value(QStringLiteral("enabled"), false).toBool();
    locked = settings.value(QStringLiteral("locked"), false).toBool();
    monitor = settings.value(QStringLiteral("monitor"), 0).toInt();
    title = settings.value(QStringLiteral("title")).toString();
    settings.endGroup();
    return settings.status() == QSettings::NoError;
}

bool QWindowSettings::save(QSettings &settings, const QString &group) const
{
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("enabled"), enabled);
    settings.setValue(QStringLiteral("locked"), locked);
    settings.setValue(QStringLiteral("monitor"), monitor);
    settings.setValue(QStringLiteral("title"), title);
    settings.endGroup();
    // QSettings may write to storage later, so true means no error so far, not that the values are
    // on disk.
    return settings.status() == QSettings::NoError;
}

bool QWindowSettingsList::load(QSettings &settings, int *storedCount)
{
    // A negative count becomes 0 and text that is no number reads as 0, so resize() below never
    // gets a negative size.
    const int stored = qMax(0, settings.value(QStringLiteral("count"), 0).toInt());
    if (storedCount)
        *storedCount = stored;
    // With a count of 40 in the file, *storedCount is 40 and 16 records are read.
    const int count = qMin(stored, kMaxRecords);
    // Emptied before the resize so that each record starts from its defaults; otherwise old
    // records would keep their marked flag, which load() does not set.
    clear();
    resize(count);
    bool ok = true;
    // The record's load stands left of the &&, so the remaining records are still read after one
    // has failed.
    for (int i = 0; i < count; ++i)
        ok = (*this)[i].load(settings, QStringLiteral("window") + QString::number(i)) && ok;
    return ok;
}

bool QWindowSettingsList::save(QSettings &settings) const
{
    // The count decides what a later load reads: when a list shrinks from 5 records to 3, the
    // groups window3 and window4 are not removed here but are no longer read.
    settings.setValue(QStringLiteral("count"), size());
    bool ok = true;
    for (int i = 0; i < size(); ++i)
        ok = at(i).save(settings, QStringLiteral("window") + QString::number(i)) && ok;
    return ok;
}

// The manager is stored but not made the QObject parent; the states are deleted by
// ~QWindowManager.
QWindowState::QWindowState(const QString &windowName, QObject *manager)
    : m_windowName(windowName)
    , m_manager(manager)
{ }

QWindowState::~QWindowState()
{
    delete m_settings;
}

// Assigns the views directly instead of through setView, which would write them back and could
// clear the previous view just read. Without a parent group both views end empty. The signal is
// sent even when the view is the same as before.
void QWindowState::loadViews(LocalSettingsInterface *windows)
{
    delete std::exchange(m_settings, nullptr);
    if (windows)
        m_settings = windows->group(m_windowName);
    m_view = m_settings ? m_settings->value(kCurrView).toString() : QString();
    m_previous = m_settings ? m_settings->value(kPrevView).toString() : QString();
    emit currentViewChanged(m_view);
}

// Bypasses setView, so the stored keys stay as they are and the next loadViews can bring the views
// back.
void QWindowState::dropViews()
{
    m_view.clear();
    m_previous.clear();
    delete std::exchange(m_settings, nullptr);
}

void QWindowState::setView(const QString &view)
{
    if (view == m_view)
        return;
    // Only the step from another view into video is remembered. Going "map", "video.1", "video.2"
    // leaves "map" as the previous view, and a later non-video view clears it.
    if (view.startsWith(kVideo)) {
        if (!m_view.startsWith(kVideo))
            m_previous = m_view;
    } else {
        m_previous.clear();
    }
    m_view = view;
    emit currentViewChanged(m_view);
    // Checked and written after the signal, from the members: if a receiver changes the view
    // again, the newer values are what gets stored.
    if (m_settings) {
        m_settings->setValue(kPrevView, m_previous);
        m_settings->setValue(kCurrView, m_view);
    }
}

// Goes back one step only: a previous view recorded by setView never has the video prefix, so
// restoring it clears m_previous and a second call returns false.
bool QWindowState::restoreView()
{
    if (m_previous.isEmpty())
        return false;
    const QString previous = m_previous; // setView changes m_previous
    setView(previous);
    return true;
}

QWindowManager::QWindowManager(KivInterface &shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
{
    // The interface is no QObject, hence the cast, and its signal is matched by name at run time.
    // The focus signal belongs to QApplication, so it is connected only when the application
    // object is one.
    auto *connection = dynamic_cast<QObject *>(shell.connectionManager());
    if (connection)
        connect(connection, SIGNAL(connectionStateChanged(ConnectionState)), this,
            SLOT(onConnectionStateChanged()));
    // The operator window the user works in is the current one: actions
    // that show a camera or an e-map in "the current window" go there.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        connect(qApp, &QApplication::focusChanged, this, &QWindowManager::onFocusChanged);
}

namespace {

bool isOperatorWindow(const QString &name)
{
    return name.contains(QLatin1String("window.n"));
}

} // namespace

void QWindowManager::onFocusChanged(QWidget *, QWidget *now)
{
    // When focus leaves the application, now is null and the current window stays. Focus in a
    // window that is not a listed operator window changes nothing either.
    QWidget *top = now ? now->window() : nullptr;
    if (!top)
        return;
    for (auto it = m_windows.constBegin(); it != m_windows.constEnd(); ++it) {
        // The cast gives null for a registered window that is no widget; as top is not null here,
        // such an entry cannot match.
        if (isOperatorWindow(it.key()) && dynamic_cast<QWidget *>(it.value()) == top) {
            setCurrentWindow(it.key());
            return;
        }
    }
}

QWindowManager::~QWindowManager()
{
    // The states hold child groups opened from m_windowsGroup, so they go first. The registered
    // windows themselves are not owned and not deleted.
    qDeleteAll(m_states);
    delete m_windowsGroup;
}

// The name is not checked against the table; removeWindow passes an empty one when no operator
// window is left.
void QWindowManager::setCurrentWindow(const QString &name)
{
    if (name == m_current)
        return;
    m_current = name;
    emit currentWindowChanged(name);
}

// The map iterates in key order, so names sort as strings: "window.n10" comes before "window.n2".
QStringList QWindowManager::windows()
{
    QStringList names;
    for (auto it = m_windows.constBegin(); it != m_windows.constEnd(); ++it) {
        if (isOperatorWindow(it.key()))
            names.append(it.key());
    }
    return names;
}

// A QDomNode is a handle to shared data, so items appended to this copy appear in the caller's
// tree.
void QWindowManager::writeWindowItems(QDomNode node)
{
    QDomDocument document = node.ownerDocument();
    if (node.isNull() || document.isNull())
        return;
    for (const QString &name : windows()) {
        QDomElement item = document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("object"), name);
        item.setAttribute(QStringLiteral("icon"), windowIcon(name));
        item.setAttribute(QStringLiteral("text"), windowTitle(name));
        node.appendChild(item);
    }
}

QString QWindowManager::windowIcon(const QString &name)
{
    MainApplicationWindowInterface *w = window(name);
    return w ? w->icon() : QStringLiteral("windows");
}

QString QWindowManager::windowTitle(const QString &name)
{
    MainApplicationWindowInterface *w = window(name);
    return w ? w->title() : name;
}

MainApplicationWindowInterface *QWindowManager::window(const QString &name)
{
    // An unknown name gives null and, unlike with operator[], adds no entry.
    return m_windows.value(name);
}

QObject *QWindowManager::toObject(const QString &name)
{
    return dynamic_cast<QObject *>(window(name));
}

bool QWindowManager::addWindow(const QString &name, const QHash<QString, QVariant> &values,
    MainApplicationWindowInterface *window)
{
    // A second registration under the same name is refused before anything changes, so the first
    // window and its values stay.
    if (m_windows.contains(name))
        return false;
    m_windows.insert(name, window);
    // Window and values are in place before the signals, so receivers can already look them up.
    windowStateObject(name)->setValues(values);
    emit windowListChanged();
    // Until the user picks one, the first operator window is the current one.
    if (m_current.isEmpty() && isOperatorWindow(name))
        setCurrentWindow(name);
    return true;
}

// The state is kept, so a window registered again under the name finds its views.
bool QWindowManager::removeWindow(const QString &name)
{
    if (!m_windows.remove(name))
        return false;
    emit windowListChanged();
    if (name == m_current) {
        // The first remaining name in sort order takes over: with n1, n2 and n3 registered,
        // removing the current n2 makes n1 current.
        const QStringList left = windows();
        setCurrentWindow(left.isEmpty() ? QString() : left.first());
    }
    return true;
}

bool QWindowManager::hasWindow(const QString &name)
{
    return m_windows.contains(name);
}

WindowStateInterface *QWindowManager::windowState(const QString &name)
{
    return windowStateObject(name);
}

QObject *QWindowManager::windowStateQObject(const QString &window)
{
    return windowStateObject(window);
}

QWindowState *QWindowManager::windowStateObject(const QString &name)
{
    // A reference into the hash: an unknown name inserts a null entry, which is filled in place,
    // so the result is never null.
    QWindowState *&state = m_states[name];
    if (!state)
        state = new QWindowState(name, this);
    return state;
}

bool QWindowManager::saveStartupWindows(const QWindowSettingsList &list)
{
    // Kept in memory first, so startupWindows() returns the new list even when no settings group
    // can be opened.
    m_startup = list;
    SettingsManagerInterface *settings = m_shell.settingsManager();
    LocalSettingsInterface *group
        = settings ? settings->localSettings(QStringLiteral("startupWindows")) : nullptr;
    // The cast is a second view of the same object, so only group is deleted.
    if (auto *file = dynamic_cast<QSettings *>(group))
        m_startup.save(*file);
    delete group;
    return true;
}

QWindowSettingsList QWindowManager::startupWindows()
{
    return m_startup;
}

int QWindowManager::enabledStartupWindowCount()
{
    int count = 0;
    for (const QWindowSettings &record : qAsConst(m_startup))
        count += record.enabled ? 1 : 0;
    return count;
}

bool QWindowManager::loadStartupWindows()
{
    SettingsManagerInterface *settings = m_shell.settingsManager();
    LocalSettingsInterface *group
        = settings ? settings->localSettings(QStringLiteral("startupWindows")) : nullptr;
    // Stays 0 when no settings can be read; m_startup then keeps its records and nothing is
    // logged.
    int stored = 0;
    if (auto *file = dynamic_cast<QSettings *>(group))
        m_startup.load(*file, &stored);
    delete group;
    if (stored > QWindowSettingsList::kMaxRecords) {
        if (AppLogInterface *log = m_shell.appLog())
            log->write(QStringLiteral("Startup windows: the settings name %1 records, read the "
                                      "first %2")
                           .arg(stored)
                           .arg(QWindowSettingsList::kMaxRecords));
    }
    return true;
}

void QWindowManager::setRendererInfo(int windowNumber, const QString &text)
{
    {
        // The lock ends with this block, so the log is written without holding it and a slow write
        // does not block other threads here.
        QMutexLocker lock(&m_rendererMutex);
        const auto it = m_renderers.constFind(windowNumber);
        // Looks for the entry itself, so an empty text is stored and logged too when it is the
        // first for its window.
        if (it != m_renderers.constEnd() && it.value() == text)
            return;
        m_renderers.insert(windowNumber, text);
    }
    // The application log locks itself and may be written from any thread.
    if (AppLogInterface *log = m_shell.appLog())
        log->write(text, QStringLiteral("Window %1").arg(windowNumber + 1));
}

QString QWindowManager::rendererInfo(int windowNumber) const
{
    QMutexLocker lock(&m_rendererMutex);
    return m_renderers.value(windowNumber);
}

void QWindowManager::onConnectionStateChanged()
{
    ConnectionManagerInterface *connection = m_shell.connectionManager();
    if (!connection)
        return;
    // Other states fall to the default and leave views and groups untouched.
    switch (connection->connectionState()) {
    case Disconnected:
        // The states close their child groups before the parent group is deleted below.
        for (QWindowState *state : qAsConst(m_states))
            state->dropViews();
        delete std::exchange(m_windowsGroup, nullptr);
        break;
    case Connected: {
        SettingsManagerInterface *settings = m_shell.settingsManager();
        delete m_windowsGroup;
        m_windowsGroup = settings ? settings->localSettings(QStringLiteral("windows")) : nullptr;
        for (QWindowState *state : qAsConst(m_states))
            state->loadViews(m_windowsGroup);
        break;
    }
    default:
        break;
    }
}
