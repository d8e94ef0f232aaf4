#pragma once

// Settings groups and the settings manager that hands them out.

#include "core/ifunknown.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

// A named group of settings in an ini file. Counted; the last release writes
// the file. A group works only while the profile it was opened under is the
// current profile of the settings manager; otherwise setters do nothing and
// getters return the default, an empty text, list or hash.
// Thread: one thread at a time per group object; several group objects on one
// file are kept consistent within the process.
struct IfSettings : IfUnknownObject
{
    Q_IF_ID("{CA2EBD35-E227-499B-9633-D5FD1D908C4D}")

    /** Slot 4: the profile it was opened under is current. */
    virtual bool isValid() = 0;
    /** Slot 5: the full dotted group name; empty when not valid. */
    virtual QString group() = 0;
    /** Slot 6: every group below this one, relative to it ("b", "b.c"). */
    virtual QStringList childGroups() = 0;
    /** Slot 7: the sub-group group + "." + name, with one reference in *out. */
    virtual bool openChild(const QString &name, IfSettings **out) = 0;
    /** Slot 8: removes the sub-group and everything below it. */
    virtual void removeChild(const QString &name) = 0;
    /** Slot 9: removes this group and everything below it. */
    virtual void removeAll() = 0;
    /** Slot 10. */
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    /** Slot 11. */
    virtual QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) = 0;
    /** Slot 12. */
    virtual void setValues(const QHash<QString, QVariant> &values) = 0;
    /** Slot 13: every key of the group with its value. */
    virtual QHash<QString, QVariant> values() = 0;
    /** Slot 14: writes pending changes to the file. */
    virtual void sync() = 0;
    /** Slot 15: removes this group's own keys; the groups below it stay. */
    virtual void removeKeys() = 0;
};

// Hands out settings groups. Owned by the application object, not counted.
// Thread: any; guarded by its own lock.
struct IfSettingsManager : IfUnknownInterface
{
    Q_IF_ID("{E7703E2F-AE08-46F1-9DA5-483FCFFD596A}")

    // The file of a group is named after the group name up to its first ".".
    /** Slot 1: a group in root + "/core/". */
    virtual bool coreGroup(const QString &name, IfSettings **out) = 0;
    /** Slot 2: a group in root + "/core/local/" + profile + "/". */
    virtual bool localGroup(const QString &name, IfSettings **out) = 0;
    /** Slot 3: a group in root + "/core/global/" + profile + "/". */
    virtual bool globalGroup(const QString &name, IfSettings **out) = 0;
    /** Slot 4: the settings root folder. */
    virtual QString root() = 0;

    /** Slot 5. */
    virtual ~IfSettingsManager() = default;
};
