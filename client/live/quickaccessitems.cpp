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

const QString kItem = QStringLiteral("item");
const QString kObject = QStringLiteral("object");
const QString kText = QStringLiteral("text");
const QString kIcon = QStringLiteral("icon");

QDomDocument documentOf(const QDomNode &node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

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

IfApp *appOf(KivInterface *shell)
{
    return shell ? shell->app() : nullptr;
}

IfDeviceManager *devicesOf(KivInterface *shell)
{
    IfApp *app = appOf(shell);
    return app ? app->deviceManager() : nullptr;
}

QIfHolder<IfDeviceInfo> deviceOf(KivInterface *shell, const QString &name)
{
    IfDeviceManager *devices = devicesOf(shell);
    IfDeviceInfo *info = nullptr;
    if (!devices || name.isEmpty() || !devices->device(name, &info) || !info)
        return QIfHolder<IfDeviceInfo>();
    return QIfHolder<IfDeviceInfo>::adopt(info);
}

template <class T> QIfHolder<T> channelOf(KivInterface *shell, const QString &path)
{
    IfApp *app = appOf(shell);
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    if (!objects || path.isEmpty())
        return QIfHolder<T>();
    return objects->object<T>(path);
}

QString currentDevice(KivInterface *shell)
{
    CurrentItemInterface *current = shell ? shell->currentItem() : nullptr;
    return current ? current->device() : QString();
}

QStringList windowNames(KivInterface *shell)
{
    WindowManagerInterface *windows = shell ? shell->windowManager() : nullptr;
    return windows ? windows->windows() : QStringList();
}

void fillWindows(KivInterface *shell, QDomNode parent)
{
    if (WindowManagerInterface *windows = shell ? shell->windowManager() : nullptr)
        windows->writeWindowItems(parent);
}

} // namespace

QQuickAccessItem::QQuickAccessItem(
    KivInterface *shell, const char *text, const QString &icon, bool usesDevice)
    : m_shell(shell)
    , m_text(text)
    , m_icon(icon)
    , m_usesDevice(usesDevice)
{ }

QString QQuickAccessItem::text()
{
    return QCoreApplication::translate("QQuickAccessItem", m_text);
}

void QQuickAccessItem::fillChannels(QDomNode parent, const QString &type)
{
    m_entries.clear();
    QIfHolder<IfDeviceInfo> device = deviceOf(m_shell, currentDevice(m_shell));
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

bool QQuickAccessItem::showCamera(const QString &path)
{
    WindowManagerInterface *windows = m_shell ? m_shell->windowManager() : nullptr;
    if (windows)
        if (WindowStateInterface *state = windows->windowState(windows->currentWindow()))
            state->setView(path);
    if (CurrentItemInterface *current = m_shell ? m_shell->currentItem() : nullptr)
        current->setVideoChannel(path);
    return true;
}

// "monitors"

QQuickAccessItemMonitors::QQuickAccessItemMonitors(KivInterface *shell)
    : QQuickAccessItem(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Show window"),
        QStringLiteral("monitor"), false)
{ }

void QQuickAccessItemMonitors::fillList(QDomNode parent)
{
    fillWindows(m_shell, parent);
}

bool QQuickAccessItemMonitors::invoke(int index)
{
    const QStringList names = windowNames(m_shell);
    if (index < 0 || index >= names.size())
        return false;
    WindowManagerInterface *windows = m_shell->windowManager();
    MainApplicationWindowInterface *window = windows->window(names.at(index));
    if (!window)
        return false;
    if (window->isShown())
        window->hideWindow();
    else
        window->showWindow();
    return true;
}

// "layouts"

QQuickAccessItemLayouts::QQuickAccessItemLayouts(KivInterface *shell)
    : QQuickAccessItem(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current layout"),
        QStringLiteral("layout"), true)
{ }

void QQuickAccessItemLayouts::fillList(QDomNode parent)
{
    m_entries.clear();
    const QString device = currentDevice(m_shell);
    GridLayoutManagerInterface *layouts = m_shell ? m_shell->gridLayoutManager() : nullptr;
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
        parent.appendChild(document.importNode(item, true));
        m_entries << item.attribute(kObject);
    }
}

bool QQuickAccessItemLayouts::invoke(int index)
{
    if (!hasEntry(index))
        return false;
    WindowManagerInterface *windows = m_shell->windowManager();
    WindowStateInterface *state
        = windows ? windows->windowState(windows->currentWindow()) : nullptr;
    if (!state)
        return false;
    state->setView(m_entries.at(index));
    return true;
}

// "cameras"

QQuickAccessItemCameras::QQuickAccessItemCameras(KivInterface *shell)
    : QQuickAccessItem(shell,
        QT_TRANSLATE_NOOP("QQuickAccessItem", "Show camera from current device"),
        QStringLiteral("video"), true)
{ }

void QQuickAccessItemCameras::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("video"));
}

bool QQuickAccessItemCameras::invoke(int index)
{
    return hasEntry(index) && showCamera(m_entries.at(index));
}

