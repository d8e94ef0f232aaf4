/*
 * Registers quick-access items by name and stores the delay; the separate name list keeps the
 * registration order, which QHash does not.
 */
#include "client/window/quickaccessmanager.h"

#include "client/shell/settingslocal.h"

QQuickAccessManager::QQuickAccessManager(KivInterface *shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
{ }

QQuickAccessManager::~QQuickAccessManager() = default;

void QQuickAccessManager::init() { }

bool QQuickAccessManager::registerItem(const QString &name, QObject *item)
{
    // On refusal the item keeps its parent, so it still belongs to the caller; once accepted, it
    // is deleted with the manager.
    if (!item || !qobject_cast<QuickAccessItemInterface *>(item) || m_items.contains(name))
        return false;
    item->setParent(this);
    m_items.insert(name, item);
    m_names.append(name);
    return true;
}

QuickAccessItemInterface *QQuickAccessManager::item(const QString &name) const
{
    // An unknown name gives a null object, and the cast passes null on.
    return qobject_cast<QuickAccessItemInterface *>(m_items.value(name));
}

void QQuickAccessManager::setDelay(int ms)
{
    m_delay = ms;
    {
        // The settings object is destroyed before listeners hear of the change.
        QSettingsLocal settings(QStringLiteral("quickAccessDialog"));
        settings.setValue(QStringLiteral("delay"), ms);
    }
    emit delayChanged(ms);
}

QQuickAccessItem::QQuickAccessItem(KivInterface *shell, const QString &text, const QString &icon)
    : m_shell(shell)
    , m_text(text)
    , m_icon(icon)
{ }
