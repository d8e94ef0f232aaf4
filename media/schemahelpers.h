#pragma once

// Walks item documents: nested elements with an "object" attribute (a path,
// possibly behind a view prefix) and, for grouping elements, a "group"
// attribute. Stateless; each function changes only the document of the node
// it is given. Not for concurrent use on one document.

#include <QList>
#include <QStringList>

class QDomElement;
class QDomNode;
class QString;

// The element itself when its attribute equals the value, else the first
// child (depth-first with recursive) whose attribute equals the value, or
// starts with it under prefix match; a null element when none does. A
// missing attribute compares as an empty text.
QDomElement findDomElementByAttribute(const QDomElement &element, const QString &name,
    const QString &value, bool recursive, bool prefixMatch);
QDomElement findDomElementByObject(
    const QDomElement &element, const QString &value, bool recursive, bool prefixMatch);

// The element's own object (when it has one) followed by those below it.
QStringList collectObjectPaths(const QDomElement &element, bool recursive);
// Appends the objects of the child elements, depth-first with recursive.
void collectChildObjectPaths(const QDomNode &node, QStringList &list, bool recursive);
// The objects directly under the node first (an empty text for an item
// without one), then those of each non-empty group, group by group.
QStringList collectSchemaObjectPaths(const QDomNode &node);

// Every object below the node that contains the filter (all, when it is
// empty) becomes prefix + "." + object.
void prefixObjectAttributes(const QDomNode &node, const QString &prefix, const QString &filter);
// Every object below the node whose first dotted part equals firstPart (any,
// when it is empty) gets that part replaced.
void replaceObjectRoot(const QDomNode &node, const QString &firstPart, const QString &replacement);
// Removes, at every depth, the child elements that lack the attribute.
void pruneDomElementsWithoutAttribute(const QDomNode &node, const QString &name);

// The recorder event type codes in the order the event views offer them.
QList<int> dvrEventTypes();