// "quickcurrent"

QQuickAccessItemCurrentWindow::QQuickAccessItemCurrentWindow(KivInterface *shell)
    : QQuickAccessItem(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current window"),
        QStringLiteral("monitor"), false)
{ }

void QQuickAccessItemCurrentWindow::fillList(QDomNode parent)
{
    fillWindows(m_shell, parent);
}

bool QQuickAccessItemCurrentWindow::invoke(int index)
{
    const QStringList names = windowNames(m_shell);
    if (index < 0 || index >= names.size())
        return false;
    m_shell->windowManager()->setCurrentWindow(names.at(index));
    return true;
}

// "quickcurrenttab"

QQuickAccessItemCurrentTab::QQuickAccessItemCurrentTab(KivInterface *shell)
    : QQuickAccessItem(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current tab"),
        QStringLiteral("tab"), false)
{ }

void QQuickAccessItemCurrentTab::fillList(QDomNode parent)
{
    WindowManagerInterface *windows = m_shell ? m_shell->windowManager() : nullptr;
    const QString name = windows ? windows->currentWindow() : QString();
    MainApplicationWindowInterface *window = windows ? windows->window(name) : nullptr;
    if (!window)
        return;
    const QStringList tabs = window->tabList();
    for (int i = 0; i < tabs.size(); ++i)
        appendEntry(
            parent, QStringLiteral("tab%1.%2").arg(i).arg(name), tabs.at(i), QStringLiteral("tab"));
}

bool QQuickAccessItemCurrentTab::invoke(int index)
{
    WindowManagerInterface *windows = m_shell ? m_shell->windowManager() : nullptr;
    MainApplicationWindowInterface *window
        = windows ? windows->window(windows->currentWindow()) : nullptr;
    if (!window || index < 0 || index >= window->tabList().size())
        return false;
    window->setCurrTab(index);
    return true;
}

// "quickcurrentdevice"

QQuickAccessItemCurrentDevice::QQuickAccessItemCurrentDevice(KivInterface *shell)
    : QQuickAccessItem(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current device"),
        QStringLiteral("server"), false)
{ }

void QQuickAccessItemCurrentDevice::fillList(QDomNode parent)
{
    if (IfDeviceManager *devices = devicesOf(m_shell))
        devices->buildDeviceItems(QString(), parent);
}

bool QQuickAccessItemCurrentDevice::invoke(int index)
{
    IfDeviceManager *devices = devicesOf(m_shell);
    const QStringList names = devices ? devices->deviceIds() : QStringList();
    CurrentItemInterface *current = m_shell ? m_shell->currentItem() : nullptr;
    if (index < 0 || index >= names.size() || !current)
        return false;
    current->setDevice(names.at(index));
    return true;
}

// "quickcurrentcamera"

QQuickAccessItemCurrentCamera::QQuickAccessItemCurrentCamera(KivInterface *shell)
    : QQuickAccessItem(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set current camera"),
        QStringLiteral("video"), true)
{ }

void QQuickAccessItemCurrentCamera::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("video"));
}

bool QQuickAccessItemCurrentCamera::invoke(int index)
{
    CurrentItemInterface *current = m_shell ? m_shell->currentItem() : nullptr;
    if (!hasEntry(index) || !current)
        return false;
    current->setVideoChannel(m_entries.at(index));
    return true;
}

// "quickshowcamera"

QQuickAccessItemShowCamera::QQuickAccessItemShowCamera(KivInterface *shell)
    : QQuickAccessItem(
        shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Show camera"), QStringLiteral("video"), false)
{ }

void QQuickAccessItemShowCamera::fillList(QDomNode parent)
{
    m_entries.clear();
    QString list;
    if (m_source) {
        list = m_source();
    } else {
        IfApp *app = appOf(m_shell);
        IfPluginManager *plugins = app ? app->pluginManager() : nullptr;
        void *face = nullptr;
        if (!plugins
            || !plugins->queryPlugin(QStringLiteral("DvrController"), IfDvrController::kId, &face)
            || !face)
            return;
        list = static_cast<IfDvrController *>(face)->dvrTree();
    }
    QDomDocument document;
    if (!document.setContent(list))
        return;
    // The root first, then its descendants depth-first.
    QStringList names;
    const std::function<void(const QDomElement &)> collect = [&](const QDomElement &element) {
        names << element.attribute(kObject);
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            collect(child);
    };
    collect(document.documentElement());
    IfDeviceManager *devices = devicesOf(m_shell);
    const QString video = QStringLiteral("video");
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String("pelk.")))
            continue;
        QIfHolder<IfDeviceInfo> device = deviceOf(m_shell, name);
        if (!device)
            continue;
        const QBitArray mask = device->mask(video, 3, 0);
        const QString display = devices ? devices->deviceName(name) : QString();
        for (int i = 0; i < kChannelsPerDevice; ++i) {
            const QString path = device->channelPath(video, i, -1);
            if (i < mask.size() && mask.testBit(i))
                appendEntry(parent, path,
                    QStringLiteral("%1 - %2").arg(display, device->channelName(video, i)), path);
            else
                appendEntry(parent, QString(), QString(), path);
            m_entries << path;
        }
    }
}

