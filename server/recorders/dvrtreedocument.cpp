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
    recount();
}

void QDvrTreeDocument::count(const QDomElement &element, int by)
{
    const QString id = element.attribute(kObject);
    int &n = m_idCount[id];
    n += by;
    if (n <= 0)
        m_idCount.remove(id);
    m_unique.remove(id);
    m_itemCount += by;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        count(child, by);
}

void QDvrTreeDocument::recount()
{
    m_idCount.clear();
    m_unique.clear();
    m_itemCount = 0;
    count(m_root, 1);
}

QDomElement QDvrTreeDocument::find(const QString &id) const
{
    const int n = m_idCount.value(id);
    if (n == 0)
        return QDomElement();
    if (n == 1) {
        const auto known = m_unique.constFind(id);
        if (known != m_unique.constEnd())
            return *known;
    }
    QDomElement found = findItem(m_root, id);
    if (n == 1 && !found.isNull())
        m_unique.insert(id, found);
    return found;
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
    recount();
    m_textKnown = false;
    return true;
}

namespace {

// An attribute value as QDomDocument writes it: "<", "&" and quotes as
// entities, ">" after "]]", tab and line ends as character references; a
// surrogate without its partner as a character reference too.
void appendAttributeValue(QString &out, const QString &value)
{
    const QChar *chars = value.constData();
    const int size = value.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = chars[i];
        switch (c.unicode()) {
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '>':
            if (i >= 2 && chars[i - 1] == QLatin1Char(']') && chars[i - 2] == QLatin1Char(']'))
                out += QLatin1String("&gt;");
            else
                out += c;
            break;
        case 0x9:
            out += QLatin1String("&#x9;");
            break;
        case 0xA:
            out += QLatin1String("&#xa;");
            break;
        case 0xD:
            out += QLatin1String("&#xd;");
            break;
        default:
            if (c.isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate()) {
                out += c;
                out += chars[++i];
            } else if (c.isSurrogate()) {
                out += QLatin1String("&#x") + QString::number(c.unicode(), 16) + QLatin1Char(';');
            } else {
                out += c;
            }
        }
    }
}

// The element and its subtree as QDomDocument::toString(1) writes them;
// false, with out unfinished, where a node is no element or an element has a
// namespace (the document's own writer then writes the text).
bool appendElement(QString &out, const QDomElement &element, int depth)
{
    if (!element.namespaceURI().isNull())
        return false;
    const QString name = element.tagName();
    out += QString(depth, QLatin1Char(' '));
    out += QLatin1Char('<');
    out += name;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0, n = attributes.count(); i < n; ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        if (attribute.isNull() || !attribute.namespaceURI().isNull())
            return false;
        out += QLatin1Char(' ');
        out += attribute.name();
        out += QLatin1String("=\"");
        appendAttributeValue(out, attribute.value());
        out += QLatin1Char('"');
    }
    if (!element.hasChildNodes()) {
        out += QLatin1String("/>\n");
        return true;
    }
    out += QLatin1String(">\n");
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        if (!child.isElement() || !appendElement(out, child.toElement(), depth + 1))
            return false;
    out += QString(depth, QLatin1Char(' '));
    out += QLatin1String("</");
    out += name;
    out += QLatin1String(">\n");
    return true;
}

} // namespace

QString QDvrTreeDocument::toString() const
{
    // The document's own writer asks its text codec about every character:
    // with thousands of recorders that was most of the time an addition
    // took. The tree of items only is written here, to the same text, and
    // kept until the tree changes.
    if (m_textKnown)
        return m_text;
    QString text;
    text.reserve(m_text.size() + 256);
    bool written = true;
    for (QDomNode node = m_document.firstChild(); written && !node.isNull();
         node = node.nextSibling())
        written = node.isElement() && appendElement(text, node.toElement(), 0);
    m_ownText = written;
    m_lineOf.clear();
    if (!written)
        text = m_document.toString(1);
    m_text = text;
    m_textKnown = true;
    return text;
}

