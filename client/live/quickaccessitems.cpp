/*
 * Implements the functions an operator can run by number. fillList() writes one XML element per
 * choice, and invoke() acts on the 0-based index of a choice, returning false when it cannot.
 * Lists of channels, layouts and presets are remembered while they are written, so their
 * fillList() has to run before invoke(), and the index means what was listed even if the current
 * device has changed since. Windows, tabs and devices are not remembered: invoke() asks for them
 * again, so the index applies to the order at that moment.
 */
#include "client/live/quickaccessitems.h"

#include "client/live/gridlayoutmanager.h"
#include "client/shell/actionmanager.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/ptzmanagerinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/windowmanager.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "media/ifchannels.h"

#include <QAction>
#include <QBitArray>
#include <QCoreApplication>
#include <QDomDocument>

#include <memory>

namespace {

// Layout documents are read with the same tag and attribute names, so imported layout items and
// entries appended here have one form.
const QString kItem = QStringLiteral("item");
const QString kObject = QStringLiteral("object");
const QString kText = QStringLiteral("text");
const QString kIcon = QStringLiteral("icon");

// New elements have to be created by the document they will be inserted into; a parent that is
// itself a document serves as its own.
QDomDocument documentOf(const QDomNode &node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

// A null object or text leaves its attribute out, while an empty but non-null string still writes
// it; QQuickAccessItemShowCamera uses this for its placeholders. The icon is written in either
// case. QDomNode is a shared handle, so appending also changes the caller's tree when the node was
// passed by value.
QDomElement appendEntry(
    QDomNode &parent, const QString &object, const QString &text, const QString &icon)
{
    QDomElement item = documentOf(parent).createElement(kItem);
    if (!object.isNull())
        item.setAttribute(kObject, object);
    if (!text.isNull())
        item.setAttribute(kText, text);
    item.setAttribute(kIcon, icon);
    parent.appendChild(item);
    return item;
}

IfDeviceManager *devicesOf(const QConsoleServices &services)
{
    return services.app().deviceManager();
}

// An absent device manager, an empty name, a failed lookup and a null result all give an empty
// holder, so callers need just one test.
QIfHolder<IfDeviceInfo> deviceOf(const QConsoleServices &services, const QString &name)
{
    IfDeviceManager *devices = devicesOf(services);
    IfDeviceInfo *info = nullptr;
    if (!devices || name.isEmpty() || !devices->device(name, &info) || !info)
        return QIfHolder<IfDeviceInfo>();
    return QIfHolder<IfDeviceInfo>::adopt(info);
}

// The path is resolved to an object at the time of the call; an empty path or an absent object
// manager gives an empty holder.
template <class T> QIfHolder<T> channelOf(const QConsoleServices &services, const QString &path)
{
    IfObjectManager *objects = services.app().objectManager();
    if (!objects || path.isEmpty())
        return QIfHolder<T>();
    return objects->object<T>(path);
}

QString currentDevice(const QConsoleServices &services)
{
    return services.current().device();
}

QStringList windowNames(const QConsoleServices &services)
{
    return services.windows().windows();
}

void fillWindows(const QConsoleServices &services, QDomNode parent)
{
    services.windows().writeWindowItems(parent);
}

} // namespace

// The text is kept untranslated. Derived classes mark it with QT_TRANSLATE_NOOP in the context
// "QQuickAccessItem", which has to match the one text() uses, or the translation is not found.
QQuickAccessItem::QQuickAccessItem(
    const QConsoleServices &services, const char *text, const QString &icon, bool usesDevice)
    : m_services(services)
    , m_text(text)
    , m_icon(icon)
    , m_usesDevice(usesDevice)
{ }

// Translated at each call, so a language change after construction takes effect.
QString QQuickAccessItem::text()
{
    return QCoreApplication::translate("QQuickAccessItem", m_text);
}

// Lists the channels of one type on the current device and keeps their paths in the same order.
// Bits that are not set take no number: with bits 0 and 2 set, m_entries holds two paths, and
// index 1 stands for channel 2.
void QQuickAccessItem::fillChannels(QDomNode parent, const QString &type)
{
    // Cleared before the device is looked up, so that a missing device leaves no paths of an
    // earlier one to invoke.
    m_entries.clear();
    QIfHolder<IfDeviceInfo> device = deviceOf(m_services, currentDevice(m_services));
    if (!device)
        return;
    const QBitArray mask = device->mask(type, 3, 0);
    for (int i = 0; i < mask.size(); ++i) {
        if (!mask.testBit(i))
            continue;
        const QString path = device->channelPath(type, i, -1);
        appendEntry(parent, path, device->channelName(type, i), path);
        m_entries << path;
    }
}

// The camera becomes the current one even when the current window has no state to show it in, and
// the result is true in both cases.
bool QQuickAccessItem::showCamera(const QString &path)
{
    WindowManagerInterface &windows = m_services.windows();
    if (WindowStateInterface *state = windows.windowState(windows.currentWindow()))
        state->setView(path);
    m_services.current().setVideoChannel(path);
    return true;
}

// "monitors"

QQuickAccessItemMonitors::QQuickAccessItemMonitors(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Show window"),
        QStringLiteral("monitor"), false)
{ }

void QQuickAccessItemMonitors::fillList(QDomNode parent)
{
    fillWindows(m_services, parent);
}

// Toggles the window: one that is shown gets hidden, and the other way round. The index is applied
// to windows() as it is now, so the list from writeWindowItems() has to follow the same order for
// the number to match.
bool QQuickAccessItemMonitors::invoke(int index)
{
    const QStringList names = windowNames(m_services);
    if (index < 0 || index >= names.size())
        return false;
    MainApplicationWindowInterface *window = m_services.windows().window(names.at(index));
    if (!window)
        return false;
    if (window->isShown())
        window->hideWindow();
    else
        window->showWindow();
    return true;
}

// "layouts"

QQuickAccessItemLayouts::QQuickAccessItemLayouts(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current layout"),
        QStringLiteral("layout"), true)
{ }

// Copies the layouts of the current device from the group whose object is "layoutGroup." plus the
// device name. Without a device, a layout manager or such a group the list stays empty.
void QQuickAccessItemLayouts::fillList(QDomNode parent)
{
    m_entries.clear();
    const QString device = currentDevice(m_services);
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (device.isEmpty() || !layouts)
        return;
    const QDomElement group = QDvrGridLayoutManager::findItem(
        layouts->layouts(), QStringLiteral("layoutGroup.") + device);
    if (group.isNull())
        return;
    const QDomNodeList items = group.elementsByTagName(kItem);
    QDomDocument document = documentOf(parent);
    for (int i = 0; i < items.size(); ++i) {
        const QDomElement item = items.at(i).toElement();
        // The node belongs to the layout manager's document, so a deep copy is made for this one;
        // the original stays where it is.
        parent.appendChild(document.importNode(item, true));
        m_entries << item.attribute(kObject);
    }
}

// Unlike showCamera(), this fails without a window state, since setting the view is all it does.
bool QQuickAccessItemLayouts::invoke(int index)
{
    if (!hasEntry(index))
        return false;
    WindowManagerInterface &windows = m_services.windows();
    WindowStateInterface *state = windows.windowState(windows.currentWindow());
    if (!state)
        return false;
    state->setView(m_entries.at(index));
    return true;
}

// "cameras"

QQuickAccessItemCameras::QQuickAccessItemCameras(const QConsoleServices &services)
    : QQuickAccessItem(services,
        QT_TRANSLATE_NOOP("QQuickAccessItem", "Show camera from current device"),
        QStringLiteral("video"), true)
{ }

void QQuickAccessItemCameras::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("video"));
}

