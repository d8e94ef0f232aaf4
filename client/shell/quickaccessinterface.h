#pragma once

// Quick access: numbered choices behind one key. Each function (an item) is
// registered under a code with the shell's named object "QuickAccessManager";
// the operator types the number of one of the item's current entries.

#include <QDomNode>
#include <QObject>
#include <QString>
#include <QStringList>

// One quick access function. Entry numbers count from 1; invoke takes the
// 0-based index and works on the entries of the last fillList.
class QuickAccessItemInterface
{
public:
    /** Slot 0. */
    virtual ~QuickAccessItemInterface() = default;
    /** Slot 1: the title shown in the dialog. */
    virtual QString text() = 0;
    /** Slot 2: the icon name for the icon manager. */
    virtual QString iconName() = 0;
    /** Slot 3: whether the entries depend on the current device. */
    virtual bool usesCurrentDevice() = 0;
    /** Slot 4: appends one "item" element ("object", "text", "icon") per entry. */
    virtual void fillList(QDomNode parent) = 0;
    /** Slot 5: runs entry index + 1; false when there is none or it fails. */
    virtual bool invoke(int index) = 0;
};

class QuickAccessManagerInterface
{
public:
    /** Slot 0. */
    virtual ~QuickAccessManagerInterface() = default;
    /** Slot 1: the registered codes. */
    virtual QStringList codes() = 0;
    /** Slot 2: false for no item or a code already taken; the manager owns what it accepts. */
    virtual bool addItem(const QString &code, QuickAccessItemInterface *item) = 0;
    /** Slot 3: null for an unknown code. */
    virtual QuickAccessItemInterface *item(const QString &code) = 0;
};

Q_DECLARE_INTERFACE(QuickAccessManagerInterface, "com.varnholt.Kiv.QuickAccessManagerInterface/1.0")
