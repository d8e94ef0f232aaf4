/*
 * Answers questions about a tree of layouts and layout groups held as XML, mostly from the prefix
 * of an id: "layout." marks a layout, "layoutGroup" a group. Once init() has connected it, the
 * connection manager's signals fetch and release the global settings object, which this class owns
 * in between. Icon changes go to the icon manager and are then announced by layoutChanged.
 */
#include "client/window/gridlayoutmanager.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"

QDvrGridLayoutManager::QDvrGridLayoutManager(KivInterface *shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
{ }

QDvrGridLayoutManager::~QDvrGridLayoutManager()
{
    delete m_settings;
}

void QDvrGridLayoutManager::init()
{
    // The interface pointer is cast across to QObject, which the signal connections need; without
    // a shell or connection manager nothing is connected.
    auto *connection = dynamic_cast<QObject *>(m_shell ? m_shell->connectionManager() : nullptr);
    if (!connection)
        return;
    connect(connection, SIGNAL(loadSettings()), this, SLOT(onLoadSettings()));
    connect(connection, SIGNAL(saveSettings()), this, SLOT(onSaveSettings()));
    connect(connection, SIGNAL(connectionStateChanged(ConnectionState)), this,
        SLOT(onConnectionStateChanged(ConnectionState)));
}

void QDvrGridLayoutManager::copyLayouts(QDomNode parent)
{
    // A deep copy is appended, because appending the node itself would move it out of this tree.
    if (!m_layoutsRoot.isNull() && !parent.isNull())
        parent.appendChild(m_layoutsRoot.cloneNode(true));
}

bool QDvrGridLayoutManager::canAddChild(const QString &group)
{
    // The prefix alone is not enough: the group must exist, and the root takes no children through
    // this check.
    return group.startsWith(QLatin1String("layoutGroup")) && contains(group) && group != rootId();
}

bool QDvrGridLayoutManager::canDelete(const QString &element)
{
    // The dot keeps groups out: "layout.5" matches, "layoutGroup.5" does not. Ids containing
    // "allCameras" are refused here and so in canMove(), yet canModifyData() accepts them.
    return element.startsWith(QLatin1String("layout."))
        && !element.contains(QLatin1String("allCameras"));
}

bool QDvrGridLayoutManager::canModifyData(const QString &element)
{
    return element.startsWith(QLatin1String("layout."));
}

bool QDvrGridLayoutManager::canMove(const QString &element, const QString &afterElement)
{
    return canDelete(element) && afterElement != rootId();
}

QString QDvrGridLayoutManager::text(const QString &id)
{
    // An unknown id finds a null element, whose attribute is an empty string.
    return QItemCatalogue::findObject(m_layoutsRoot, id).attribute(QStringLiteral("text"));
}

bool QDvrGridLayoutManager::contains(const QString &id)
{
    return id == rootId() || !QItemCatalogue::findObject(m_layoutsRoot, id).isNull();
}

bool QDvrGridLayoutManager::isGroup(const QString &id)
{
    return id.startsWith(QLatin1String("layoutGroup"));
}

void QDvrGridLayoutManager::onLoadSettings()
{
    SettingsManagerInterface *settings = m_shell ? m_shell->settingsManager() : nullptr;
    // Frees the object of an earlier load first, so repeated loads do not leak.
    delete m_settings;
    m_settings = settings ? settings->globalSettings(QStringLiteral("layoutManager")) : nullptr;
}

void QDvrGridLayoutManager::onSaveSettings()
{
    // The member is cleared before the delete, so neither the destructor nor a later load frees
    // the object twice.
    delete std::exchange(m_settings, nullptr);
}

void QDvrGridLayoutManager::onConnectionStateChanged(ConnectionState) { }

void QDvrGridLayoutManager::setObjectIcon(const QString &object, const QString &icon)
{
    if (IconManagerInterface *icons = m_shell ? m_shell->iconManager() : nullptr) {
        if (icon.isEmpty())
            icons->resetObjectIcon(object);
        else
            icons->setObjectIcon(object, icon);
    }
    // Sent for a set and a reset icon alike, even when there is no icon manager.
    emit layoutChanged(object, 7);
}
