#pragma once

// Registration shared by the view and action managers: a registry from type
// name to factory beside the catalogue document that offers the registered
// items by category.

#include "client/shell/viewmanager.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>

namespace QItemCatalogue {

// Appends an "item" element for the name, with its text and icon, to the
// category element.
void appendEntry(QDomDocument &document, QDomElement &category, const QString &name,
    const QString &text, const QString &icon);

// Registers the factory under the name and files the name under its category:
// false, storing nothing, for a null factory, a name already registered or a
// category that does not exist; an empty category registers the factory
// without a catalogue entry. The registry owns what it accepts.
template <class Factory>
bool registerEntry(QHash<QString, Factory *> &registry, QDomDocument &document, QDomElement &root,
    const QString &name, const QString &categoryId, const QString &text, const QString &icon,
    Factory *factory)
{
    if (!factory || registry.contains(name))
        return false;
    QDomElement filed;
    if (!categoryId.isEmpty()) {
        filed = category(root, categoryId);
        if (filed.isNull())
            return false;
    }
    registry.insert(name, factory);
    if (!filed.isNull())
        appendEntry(document, filed, name, text, icon);
    return true;
}

// Removes (without deleting) the factory of the name and its first catalogue
// entry; false when none is registered under it.
template <class Factory>
bool unregisterEntry(QHash<QString, Factory *> &registry, QDomElement &root, const QString &name)
{
    if (!registry.remove(name))
        return false;
    removeFirstEntry(root, name);
    return true;
}

} // namespace QItemCatalogue