bool QDvrTreeDocument::appendToText(const QDomElement &parent, const QDomElement &item)
{
    // The text of a document of items only is one line per element, its
    // start tag indented by its depth (values hold no line end: they are
    // written as references); a group's children follow its line, and its
    // end tag is the next line as deep as it that starts "</". The root's
    // end tag is the text's last line.
    if (!m_textKnown || !m_ownText)
        return false;
    int start = 0;
    QString id;
    if (parent != m_root) {
        // An element without the id would be found first by find("").
        id = parent.attribute(kObject);
        if (id.isEmpty())
            return false;
        QString key = QStringLiteral(" object=\"");
        appendAttributeValue(key, id);
        key += QLatin1Char('"');
        // The line of a group whose id is unique is kept, checked before
        // use; else the first element in document order with the id is
        // parent (find answers the first depth-first).
        const bool unique = m_idCount.value(id) == 1;
        start = -1;
        if (unique) {
            const int known = m_lineOf.value(id, -1);
            const int end = known >= 0 ? m_text.indexOf(QLatin1Char('\n'), known) : -1;
            if (end > known && (known == 0 || m_text.at(known - 1) == QLatin1Char('\n'))
                && m_text.midRef(known, end - known).contains(key))
                start = known;
        }
        if (start < 0) {
            const int at = m_text.indexOf(key);
            if (at < 0)
                return false;
            start = m_text.lastIndexOf(QLatin1Char('\n'), at) + 1;
        }
        if (unique && (m_lineOf.size() < kKeptLines || m_lineOf.contains(id)))
            m_lineOf.insert(id, start);
    }
    int depth = 0;
    while (start + depth < m_text.size() && m_text.at(start + depth) == QLatin1Char(' '))
        ++depth;
    const int lineEnd = m_text.indexOf(QLatin1Char('\n'), start);
    QString line;
    if (lineEnd < 2 || !appendElement(line, item, depth + 1))
        return false;
    // Lines after the change move by its length.
    const auto moved = [this](int after, int by) {
        for (auto it = m_lineOf.begin(); it != m_lineOf.end(); ++it)
            if (*it > after)
                *it += by;
    };
    if (m_text.midRef(lineEnd - 2, 2) == QLatin1String("/>")) {
        // The group had no children: its empty tag gets an end tag.
        line += QString(depth, QLatin1Char(' ')) + QLatin1String("</") + parent.tagName()
            + QLatin1String(">\n");
        m_text.replace(lineEnd - 2, 2, QLatin1String(">"));
        m_text.insert(lineEnd, line);
        moved(lineEnd - 2, line.size() - 1);
        return true;
    }
    int at = -1;
    if (parent == m_root) {
        const QString end = QLatin1String("</") + parent.tagName() + QLatin1String(">\n");
        if (!m_text.endsWith(end))
            return false;
        at = m_text.size() - end.size() - 1;
    } else {
        const QString end
            = QLatin1Char('\n') + QString(depth, QLatin1Char(' ')) + QLatin1String("</");
        at = m_text.indexOf(end, lineEnd);
    }
    if (at < lineEnd || m_text.at(at) != QLatin1Char('\n'))
        return false;
    m_text.insert(at + 1, line);
    moved(at, line.size());
    return true;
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
    QDomElement parent = find(parentId);
    if (parent.isNull() || !isGroup(parent))
        return QDomElement();
    QDomElement item = parent.appendChild(makeItem(id, text, group)).toElement();
    count(item, 1);
    // A new id is found without a search of the whole tree, as the group
    // that the next additions go into is.
    if (m_idCount.value(id) == 1)
        m_unique.insert(id, item);
    if (!appendToText(parent, item))
        m_textKnown = false;
    return item;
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
    if (item.isNull() || item == m_root || item.parentNode().isNull())
        return;
    count(item, -1);
    item.parentNode().removeChild(item);
    m_textKnown = false;
}

bool QDvrTreeDocument::addGroup(const QString &parentId, const QString &id, const QString &text)
{
    return !addItem(parentId, id, text, true).isNull();
}

bool QDvrTreeDocument::canRemove(const QString &id) const
{
    const QDomElement item = find(id);
    return !item.isNull() && item != m_root
        && !(isGroup(item) && !item.firstChildElement().isNull());
}

QDvrTreeDocument::Place QDvrTreeDocument::take(const QString &id)
{
    if (!canRemove(id))
        return Place();
    Place place;
    place.item = find(id);
    place.parent = place.item.parentNode();
    place.next = place.item.nextSibling();
    count(place.item, -1);
    place.parent.removeChild(place.item);
    m_textKnown = false;
    return place;
}

void QDvrTreeDocument::putBack(const Place &place)
{
    if (place.item.isNull() || place.parent.isNull())
        return;
    QDomNode parent = place.parent;
    if (place.next.isNull())
        parent.appendChild(place.item);
    else
        parent.insertBefore(place.item, place.next);
    count(place.item, 1);
    m_textKnown = false;
}

bool QDvrTreeDocument::remove(const QString &id)
{
    return !take(id).item.isNull();
}

bool QDvrTreeDocument::rename(const QString &id, const QString &text)
{
    QDomElement item = find(id);
    if (item.isNull())
        return false;
    item.setAttribute(kText, text);
    m_textKnown = false;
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
    QDomElement item = find(itemId);
    QDomElement target = find(targetId);
    if (item.isNull() || target.isNull())
        return MoveResult::NotFound;
    if (item == target)
        return MoveResult::Unchanged;
    if (isWithin(target, item))
        return MoveResult::IntoItself;
    m_textKnown = false;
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

bool QDvrTreeDocument::apply(const QDvrTreeChange &change)
{
    switch (change.kind) {
    case QDvrTreeChange::Kind::AddRecorder:
        return addRecorder(change.other, change.id, change.text);
    case QDvrTreeChange::Kind::AddGroup:
        return addGroup(change.other, change.id, change.text);
    case QDvrTreeChange::Kind::Remove:
        return remove(change.id);
    case QDvrTreeChange::Kind::Rename:
        return rename(change.id, change.text);
    case QDvrTreeChange::Kind::Move:
        return move(change.id, change.other) == MoveResult::Moved;
    }
    return false;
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