// The check has to come first: at() must not be called with an index outside the list.
bool QQuickAccessItemCameras::invoke(int index)
{
    return hasEntry(index) && showCamera(m_entries.at(index));
}

// "quickcurrent"

QQuickAccessItemCurrentWindow::QQuickAccessItemCurrentWindow(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current window"),
        QStringLiteral("monitor"), false)
{ }

void QQuickAccessItemCurrentWindow::fillList(QDomNode parent)
{
    fillWindows(m_services, parent);
}

// Only makes the window current; it does not show a hidden one, as QQuickAccessItemMonitors does.
bool QQuickAccessItemCurrentWindow::invoke(int index)
{
    const QStringList names = windowNames(m_services);
    if (index < 0 || index >= names.size())
        return false;
    m_services.windows().setCurrentWindow(names.at(index));
    return true;
}

// "quickcurrenttab"

QQuickAccessItemCurrentTab::QQuickAccessItemCurrentTab(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current tab"),
        QStringLiteral("tab"), false)
{ }

// The object names both tab and window: the second tab of a window called main becomes
// "tab1.main". The window name is inserted last, so a percent sign in it is not taken for a place
// marker.
void QQuickAccessItemCurrentTab::fillList(QDomNode parent)
{
    WindowManagerInterface &windows = m_services.windows();
    const QString name = windows.currentWindow();
    MainApplicationWindowInterface *window = windows.window(name);
    if (!window)
        return;
    const QStringList tabs = window->tabList();
    for (int i = 0; i < tabs.size(); ++i)
        appendEntry(
            parent, QStringLiteral("tab%1.%2").arg(i).arg(name), tabs.at(i), QStringLiteral("tab"));
}

