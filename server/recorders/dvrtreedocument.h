#pragma once

// The recorder tree: the groups in which administrators arrange the
// recorders, kept as an XML document of nested "item" elements. Each item
// carries the attributes "text" (display name), "object" (its id: "group.root"
// for the root, the group id or the recorder's id), "icon" ("folder" for
// groups, "pelk" for recorders) and, on groups only, "group" = "1". Ids are
// compared as exact strings; every operation acts on the first item found
// depth-first. The document always keeps a root group "group.root".
//
// Finding an item by id costs no walk of the tree while the id is unique: the
// document counts every id and remembers where a unique one is. The document
// is changed through the operations below only (not through root()).
//
// Thread: one at a time (the recorder store's thread).

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>

struct IfUserEx;

// One change of the tree as an operation of QDvrTreeDocument: applied to the
// same tree in the same order, changes give the same tree (every operation
// names its items by id and acts on the first item with that id).
struct QDvrTreeChange
{
    enum class Kind {
        AddRecorder = 1, // id into the group other, named text
        AddGroup = 2, // id into the group other, named text
        Remove = 3, // id
        Rename = 4, // id to text
        Move = 5, // id onto other
    };
    Kind kind = Kind::AddRecorder;
    QString id;
    QString other;
    QString text;
};

class QDvrTreeDocument
{
    Q_DECLARE_TR_FUNCTIONS(QDvrTreeDocument)
public:
    static const QString kRootId; // "group.root"

    // A document with only the root group, titled "DVRs".
    QDvrTreeDocument();

    // Replaces the document with the text; false (document unchanged) for an
    // empty text, a text that is not well-formed XML or one without a root
    // group "group.root".
    bool load(const QString &xml);
    // The document text, indented by one blank. Kept until the tree
    // changes; an item added as a group's last child is written into it.
    QString toString() const;

    // The element whose "object" is id: start itself, else its descendants
    // depth-first in document order; null when none.
    static QDomElement findItem(const QDomElement &start, const QString &id);
    // findItem from the root, without a walk while the id is unique.
    QDomElement find(const QString &id) const;
    // The number of elements in the document, the root included.
    int itemCount() const { return m_itemCount; }
    static bool isGroup(const QDomElement &item);

    // Appends a recorder or a group as last child of the group parentId;
    // false when parentId names no group.
    bool addRecorder(const QString &parentId, const QString &id, const QString &text);
    bool addGroup(const QString &parentId, const QString &id, const QString &text);
    // As addRecorder, answering the new element (null when parentId names no
    // group), so that exactly that element can be taken out again.
    QDomElement appendRecorder(const QString &parentId, const QString &id, const QString &text);
    // Takes the element out of its parent; nothing for the root or a null one.
    void detach(QDomElement item);
    // False when no item has the id, when it is a group with children, or
    // when it is the root.
    bool remove(const QString &id);
    // Whether remove(id) would remove an item.
    bool canRemove(const QString &id) const;
    // Where an item was taken out, to put it back.
    struct Place
    {
        QDomElement item;
        QDomNode parent;
        QDomNode next;
    };
    // As remove, answering where the item was (a null item when nothing
    // was removed).
    Place take(const QString &id);
    // Puts a taken item back where it was; nothing for a null item.
    void putBack(const Place &place);
    // Sets the text of the item; false when no item has the id.
    bool rename(const QString &id, const QString &text);
    enum class MoveResult {
        Moved,
        Unchanged, // onto itself, or already in that place
        NotFound, // itemId or targetId names no item
        IntoItself, // the target lies inside the moved item's subtree
    };
    // Moves itemId onto targetId: onto a group it becomes the group's first
    // child, onto a recorder it is placed right after it. An item is never
    // moved into its own subtree (nor is the root moved anywhere).
    MoveResult move(const QString &itemId, const QString &targetId);
    // Applies the change as its operation; false where the operation changed
    // nothing.
    bool apply(const QDvrTreeChange &change);
    // The text of the tree filtered for the user: recorders the user may not
    // access are removed, and groups left empty by that go too (the root
    // stays). Without a user the whole text.
    QString filteredFor(IfUserEx *user) const;

    QDomElement root() const { return m_root; }

private:
    QDomElement makeItem(const QString &id, const QString &text, bool group);
    QDomElement addItem(
        const QString &parentId, const QString &id, const QString &text, bool group);
    static void filter(QDomElement node, IfUserEx *user);
    // Counts the ids of the element and its descendants (by +1 or -1).
    void count(const QDomElement &element, int by);
    void recount();

    QDomDocument m_document;
    QDomElement m_root;
    // How many elements carry each id, and the element of an id carried once.
    QHash<QString, int> m_idCount;
    mutable QHash<QString, QDomElement> m_unique;
    int m_itemCount = 0;
    // Appends the text of item, just added as parent's last child, to the
    // text kept; false when it cannot (the text is then written again).
    bool appendToText(const QDomElement &parent, const QDomElement &item);

    // The text last written, while m_textKnown; m_ownText when this class
    // wrote it (not the document's own writer).
    mutable QString m_text;
    mutable bool m_textKnown = false;
    mutable bool m_ownText = false;
    // Where the lines of groups with unique ids start in m_text, for the
    // last groups items were added to (at most kKeptLines).
    static constexpr int kKeptLines = 64;
    mutable QHash<QString, int> m_lineOf;
};
