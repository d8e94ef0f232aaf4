#pragma once

// Quick access: functions the operator reaches by typing a number, each an
// item registered by name with the shell's named object "QuickAccessManager".

#include <QObject>
#include <QString>
#include <QStringList>

class QuickAccessItemInterface
{
public:
    /** Slot 0. */
    virtual ~QuickAccessItemInterface() = default;
    /** Slot 1: the display text. */
    virtual QString text() const = 0;
    /** Slot 2: the icon name. */
    virtual QString icon() const = 0;
};

class QuickAccessManagerInterface
{
public:
    /** Slot 0. */
    virtual ~QuickAccessManagerInterface() = default;
    /** Slot 1: false for an item without QuickAccessItemInterface or a name already taken;
     * the manager owns what it accepts. */
    virtual bool registerItem(const QString &name, QObject *item) = 0;
    /** Slot 2: the names in registration order. */
    virtual QStringList itemNames() const = 0;
    /** Slot 3: null for an unknown name. */
    virtual QuickAccessItemInterface *item(const QString &name) const = 0;
};

Q_DECLARE_INTERFACE(QuickAccessItemInterface, "com.varnholt.Kiv.QuickAccessItemInterface/1.0")
Q_DECLARE_INTERFACE(QuickAccessManagerInterface, "com.varnholt.Kiv.QuickAccessManagerInterface/1.0")