bool QQuickAccessItemShowCamera::invoke(int index)
{
    return hasEntry(index) && showCamera(m_entries.at(index));
}

// "quickcurrentaudio"

QQuickAccessItemCurrentAudio::QQuickAccessItemCurrentAudio(KivInterface *shell)
    : QQuickAccessItem(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set audio channel"),
        QStringLiteral("audio"), true)
{ }

void QQuickAccessItemCurrentAudio::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("audio"));
}

bool QQuickAccessItemCurrentAudio::invoke(int index)
{
    CurrentItemInterface *current = m_shell ? m_shell->currentItem() : nullptr;
    if (!hasEntry(index) || !current)
        return false;
    current->setAudioChannel(m_entries.at(index));
    return true;
}

// Presets.

QQuickAccessItemPresets::QQuickAccessItemPresets(
    KivInterface *shell, const char *text, const QString &icon, bool save)
    : QQuickAccessItem(shell, text, icon, true)
    , m_save(save)
    , m_count(QShellFactories::intOption(shell, QStringLiteral("presets"), 10))
{ }

void QQuickAccessItemPresets::fillList(QDomNode parent)
{
    CurrentItemInterface *current = m_shell ? m_shell->currentItem() : nullptr;
    QIfHolder<IfVideoChannel> channel
        = channelOf<IfVideoChannel>(m_shell, current ? current->videoChannel() : QString());
    if (!channel)
        return;
    const QString objectPrefix
        = m_save ? QStringLiteral("PtzPreset.save.") : QStringLiteral("PtzPreset.recall.");
    const QString iconPrefix = m_save ? QStringLiteral("preset_save.") : objectPrefix;
    m_presets.clear();
    const QMap<int, QString> table = channel->presets();
    if (!table.isEmpty()) {
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            const QString number = QString::number(it.key());
            appendEntry(parent, objectPrefix + number, it.value(), iconPrefix + number);
            m_presets << it.key();
        }
        return;
    }
    for (int i = 0; i < m_count; ++i) {
        const QString number = QString::number(i);
        appendEntry(parent, objectPrefix + number,
            QCoreApplication::translate("QQuickAccessItem", "Preset ") + number,
            iconPrefix + number);
        m_presets << i;
    }
}

QQuickAccessItemRecallPreset::QQuickAccessItemRecallPreset(KivInterface *shell)
    : QQuickAccessItemPresets(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Recall preset"),
        QStringLiteral("preset_recall"), false)
{ }

bool QQuickAccessItemRecallPreset::invoke(int index)
{
    PTZManagerInterface *ptz = m_shell ? m_shell->ptzManager() : nullptr;
    if (index < 0 || index >= m_presets.size() || !ptz)
        return false;
    ptz->recallPreset(m_presets.at(index));
    return true;
}

QQuickAccessItemSavePreset::QQuickAccessItemSavePreset(KivInterface *shell)
    : QQuickAccessItemPresets(shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Save preset"),
        QStringLiteral("preset_save"), true)
{ }

bool QQuickAccessItemSavePreset::invoke(int index)
{
    PTZManagerInterface *ptz = m_shell ? m_shell->ptzManager() : nullptr;
    if (index < 0 || index >= m_presets.size() || !ptz)
        return false;
    ptz->savePreset(m_presets.at(index));
    return true;
}

// "quickinputs"

QQuickAccessItemInputs::QQuickAccessItemInputs(KivInterface *shell)
    : QQuickAccessItem(
        shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Commit input"), QStringLiteral("input"), true)
{ }

void QQuickAccessItemInputs::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("input"));
}

bool QQuickAccessItemInputs::invoke(int index)
{
    if (!hasEntry(index))
        return false;
    QIfHolder<IfInput> input = channelOf<IfInput>(m_shell, m_entries.at(index));
    if (!input || input->isCommitted())
        return false;
    input->commit();
    return true;
}

// "quickoutputs"

QQuickAccessItemOutputs::QQuickAccessItemOutputs(KivInterface *shell)
    : QQuickAccessItem(
        shell, QT_TRANSLATE_NOOP("QQuickAccessItem", "Set output"), QStringLiteral("output"), true)
{ }

void QQuickAccessItemOutputs::fillList(QDomNode parent)
{
    fillChannels(parent, QStringLiteral("output"));
}

bool QQuickAccessItemOutputs::invoke(int index)
{
    ActionManagerInterface *actions = m_shell ? m_shell->actionManager() : nullptr;
    if (!hasEntry(index) || !actions)
        return false;
    std::unique_ptr<QAction> action(actions->createAction(nullptr, m_entries.at(index), {}));
    if (!action)
        return false;
    action->trigger();
    return true;
}