bool QQuickAccessItemCurrentTab::invoke(int index)
{
    WindowManagerInterface &windows = m_services.windows();
    MainApplicationWindowInterface *window = windows.window(windows.currentWindow());
    // The tabs are counted again because they can have changed since the list was filled.
    if (!window || index < 0 || index >= window->tabList().size())
        return false;
    window->setCurrTab(index);
    return true;
}

// "quickcurrentdevice"

QQuickAccessItemCurrentDevice::QQuickAccessItemCurrentDevice(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current device"),
        QStringLiteral("server"), false)
{ }

void QQuickAccessItemCurrentDevice::fillList(QDomNode parent)
{
    if (IfDeviceManager *devices = devicesOf(m_services))
        devices->buildDeviceItems(QString(), parent);
}

// The list comes from buildDeviceItems() but the index is applied to deviceIds(), so both have to
// give the devices in the same order. Without a device manager the names are empty and every index
// fails.
bool QQuickAccessItemCurrentDevice::invoke(int index)
{
    IfDeviceManager *devices = devicesOf(m_services);
    const QStringList names = devices ? devices->deviceIds() : QStringList();
    if (index < 0 || index >= names.size())
        return false;
    m_services.current().setDevice(names.at(index));
    return true;
}

// "quickcurrentcamera"

QQuickAccessItemCurrentCamera::QQuickAccessItemCurrentCamera(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current camera"),
        QStringLiteral("video"), true)
{ }

void QQuickAccessItemCurrentCamera::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("video"));
}

// Changes the current camera only; the view of the window stays as it is, unlike with
// showCamera().
bool QQuickAccessItemCurrentCamera::invoke(int index)
{
    if (!hasEntry(index))
        return false;
    m_services.current().setVideoChannel(m_entries.at(index));
    return true;
}

// "quickshowcamera"

QQuickAccessItemShowCamera::QQuickAccessItemShowCamera(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Show camera"),
        QStringLiteral("video"), false)
{ }

// Gives each device found a fixed block of kChannelsPerDevice numbers, so that a camera's number
// does not depend on which other channels are available. The first channel of the second device
// found has index kChannelsPerDevice, whatever the first one's mask says. The order of the devices
// in the tree decides the numbers, so moving one renumbers the cameras.
void QQuickAccessItemShowCamera::fillList(QDomNode parent)
{
    m_entries.clear();
    QString list;
    // A source that is set supplies the tree text in place of the controller plugin, which is then
    // not queried.
    if (m_source) {
        list = m_source();
    } else {
        IfPluginManager *plugins = m_services.app().pluginManager();
        void *face = nullptr;
        if (!plugins
            || !plugins->queryPlugin(QStringLiteral("DvrController"), IfDvrController::kId, &face)
            || !face)
            return;
        // The cast from void* is valid only because the plugin was asked for exactly this
        // interface by its id.
        list = static_cast<IfDvrController *>(face)->dvrTree();
    }
    QDomDocument document;
    if (!document.setContent(list))
        return;
    // The root first, then its descendants depth-first.
    QStringList names;
    // A std::function is used because the lambda has to call itself.
    const std::function<void(const QDomElement &)> collect = [&](const QDomElement &element) {
        names << element.attribute(kObject);
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            collect(child);
    };
    collect(document.documentElement());
    IfDeviceManager *devices = devicesOf(m_services);
    const QString video = QStringLiteral("video");
    for (const QString &name : names) {
        // Tree nodes with another kind of object, or with none, are passed over and take up no
        // numbers; neither does a device that cannot be found.
        if (!name.startsWith(QLatin1String("pelk.")))
            continue;
        QIfHolder<IfDeviceInfo> device = deviceOf(m_services, name);
        if (!device)
            continue;
        const QBitArray mask = device->mask(video, 3, 0);
        const QString display = devices ? devices->deviceName(name) : QString();
        for (int i = 0; i < kChannelsPerDevice; ++i) {
            const QString path = device->channelPath(video, i, -1);
            // The size is tested first because the mask can be shorter than the block, and
            // testBit() must not be asked beyond its end. The two-argument arg() fills both places
            // in one pass, so a "%2" inside a device name is left alone.
            if (i < mask.size() && mask.testBit(i))
                appendEntry(parent, path,
                    QStringLiteral("%1 - %2").arg(display, device->channelName(video, i)), path);
            else
                appendEntry(parent, QString(), QString(), path);
            // Added in both cases, so that m_entries stays in step with the entries written.
            m_entries << path;
        }
    }
}

bool QQuickAccessItemShowCamera::invoke(int index)
{
    return hasEntry(index) && showCamera(m_entries.at(index));
}

// "quickcurrentaudio"

QQuickAccessItemCurrentAudio::QQuickAccessItemCurrentAudio(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set audio channel"),
        QStringLiteral("audio"), true)
{ }

