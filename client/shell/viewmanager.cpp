/*
 * Keeps two structures side by side: a hash from view type name to factory, which decides whether
 * a view can be created, and an XML tree of categories and entries, which holds what the user is
 * offered. Questions about a view cut its full name down to the type name first, then look in the
 * hash for the factory or in the tree for text and icon. Listings walk the tree and consult the
 * hash for each entry's factory, handing out copies so the tree stays intact. The QItemCatalogue
 * functions work on the tree alone and know nothing of factories.
 */
#include "client/shell/viewmanager.h"

#include "client/shell/itemcatalogue.h"

#include "client/shell/settingsinterface.h"

#include <QCoreApplication>
#include <QWidget>

namespace {
const QString kItem = QStringLiteral("item");
const QString kCategory = QStringLiteral("category");
const QString kObject = QStringLiteral("object");
const QString kText = QStringLiteral("text");
const QString kIcon = QStringLiteral("icon");
} // namespace

// Cuts at the first dot, so "ReportDataView.object.reports..tolmarc" gives "ReportDataView" (dot
// at index 14). A name without a dot is its own type name, and one that starts with a dot gives an
// empty string.
QString qTypeName(const QString &fullName)
{
    const int dot = fullName.indexOf(QLatin1Char('.'));
    return dot < 0 ? fullName : fullName.left(dot);
}

namespace QItemCatalogue {

QDomElement category(const QDomElement &root, const QString &id)
{
    for (QDomElement e = root.firstChildElement(kItem); !e.isNull();
         e = e.nextSiblingElement(kItem)) {
        // attribute() answers an empty string for a missing attribute, so without hasAttribute an
        // empty id would match an item that has no category at all.
        if (e.hasAttribute(kCategory) && e.attribute(kCategory) == id)
            return e;
    }
    return QDomElement();
}

bool addCategory(QDomDocument &document, QDomElement &root, const QString &id, const QString &text,
    const QString &icon)
{
    // Ids stay unique because a second category with the same id is refused; the text and icon of
    // the first one are kept.
    if (!category(root, id).isNull())
        return false;
    QDomElement e = document.createElement(kItem);
    e.setAttribute(kCategory, id);
    e.setAttribute(kText, text);
    e.setAttribute(kIcon, icon);
    root.appendChild(e);
    return true;
}

bool removeCategory(QDomElement &root, const QString &id)
{
    QDomElement e = category(root, id);
    if (e.isNull())
        return false;
    // The entries below the category leave the tree with it.
    root.removeChild(e);
    return true;
}

// Entries carry "object" where categories carry "category"; that difference lets findObject pass
// over the categories. Duplicate names are not checked here.
void appendEntry(QDomDocument &document, QDomElement &category, const QString &name,
    const QString &text, const QString &icon)
{
    QDomElement e = document.createElement(kItem);
    e.setAttribute(kObject, name);
    e.setAttribute(kText, text);
    e.setAttribute(kIcon, icon);
    category.appendChild(e);
}

// Looks exactly two levels deep, at entries directly below a category, and does nothing when the
// name is absent.
void removeFirstEntry(QDomElement &root, const QString &name)
{
    for (QDomElement c = root.firstChildElement(kItem); !c.isNull();
         c = c.nextSiblingElement(kItem)) {
        for (QDomElement e = c.firstChildElement(kItem); !e.isNull();
             e = e.nextSiblingElement(kItem)) {
            if (e.attribute(kObject) == name) {
                c.removeChild(e);
                // Stops at once: a removed element has no next sibling, so the loop could not go
                // on from it.
                return;
            }
        }
    }
}

QDomElement findObject(const QDomElement &root, const QString &name)
{
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.hasAttribute(kObject) && e.attribute(kObject) == name)
            return e;
        QDomElement below = findObject(e, name);
        if (!below.isNull())
            return below;
    }
    return QDomElement();
}

} // namespace QItemCatalogue

QViewManager::QViewManager()
    : m_root(m_document.createElement(kItem))
{ }

QViewManager::~QViewManager()
{
    qDeleteAll(m_registry);
}

