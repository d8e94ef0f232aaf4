/*
 * Supplies the non-template half of the action factories: helpers that turn live shell state into
 * "item" elements of a DOM listing, plus one factory's create. The templates' appendItems call
 * these helpers at each listing, so the items follow what the shell's managers report at that
 * moment. Each helper fetches its manager from the shell and adds nothing when that manager is
 * null. Apart from channels and layouts, whose items the device and layout managers build
 * themselves, the items pass through appendItem.
 */
#include "client/shell/shellfactories.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/quickaccessinterface.h"
#include "client/shell/windowmanager.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"

#include <QCoreApplication>

namespace QShellFactories {

QString translate(const char *text)
{
    // The context string is part of the lookup key, so catalogue entries must be filed under it;
    // without a match Qt returns the source text.
    return QCoreApplication::translate("QShellFactories", text);
}

void appendItem(
    QDomElement &parent, const QString &object, const QString &text, const QString &icon)
{
    QDomElement item = parent.ownerDocument().createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("object"), object);
    item.setAttribute(QStringLiteral("text"), text);
    item.setAttribute(QStringLiteral("icon"), icon);
    parent.appendChild(item);
}

int intOption(KivInterface &shell, const QString &name, int defaultValue)
{
    CmdLineInterface *options = shell.cmdLine();
    if (!options)
        return defaultValue;
    bool ok = false;
    // With the default 10, "12" gives 12 and "ten" fails the conversion and gives 10. Zero and
    // negative numbers are returned as they are.
    const int value = options->value(name, defaultValue).toInt(&ok);
    return ok ? value : defaultValue;
}

void appendChannelItems(KivInterface &shell, const QString &kind, QDomElement &parent)
{
    IfApp *app = shell.app();
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    if (!devices)
        return;
    // A QDomNode copy refers to the same node, so children added through it land under parent.
    QDomNode node = parent;
    devices->buildChannelItems(QString(), kind, node, 3);
}

void appendQuickAccessItems(KivInterface &shell, QDomElement &category)
{
    PluginManagerInterface *plugins = shell.pluginManager();
    // qobject_cast turns null into null, so a missing plug-in manager, object or interface all end
    // at the check below.
    auto *manager = qobject_cast<QuickAccessManagerInterface *>(
        plugins ? plugins->object(QStringLiteral("QuickAccessManager")) : nullptr);
    if (!manager)
        return;
    for (const QString &code : manager->codes()) {
        QuickAccessItemInterface *item = manager->item(code);
        // A code without an item is still listed, with empty text and icon.
        appendItem(category, QStringLiteral("QuickAccessAction.") + code,
            item ? item->text() : QString(), item ? item->iconName() : QString());
    }
}

void appendWindowItems(KivInterface &shell, QDomElement &category, bool current)
{
    WindowManagerInterface *windows = shell.windowManager();
    if (!windows)
        return;
    for (const QString &name : windows->windows()) {
        if (!windows->hasWindow(name))
            continue;
        const QString title = windows->windowTitle(name);
        if (current)
            appendItem(category, QStringLiteral("current.") + name,
                translate("Activate \"%1\"").arg(title), QStringLiteral("monitor"));
        else
            appendItem(
                category, name, translate("Show \"%1\"").arg(title), QStringLiteral("monitor"));
    }
}

void appendInputContextItems(KivInterface &shell, QDomElement &category)
{
    InputDeviceContextInterface *input = shell.inputDeviceContext();
    if (!input)
        return;
    // Walks the enum by number, so the contexts between these two must stay contiguous.
    for (int context = InputContextPtz; context <= InputContextZoom; ++context) {
        const QString name = input->contextName(InputContext(context));
        appendItem(category, QStringLiteral("InputDeviceContextChangeAction.") + name,
            input->contextDisplayName(InputContext(context)), name);
    }
}

void appendLayoutItems(KivInterface &shell, QDomElement &category)
{
    if (GridLayoutManagerInterface *layouts = shell.gridLayoutManager())
        layouts->copyLayouts(category);
}

} // namespace QShellFactories

QAction *QInputDeviceContextChangeActionFactory::create(
    QObject *parent, const QString &name, const QHash<QString, QVariant> &)
{
    // The action gets the full name, prefix included, not just its last section.
    return new QInputDeviceContextChangeAction(*m_shell, name, parent);
}
