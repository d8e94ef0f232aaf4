#pragma once

// The shell's grid layout service as views, actions and the window title see
// it: the catalogue of layout types and the tree of layout groups and layouts.

#include <QDomElement>
#include <QDomNode>
#include <QList>
#include <QPair>
#include <QString>

class GridDataInterface;
class GridLayoutSettingsInterface;
class QGridData;
class QGridLayoutSettings;

class GridLayoutManagerInterface
{
public:
    /** Slot 0. */
    virtual ~GridLayoutManagerInterface() = default;
    /** Slot 1. */
    virtual const QDomElement &layoutTypes() = 0;
    /** Slot 2: null for a type not in the catalogue. */
    virtual GridDataInterface *gridData(const QString &typeId) = 0;
    /** Slot 3. */
    virtual const QDomElement &layouts() = 0;
    /** Slot 4: appends a deep copy of the layout tree. */
    virtual void copyLayouts(QDomNode parent) = 0;
    /** Slot 5. */
    virtual bool canAddChild(const QString &group) = 0;
    /** Slot 6. */
    virtual bool canDelete(const QString &element) = 0;
    /** Slot 7. */
    virtual bool canModifyData(const QString &element) = 0;
    /** Slot 8. */
    virtual bool canMove(const QString &element, const QString &afterElement) = 0;
    /** Slot 9. */
    virtual QString emptyId() = 0;
    /** Slot 10: the new layout's id, or empty. */
    virtual QString addLayout(const QString &name, const QString &typeId, const QString &text,
        int time, const QString &group)
        = 0;
    /** Slot 11. */
    virtual void remove(const QString &id) = 0;
    /** Slot 12. */
    virtual void move(const QString &id, const QString &afterId) = 0;
    /** Slot 13. */
    virtual void setText(const QString &id, const QString &text) = 0;
    /** Slot 14: empty when the id is not in the tree. */
    virtual QString text(const QString &id) = 0;
    /** Slot 15. */
    virtual void setTime(const QString &id, int seconds) = 0;
    /** Slot 16. */
    virtual int time(const QString &id) = 0;
    /** Slot 17. */
    virtual void setIcon(const QString &id, const QString &icon) = 0;
    /** Slot 18. */
    virtual bool contains(const QString &id) = 0;
    /** Slot 19. */
    virtual bool isGroup(const QString &id) = 0;
    /** Slot 20. */
    virtual QString parent(const QString &id) = 0;
    /** Slot 21. */
    virtual QString rootId() = 0;
    /** Slot 22. */
    virtual QList<QPair<QString, int>> sequence(const QString &group) = 0;
    /** Slot 23. */
    virtual QList<QPair<QString, QString>> items(const QString &group) = 0;
    /** Slot 24. */
    virtual void appendRecorderGroup(const QString &recorderId, QDomNode parent) = 0;
    /** Slot 25. */
    virtual GridLayoutSettingsInterface *settings(const QString &id) = 0;
    /** Slot 26. */
    virtual QGridData *gridDataObject(const QString &typeId) = 0;
    /** Slot 27. */
    virtual QGridLayoutSettings *settingsObject(const QString &id) = 0;
};

Q_DECLARE_INTERFACE(GridLayoutManagerInterface, "com.varnholt.Kiv.GridLayoutManagerInterface/1.0")
