#pragma once

// The shell's e-map service as views, actions and plug-ins see it. The
// console keeps one e-map per group and per recorder of the server's recorder
// tree, named "emap." and the part of the group's or recorder's id after its
// first dot (the whole id when it has none); the root of the tree keeps its
// object "group.root". The e-maps exist while the console is connected: their
// layouts live in the server's settings group "emapManager".
//
// GUI thread only.

#include <QDomElement>
#include <QObject>
#include <QString>

class QDomNode;
class QEmapScene;

class EmapManagerInterface
{
public:
    /** Slot 0. */
    virtual ~EmapManagerInterface() = default;
    /** Slot 1: the root of the e-map tree; a null element before the first load. */
    virtual QDomElement emapTree() const = 0;
    /** Slot 2: appends a deep copy of the tree's root as the node's last child. */
    virtual void appendEmapTree(QDomNode parent) = 0;
    /** Slot 3: always "emap.root". */
    virtual QString emapRootName() = 0;
    /** Slot 4: the object of the parent element of the e-map (the root
        included); empty for the root and for a name not in the tree. */
    virtual QString parentEmap(const QString &name) = 0;
    /** Slot 5: empty for a name not in the tree. */
    virtual QString emapText(const QString &name) = 0;
    /** Slot 6: empty for a name not in the tree. */
    virtual QString emapIcon(const QString &name) = 0;
    /** Slot 7: the first e-map (in no defined order) holding an item of the
        object; empty when none does. */
    virtual QString findEmapOfObject(const QString &object) = 0;
    /** Slot 8: an item at (0, 0); false for an empty object or an e-map without scene. */
    virtual bool addObject(const QString &emap, const QString &object) = 0;
    /** Slot 9: the first item of the object goes; false for an empty object
        or an e-map without scene. */
    virtual bool removeObject(const QString &emap, const QString &object) = 0;
    /** Slot 10: the scene of the e-map, borrowed; null when it has none. */
    virtual QEmapScene *scene(const QString &name) = 0;
};

Q_DECLARE_INTERFACE(EmapManagerInterface, "com.varnholt.Kiv.EmapManagerInterface/1.0")
