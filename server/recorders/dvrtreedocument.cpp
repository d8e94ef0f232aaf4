#include "server/recorders/dvrtreedocument.h"

#include "core/ifuserex.h"

#include <QList>

const QString QDvrTreeDocument::kRootId = QStringLiteral("group.root");

namespace {
const QString kItem = QStringLiteral("item");
const QString kText = QStringLiteral("text");
const QString kObject = QStringLiteral("object");
const QString kIcon = QStringLiteral("icon");
const QString kGroup = QStringLiteral("group");
} // namespace

QDvrTreeDocument::QDvrTreeDocument()
{
    m_root = makeItem(kRootId, tr("DVRs"), true);
    m_document.appendChild(m_root);
}

QDomElement QDvrTreeDocument::makeItem(const QString &id, const QString &text, bool group)
{
    QDomElement item = m_document.createElement(kItem);
    item.setAttribute(kText, text);
    item.setAttribute(kObject, id);
    item.setAttribute(kIcon, group ? QStringLiteral("folder") : QStringLiteral("pelk"));
    if (group)
        item.setAttribute(kGroup, QStringLiteral("1"));
    return item;
}

bool QDvrTreeDocument::load(const QString &xml)
{
    if (xml.isEmpty())
        return false;
    QDomDocument document;
    if (!document.setContent(xml))
        return false;
    QDomElement root = document.firstChildElement();
    // A document whose first element is not the root group would leave the
    // store without a place to add anything.
    if (root.isNull() || root.attribute(kObject) != kRootId || !isGroup(root))
        return false;
    m_document = document;
    m_root = root;
    return true;
}

QString QDvrTreeDocument::toString() const
{
    return m_document.toString(1);
}

bool QDvrTreeDocument::isGroup(const QDomElement &item)
{
    return item.hasAttribute(kGroup);
}

QDomElement QDvrTreeDocument::findItem(const QDomElement &start, const QString &id)
{
    if (start.isNull())
        return QDomElement();
    if (start.attribute(kObject) == id)
        return start;
    for (QDomElement child = start.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        QDomElement found = findItem(child, id);
        if (!found.isNull())
            return found;
    }
    return QDomElement();
}

QDomElement QDvrTreeDocument::addItem(
    const QString &parentId, const QString &id, const QString &text, bool group)
{
    QDomElement parent = findItem(m_root, parentId);
    if (parent.isNull() || !isGroup(parent))
        return QDomElement();
    return parent.appendChild(makeItem(id, text, group)).toElement();
}

bool QDvrTreeDocument::addRecorder(const QString &parentId, const QString &id, const QString &text)
{
    return !addItem(parentId, id, text, false).isNull();
}

QDomElement QDvrTreeDocument::appendRecorder(
    const QString &parentId, const QString &id, const QString &text)
{
    return addItem(parentId, id, text, false);
}

void QDvrTreeDocument::detach(QDomElement item)
{
    if (item.isNull() || item == m_root)
        return;
    item.parentNode().removeChild(item);
}

bool QDvrTreeDocument::addGroup(const QString &parentId, const QString &id, const QString &text)
{
    return !addItem(parentId, id, text, true).isNull();
}

bool QDvrTreeDocument::remove(const QString &id)
{
    QDomElement item = findItem(m_root, id);
    if (item.isNull() || item == m_root)
        return false;
    if (isGroup(item) && !item.firstChildElement().isNull())
        return false;
    item.parentNode().removeChild(item);
    return true;
}

bool QDvrTreeDocument::rename(const QString &id, const QString &text)
{
    QDomElement item = findItem(m_root, id);
    if (item.isNull())
        return false;
    item.setAttribute(kText, text);
    return true;
}

namespace {
// Whether node is inside item (or item itself), by identity, so that
// duplicate ids cannot mislead the check.
bool isWithin(QDomNode node, const QDomElement &item)
{
    for (; !node.isNull(); node = node.parentNode())
        if (node == item)
            return true;
    return false;
}
} // namespace

QDvrTreeDocument::MoveResult QDvrTreeDocument::move(const QString &itemId, const QString &targetId)
{
    QDomElement item = findItem(m_root, itemId);
    QDomElement target = findItem(m_root, targetId);
    if (item.isNull() || target.isNull())
        return MoveResult::NotFound;
    if (item == target)
        return MoveResult::Unchanged;
    if (isWithin(target, item))
        return MoveResult::IntoItself;
    if (isGroup(target)) {
        if (target.firstChildElement() == item)
            return MoveResult::Unchanged;
        target.insertBefore(item, target.firstChildElement());
    } else {
        QDomElement parent = target.parentNode().toElement();
        if (parent.isNull())
            return MoveResult::Unchanged;
        if (target.nextSiblingElement() == item)
            return MoveResult::Unchanged;
        parent.insertAfter(item, target);
    }
    return MoveResult::Moved;
}

void QDvrTreeDocument::filter(QDomElement node, IfUserEx *user)
{
    if (node.firstChildElement().isNull())
        return;
    QList<QDomElement> children;
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        children.append(child);
    QList<QDomElement> kept;
    for (const QDomElement &child : qAsConst(children)) {
        if (!isGroup(child) && !user->hasAccess(child.attribute(kObject)))
            node.removeChild(child);
        else
            kept.append(child);
    }
    for (const QDomElement &child : qAsConst(kept))
        filter(child, user);
    if (node.firstChildElement().isNull() && node.attribute(kObject) != kRootId)
        node.parentNode().removeChild(node);
}

QString QDvrTreeDocument::filteredFor(IfUserEx *user) const
{
    if (!user)
        return toString();
    QDomDocument copy = m_document.cloneNode(true).toDocument();
    filter(copy.firstChildElement(), user);
    return copy.toString(1);
}