// The texts are translated once, here, and stored in the tree, so a translator installed later
// does not change them. A second call adds nothing, since the ids are already taken.
void QViewManager::init()
{
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("QViewManager", text); };
    addCategory(QStringLiteral("Main"), tr("Main views"), QString());
    addCategory(QStringLiteral("Server"), tr("Server"), QString());
    addCategory(QStringLiteral("Pos"), tr("POS"), QStringLiteral("pos"));
    addCategory(QStringLiteral("Lpr"), tr("LPR"), QString());
    addCategory(QStringLiteral("Vca"), tr("VCA"), QString());
    addCategory(QStringLiteral("Door"), tr("Access Control"), QString());
    addCategory(QStringLiteral("Other"), tr("Other views"), QString());
}

bool QViewManager::categories(QDomNode parent)
{
    bool any = false;
    for (QDomElement c = m_root.firstChildElement(kItem); !c.isNull();
         c = c.nextSiblingElement(kItem)) {
        // A shallow clone takes the attributes without the entries. Appending c itself would move
        // it out of the catalogue.
        parent.appendChild(c.cloneNode(false));
        any = true;
    }
    return any;
}

bool QViewManager::addCategory(const QString &id, const QString &text, const QString &icon)
{
    return QItemCatalogue::addCategory(m_document, m_root, id, text, icon);
}

// Factories of the removed entries stay registered: their views can still be created, but text()
// and icon() then answer empty strings.
bool QViewManager::removeCategory(const QString &id)
{
    return QItemCatalogue::removeCategory(m_root, id);
}

bool QViewManager::views(QDomNode parent, const QString &category, unsigned flags)
{
    for (QDomElement c = m_root.firstChildElement(kItem); !c.isNull();
         c = c.nextSiblingElement(kItem)) {
        if (!category.isEmpty() && c.attribute(kCategory) != category)
            continue;
        QDomNode copy = c.cloneNode(false);
        bool filled = false;
        for (QDomElement e = c.firstChildElement(kItem); !e.isNull();
             e = e.nextSiblingElement(kItem)) {
            // value() gives null for a name without a factory, and such an entry is left out.
            ViewFactoryInterface *factory = m_registry.value(e.attribute(kObject));
            if (factory && factory->hasFlags(int(flags))) {
                copy.appendChild(e.cloneNode(false));
                filled = true;
            }
        }
        // A category is handed over only when at least one entry passed, so the caller sees no
        // empty groups. The result is true even when nothing was appended.
        if (filled)
            parent.appendChild(copy);
    }
    return true;
}

bool QViewManager::views(QDomNode parent, unsigned flags)
{
    return views(parent, QString(), flags);
}

bool QViewManager::registerView(const QString &name, const QString &category, const QString &text,
    const QString &icon, ViewFactoryInterface *factory)
{
    return QItemCatalogue::registerEntry(
        m_registry, m_document, m_root, name, category, text, icon, factory);
}

bool QViewManager::unregisterView(const QString &name)
{
    return QItemCatalogue::unregisterEntry(m_registry, m_root, name);
}

bool QViewManager::contains(const QString &name)
{
    return m_registry.contains(qTypeName(name));
}

bool QViewManager::hasFlags(const QString &name, unsigned flags)
{
    ViewFactoryInterface *factory = m_registry.value(qTypeName(name));
    return factory && factory->hasFlags(int(flags));
}

QWidget *QViewManager::createView(QWidget *parent, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context)
{
    if (ViewFactoryInterface *factory = m_registry.value(qTypeName(name))) {
        // The factory gets the full name, not the type name. When it returns null it must not have
        // deleted the settings objects, because they are deleted below.
        if (QWidget *view = factory->create(parent, name, localSettings, globalSettings, context))
            return view;
    }
    delete globalSettings;
    delete localSettings;
    return nullptr;
}

QString QViewManager::text(const QString &name)
{
    // An unknown name gives a null element, whose attribute is an empty string.
    return QItemCatalogue::findObject(m_root, qTypeName(name)).attribute(kText);
}

QString QViewManager::icon(const QString &name)
{
    return QItemCatalogue::findObject(m_root, qTypeName(name)).attribute(kIcon);
}
