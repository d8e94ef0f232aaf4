#pragma once

// The recorder tree: the groups in which administrators arrange the
// recorders, kept as an XML document of nested "item" elements. Each item
// carries the attributes "text" (display name), "object" (its id: "group.root"
// for the root, the group id or the recorder's id), "icon" ("folder" for
// groups, "pelk" for recorders) and, on groups only, "group" = "1". Ids are
// compared as exact strings; every operation acts on the first item found
// depth-first. The document always keeps a root group "group.root".
//
// Thread: one at a time (the recorder store's thread).

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

struct IfUserEx;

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
    // The document text, indented by one blank.
    QString toString() const;

    // The element whose "object" is id: start itself, else its descendants
    // depth-first in document order; null when none.
    static QDomElement findItem(const QDomElement &start, const QString &id);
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

    QDomDocument m_document;
    QDomElement m_root;
    // The size of the text written last, to reserve for the next one.
    mutable int m_lastTextSize = 0;
};
