#pragma once

// The group and per-device rights faces of a user context (see
// core/ifuserex.h). A group answers for the devices it lists; every device it
// does not list answers with an empty rights object that grants nothing.
// Both are immutable once built and may be asked from any thread.

#include "core/ifunknown.h"

#include <QString>
#include <QStringList>

struct QUserGroupDevice;
struct QUserGroupInfo;

// The rights of one group on one device. Owned by its group (not counted):
// it lives as long as the group does.
struct IfUserDevice
{
    /** Slot 0: built from a device entry of the group (false: the empty device). */
    virtual bool isListed() = 0;
    /** Slot 1: administrator of the device: every right on every channel. */
    virtual bool isAdmin() = 0;
    /** Slot 2: the entry grants the group's default rights. */
    virtual bool usesDefaultRights() = 0;
    /** Slot 3: a right by type index (0 video, 1 audio, 2 input, 3 output, 4 ptz,
        5 pos); channel -1 for any channel. */
    virtual bool hasChannelRight(int typeIndex, int channel) = 0;
    /** Slot 4: a right by name ("video", "video.arch", "door", ...); channel -1
        for any channel. */
    virtual bool hasRight(const QString &typeName, int channel) = 0;
    /** Slot 5: the type names that carry a mask. */
    virtual QStringList typeNames() = 0;
    /** Slot 6: a copy of the device entry the object was built from. */
    virtual QUserGroupDevice entry() = 0;
    /** Slot 7. */
    virtual ~IfUserDevice() = default;
};

struct IfUserGroup : IfUnknownObject
{
    Q_IF_ID("{76BF1CD0-807B-4FAD-8915-73F6159D7878}")

    /** Slot 4. */
    virtual QString name() = 0;
    /** Slot 5. */
    virtual QString description() = 0;
    /** Slot 6. */
    virtual bool domainAuth() = 0;
    /** Slot 7. */
    virtual QString domainGroupSid() = 0;
    /** Slot 8. */
    virtual qint32 domainGroupMatchPriority() = 0;
    /** Slot 9: the group lists the device. */
    virtual bool hasDevice(const QString &device) = 0;
    /** Slot 10: the rights object of the device, borrowed; never null. */
    virtual IfUserDevice *device(const QString &device) = 0;
    /** Slot 11: a copy of the group record. */
    virtual QUserGroupInfo groupInfo() = 0;
};
