#pragma once

// The rights object of a user logged in on the server. The server's command
// server sets it as the context of every command that arrives from that
// user's connection; proxy observers' access checks and the log's
// configuration-change notifications read it back from the command's context
// and call it directly. The server's user management implements it (and the
// group and device interfaces it hands out).

#include "core/ifunknown.h"

class QString;
struct IfUserGroup;

struct IfUserEx : IfUnknownObject
{
    Q_IF_ID("{4994368E-DAE9-49F1-9C7A-6D5BF2F38414}")

    /** Slot 4: the user's name. */
    virtual QString login() = 0;
    /** Slot 5. */
    virtual QString description() = 0;
    /** Slot 6: the user's group, borrowed (the user keeps it alive). */
    virtual IfUserGroup *group() = 0;
    /** Slot 7: whether the user's group lists the device. */
    virtual bool hasAccess(const QString &device) = 0;
    /** Slot 8: whether the group is administrator of the device. */
    virtual bool isAdmin(const QString &device) = 0;
    /** Slot 9: a channel right by type index (0 video ... 5 pos). */
    virtual bool hasChannelRight(const QString &device, int typeIndex, int channel) = 0;
    /** Slot 10: a channel right by right key ("video", "video.arch", ...); -1 for any channel. */
    virtual bool hasRight(const QString &device, const QString &rightKey, int channel) = 0;
};
