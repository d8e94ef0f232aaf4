/*
 * Searches, lists and rewrites "object" attributes by walking the DOM tree recursively. The
 * collecting functions gather paths in document order, except that collectSchemaObjectPaths puts
 * groups last. The rewriting functions work through QDom handles, which share their nodes, so
 * edits land directly in the caller's document. They start below the given node and leave its own
 * attributes alone.
 */
#include "media/schemahelpers.h"

#include <QDomElement>
#include <QDomNode>

namespace {
const QString kObject = QStringLiteral("object");
const QString kGroup = QStringLiteral("group");
} // namespace

QDomElement findDomElementByAttribute(const QDomElement &element, const QString &name,
    const QString &value, bool recursive, bool prefixMatch)
{
    // The starting element is compared exactly, even under prefix match.
    if (element.attribute(name) == value)
        return element;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString attribute = child.attribute(name);
        if (prefixMatch ? attribute.startsWith(value) : attribute == value)
            return child;
        // A child is tested before its descendants, and those before its next sibling, so the
        // first match in document order wins.
        if (recursive) {
            const QDomElement found
                = findDomElementByAttribute(child, name, value, recursive, prefixMatch);
            if (!found.isNull())
                return found;
        }
    }
    return QDomElement();
}

QDomElement findDomElementByObject(
    const QDomElement &element, const QString &value, bool recursive, bool prefixMatch)
{
    return findDomElementByAttribute(element, kObject, value, recursive, prefixMatch);
}

// Adds to the list without clearing it or dropping duplicates; a parent's path comes before those
// of its children.
void collectChildObjectPaths(const QDomNode &node, QStringList &list, bool recursive)
{
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.hasAttribute(kObject))
            list.append(child.attribute(kObject));
        if (recursive)
            collectChildObjectPaths(child, list, recursive);
    }
}

QStringList collectObjectPaths(const QDomElement &element, bool recursive)
{
    QStringList list;
    if (element.hasAttribute(kObject))
        list.append(element.attribute(kObject));
    collectChildObjectPaths(element, list, recursive);
    return list;
}

// Children A, group (B, C), D yield A, D, B, C. Items are not searched for nested objects, and a
// group's own object is not listed.
QStringList collectSchemaObjectPaths(const QDomNode &node)
{
    QStringList result;
    QList<QDomNode> groups;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const bool isGroup = child.isElement() && child.toElement().hasAttribute(kGroup);
        if (isGroup) {
            if (child.hasChildNodes())
                groups.append(child);
            continue;
        }
        result.append(child.toElement().attribute(kObject));
    }
    for (const QDomNode &group : qAsConst(groups)) {
        const QStringList inner = collectSchemaObjectPaths(group);
        if (!inner.isEmpty())
            result += inner;
    }
    return result;
}

// With prefix "v", "a.b" becomes "v.a.b"; a second call would prefix it again. The filter may
// match anywhere in the path and is case-sensitive.
void prefixObjectAttributes(const QDomNode &node, const QString &prefix, const QString &filter)
{
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.hasAttribute(kObject)) {
            const QString object = child.attribute(kObject);
            if (filter.isEmpty() || object.contains(filter))
                child.setAttribute(kObject, prefix + QLatin1Char('.') + object);
        }
        // Outside the attribute test, so elements below a skipped one are still reached.
        prefixObjectAttributes(child, prefix, filter);
    }
}

void replaceObjectRoot(const QDomNode &node, const QString &firstPart, const QString &replacement)
{
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.hasAttribute(kObject)) {
            const QString object = child.attribute(kObject);
            const int dot = object.indexOf(QLatin1Char('.'));
            // Comparing the whole first part keeps "a" from matching "ab.c"; with replacement "x",
            // "a.b.c" becomes "x.b.c".
            const QString head = dot < 0 ? object : object.left(dot);
            const QString rest = dot < 0 ? QString() : object.mid(dot + 1);
            if (firstPart.isEmpty() || firstPart == head)
                child.setAttribute(kObject, replacement + QLatin1Char('.') + rest);
        }
        replaceObjectRoot(child, firstPart, replacement);
    }
}

// Removing an element drops its whole subtree, even descendants that have the attribute. Text and
// other non-element nodes stay.
void pruneDomElementsWithoutAttribute(const QDomNode &node, const QString &name)
{
    QDomNode parent = node;
    for (QDomNode child = parent.firstChild(); !child.isNull();) {
        // Read before the removal, because a removed node no longer has a sibling to continue
        // from.
        const QDomNode next = child.nextSibling();
        if (child.isElement() && !child.toElement().hasAttribute(name))
            parent.removeChild(child);
        child = next;
    }
    // Runs after the removals, so only surviving children are descended into.
    for (QDomNode child = parent.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.hasChildNodes())
            pruneDomElementsWithoutAttribute(child, name);
    }
}

QList<int> dvrEventTypes()
{
    // Not in numeric order: 40 follows 60, so sorting would change the order offered.
    return {1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 30, 31, 32, 50, 60, 40, 70, 71, 72, 73, 74, 75, 76,
        90};
}