void QQuickAccessItemCurrentAudio::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("audio"));
}

bool QQuickAccessItemCurrentAudio::invoke(int index)
{
    if (!hasEntry(index))
        return false;
    m_services.current().setAudioChannel(m_entries.at(index));
    return true;
}

// Presets.

QQuickAccessItemPresets::QQuickAccessItemPresets(
    const QConsoleServices &services, const char *text, const QString &icon, bool save)
    : QQuickAccessItem(services, text, icon, true)
    , m_save(save)
    , m_count(QShellFactories::intOption(services.shell(), QStringLiteral("presets"), 10))
{ }

// Lists the camera's own presets if it has any, otherwise a plain range of numbers. m_presets maps
// the position in the list to the preset number, and the two differ: for a table with presets 3
// and 7, index 1 stands for preset 7.
void QQuickAccessItemPresets::fillList(QDomNode parent)
{
    QIfHolder<IfVideoChannel> channel
        = channelOf<IfVideoChannel>(m_services, m_services.current().videoChannel());
    if (!channel)
        return;
    const QString objectPrefix
        = m_save ? QStringLiteral("PtzPreset.save.") : QStringLiteral("PtzPreset.recall.");
    const QString iconPrefix = m_save ? QStringLiteral("preset_save.") : objectPrefix;
    m_presets.clear();
    const QMap<int, QString> table = channel->presets();
    if (!table.isEmpty()) {
        // QMap iterates by ascending key, so the presets appear in the order of their numbers.
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            const QString number = QString::number(it.key());
            appendEntry(parent, objectPrefix + number, it.value(), iconPrefix + number);
            m_presets << it.key();
        }
        return;
    }
    // This range starts at 0: with a count of 10 it runs from preset 0 to preset 9, and index 0
    // stands for preset 0.
    for (int i = 0; i < m_count; ++i) {
        const QString number = QString::number(i);
        appendEntry(parent, objectPrefix + number,
            QCoreApplication::translate("QQuickAccessItem", "Preset ") + number,
            iconPrefix + number);
        m_presets << i;
    }
}

QQuickAccessItemRecallPreset::QQuickAccessItemRecallPreset(const QConsoleServices &services)
    : QQuickAccessItemPresets(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Recall preset"),
        QStringLiteral("preset_recall"), false)
{ }

// True means that the request was handed over, not that the camera moved: recallPreset() returns
// nothing, and the PTZ manager sends nothing while it holds no camera.
bool QQuickAccessItemRecallPreset::invoke(int index)
{
    PTZManagerInterface *ptz = m_services.shell().ptzManager();
    if (index < 0 || index >= m_presets.size() || !ptz)
        return false;
    ptz->recallPreset(m_presets.at(index));
    return true;
}

QQuickAccessItemSavePreset::QQuickAccessItemSavePreset(const QConsoleServices &services)
    : QQuickAccessItemPresets(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Save preset"),
        QStringLiteral("preset_save"), true)
{ }

bool QQuickAccessItemSavePreset::invoke(int index)
{
    PTZManagerInterface *ptz = m_services.shell().ptzManager();
    if (index < 0 || index >= m_presets.size() || !ptz)
        return false;
    // Passes the preset number kept by fillList(), not the position in the list.
    ptz->savePreset(m_presets.at(index));
    return true;
}

// "quickinputs"

QQuickAccessItemInputs::QQuickAccessItemInputs(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Commit input"),
        QStringLiteral("input"), true)
{ }

void QQuickAccessItemInputs::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("input"));
}

// The input is looked up anew by its path, so its present state decides. One that is already
// committed gives false, which the dialog reports like an invalid number.
bool QQuickAccessItemInputs::invoke(int index)
{
    if (!hasEntry(index))
        return false;
    QIfHolder<IfInput> input = channelOf<IfInput>(m_services, m_entries.at(index));
    if (!input || input->isCommitted())
        return false;
    input->commit();
    return true;
}

// "quickoutputs"

QQuickAccessItemOutputs::QQuickAccessItemOutputs(const QConsoleServices &services)
    : QQuickAccessItem(services, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set output"),
        QStringLiteral("output"), true)
{ }

void QQuickAccessItemOutputs::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("output"));
}

// Reuses the action registered for the output's path instead of driving the output here. The
// action lives for this call only: trigger() runs its directly connected slots before the
// unique_ptr deletes it.
bool QQuickAccessItemOutputs::invoke(int index)
{
    if (!hasEntry(index))
        return false;
    std::unique_ptr<QAction> action(
        m_services.actionManager().createAction(nullptr, m_entries.at(index), {}));
    if (!action)
        return false;
    action->trigger();
    return true;
}
