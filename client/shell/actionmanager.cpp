/*
 * Keeps two structures side by side: an XML tree of categories and their entries for listings and
 * texts, and a hash from type name to factory for creating actions. Registering and unregistering
 * pass both to the shared catalogue helpers, so that they change together. Listings go out as
 * copies of the tree, filtered through the factories, while creation uses only the hash.
 */
#include "client/shell/actionmanager.h"

#include "client/shell/itemcatalogue.h"

#include <QAction>
#include <QCoreApplication>

namespace {
const QString kItem = QStringLiteral("item");
const QString kCategory = QStringLiteral("category");
const QString kObject = QStringLiteral("object");
const QString kText = QStringLiteral("text");
const QString kIcon = QStringLiteral("icon");

// The entry (a child of a category) whose "object" is exactly the name.
QDomElement findEntry(const QDomElement &root, const QString &name)
{
    // The tree has two levels with the same tag: the outer loop walks categories, the inner one
    // their entries.
    for (QDomElement c = root.firstChildElement(kItem); !c.isNull();
         c = c.nextSiblingElement(kItem)) {
        for (QDomElement e = c.firstChildElement(kItem); !e.isNull();
             e = e.nextSiblingElement(kItem)) {
            if (e.attribute(kObject) == name)
                return e;
        }
    }
    // Reading an attribute of this null element gives an empty string, which is how text() and
    // icon() answer for an unknown name.
    return QDomElement();
}
} // namespace

// The root is created by m_document, so that member has to stay declared before m_root.
QActionManager::QActionManager()
    : m_root(m_document.createElement(kItem))
{ }

QActionManager::~QActionManager()
{
    // One factory registered under two names would be deleted twice here, so each name needs its
    // own object.
    qDeleteAll(m_registry);
}

void QActionManager::init()
{
    // This local tr replaces QObject::tr in the function. The texts are translated once, when
    // init() runs, so a translator has to be installed before.
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("QActionManager", text); };
    const QList<QPair<const char *, const char *>> categories {
        {"PtzPresets", QT_TRANSLATE_NOOP("QActionManager", "PTZ presets")},
        {"Ptz", QT_TRANSLATE_NOOP("QActionManager", "PTZ")},
        {"Server", QT_TRANSLATE_NOOP("QActionManager", "Server")},
        {"Windows", QT_TRANSLATE_NOOP("QActionManager", "Application windows")},
        {"Layouts", QT_TRANSLATE_NOOP("QActionManager", "Layouts")},
        {"SpecialLayouts", QT_TRANSLATE_NOOP("QActionManager", "Special layouts")},
        {"Input", QT_TRANSLATE_NOOP("QActionManager", "Input context")},
        {"IO", QT_TRANSLATE_NOOP("QActionManager", "Inputs/Outputs")},
        {"QuickAccess", QT_TRANSLATE_NOOP("QActionManager", "Quick access")},
        {"Audio", QT_TRANSLATE_NOOP("QActionManager", "Audio")},
        {"Archive", QT_TRANSLATE_NOOP("QActionManager", "Archive")},
        {"VirtualKeyboard", QT_TRANSLATE_NOOP("QActionManager", "Virtual keyboard")},
    };
    for (const auto &c : categories)
        addCategory(QLatin1String(c.first), tr(c.second), QString());
}

bool QActionManager::categories(QDomNode parent)
{
    // A shallow clone carries the attributes but not the entries. The node passed by value is a
    // handle to shared data, so the append reaches the caller's tree.
    for (QDomElement c = m_root.firstChildElement(kItem); !c.isNull();
         c = c.nextSiblingElement(kItem))
        parent.appendChild(c.cloneNode(false));
    return true;
}

bool QActionManager::addCategory(const QString &id, const QString &text, const QString &icon)
{
    return QItemCatalogue::addCategory(m_document, m_root, id, text, icon);
}

bool QActionManager::removeCategory(const QString &id)
{
    return QItemCatalogue::removeCategory(m_root, id);
}

bool QActionManager::actions(QDomNode parent, const QString &category, unsigned flags)
{
    for (QDomElement c = m_root.firstChildElement(kItem); !c.isNull();
         c = c.nextSiblingElement(kItem)) {
        // An empty category matches all of them; the overload without a category relies on this.
        if (!category.isEmpty() && c.attribute(kCategory) != category)
            continue;
        QDomElement copy = c.cloneNode(false).toElement();
        for (QDomElement e = c.firstChildElement(kItem); !e.isNull();
             e = e.nextSiblingElement(kItem)) {
            ActionFactoryInterface *factory = m_registry.value(e.attribute(kObject));
            // An entry appears only if its factory is registered and accepts the requested flags.
            if (!factory || !factory->hasFlags(int(flags)))
                continue;
            // These items go into the copy, so they are asked for anew in each listing and the
            // stored tree stays as it was.
            if (factory->hasItems())
                factory->appendItems(copy);
            else
                copy.appendChild(e.cloneNode(false));
        }
        // A category left without items is dropped, unlike in categories(), which lists empty ones
        // too.
        if (copy.hasChildNodes())
            parent.appendChild(copy);
    }
    return true;
}

bool QActionManager::actions(QDomNode parent, unsigned flags)
{
    return actions(parent, QString(), flags);
}

bool QActionManager::registerAction(const QString &name, const QString &category,
    const QString &text, const QString &icon, ActionFactoryInterface *factory)
{
    return QItemCatalogue::registerEntry(
        m_registry, m_document, m_root, name, category, text, icon, factory);
}

bool QActionManager::unregisterAction(const QString &name)
{
    return QItemCatalogue::unregisterEntry(m_registry, m_root, name);
}

bool QActionManager::contains(const QString &name)
{
    // The lookup cuts the parameter off first: for "Zoom.2" it asks for "Zoom".
    return m_registry.contains(qTypeName(name));
}

QAction *QActionManager::createAction(
    QObject *parent, const QString &name, const QHash<QString, QVariant> &context)
{
    ActionFactoryInterface *factory = m_registry.value(qTypeName(name));
    return factory ? factory->create(parent, name, context) : nullptr;
}

QString QActionManager::text(const QString &name)
{
    // The full name is compared here, so with only "Zoom" registered, "Zoom.2" gives an empty text
    // although contains() is true.
    return findEntry(m_root, name).attribute(kText);
}

QString QActionManager::icon(const QString &name)
{
    return findEntry(m_root, name).attribute(kIcon);
}

bool QActionManager::invokeAction(const QString &name)
{
    if (!contains(name))
        return false;
    QAction *action = createAction(this, name, QHash<QString, QVariant>());
    // A registered factory can still return null for this particular name.
    if (!action)
        return false;
    action->trigger();
    // The action lives only for the trigger, so its work has to be done, or handed to another
    // object, by the time trigger() returns.
    delete action;
    return true;
}
