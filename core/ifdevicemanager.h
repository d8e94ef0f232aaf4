#pragma once

// The registry of the device descriptions of one program, keyed by device id.
// Owned by the application object (not counted); shared by every thread. Its
// notifier announces, with the description concerned as parameter object,
// the change flags relayed from a description's flush (0x10, 0x20), 1 for a
// change of a description's active state and 4 for a removed device.
//
// Lock order: the manager's mutex before a description's; nothing is
// announced while the manager's mutex is held.

#include "core/ifunknown.h"

#include <QString>
#include <QVector>

class QDomNode;
class QNotify;
class QStringList;
struct IfDeviceInfo;
struct IfUserEx;
struct QChannelPath;
struct QObjectPath;

// What an item of buildDeviceItems shows of a device: its id (attribute
// "object"), name ("text") and item icon ("icon").
struct QDeviceItem
{
    QString id;
    QString name;
    QString icon;

    bool operator==(const QDeviceItem &other) const
    {
        return id == other.id && name == other.name && icon == other.icon;
    }
    bool operator!=(const QDeviceItem &other) const { return !(*this == other); }
};

struct IfDeviceManager : IfUnknownInterface
{
    Q_IF_ID("{15CAD746-4D50-45E3-B297-A0715AC51FC2}")

    /** Slot 1: the ids of the active devices, in id order. */
    virtual QStringList deviceIds() = 0;
    /** Slot 2: a detached description (not in the table) with one reference. */
    virtual bool createDevice(const QString &id, IfDeviceInfo **out) = 0;
    /** Slot 3: the description of the id, created on first use; an empty id is refused. */
    virtual bool device(const QString &id, IfDeviceInfo **out) = 0;
    /** Slot 4: announces code 4 also for an id that was never added. */
    virtual void removeDevice(const QString &id) = 0;
    /** Slot 5. */
    virtual bool isDeviceActive(const QString &id) = 0;
    /** Slot 6: one "item" per active device whose id starts with the prefix. */
    virtual bool buildDeviceItems(const QString &idPrefix, QDomNode &parent) = 0;
    /** Slot 7. */
    virtual bool buildDeviceTree(const QString &idPrefix, const QString &groupPrefix,
        QDomNode &parent, bool configMode, int selector, bool secondArchive)
        = 0;
    /** Slot 8. */
    virtual bool buildChannelItems(
        const QString &idPrefix, const QString &groupKey, QDomNode &parent, int selector)
        = 0;
    /** Slot 9: false for a schema that is not well-formed XML. */
    virtual bool buildSchemaItems(const QString &schema, QDomNode &parent) = 0;
    /** Slot 10: empty unless the device is known and active (also 11). */
    virtual QString deviceName(const QString &id) = 0;
    /** Slot 11. */
    virtual QString channelName(const QString &id, const QString &groupKey, int number) = 0;
    /** Slot 12. */
    virtual QString channelNameByPath(const QString &path) = 0;
    /** Slot 13. */
    virtual bool isChannelPath(const QString &text) = 0;
    /** Slot 14. */
    virtual bool isObjectPath(const QString &text) = 0;
    /** Slot 15. */
    virtual QChannelPath parseChannelPath(const QString &text) = 0;
    /** Slot 16. */
    virtual QString channelPathText(const QChannelPath &path) = 0;
    /** Slot 17. */
    virtual QObjectPath parseObjectPath(const QString &text) = 0;
    /** Slot 18. */
    virtual QString objectPathText(const QObjectPath &path) = 0;
    /** Slot 19: empty unless the path is a channel path and the id non-empty. */
    virtual QString rebaseChannelPath(const QString &path, const QString &deviceId) = 0;
    /** Slot 20: empty unless the path is an object path and the owner non-empty. */
    virtual QString rebaseObjectPath(const QString &path, const QString &owner) = 0;
    /** Slot 21: a channel path first, else an object path, else empty. */
    virtual QString rebasePath(const QString &path, const QString &owner) = 0;
    /** Slot 22: the manager's notifier, borrowed. */
    virtual QNotify *notifier() = 0;
    /** Slot 23: the schema narrowed to what the user may see; unchanged without a user. */
    virtual QString schemaForUser(const QString &deviceId, const QString &schema, IfUserEx *user)
        = 0;
    /** Slot 24: what buildDeviceItems (slot 6) would show of the same devices, in the same
     * order, without building a document. */
    virtual QVector<QDeviceItem> deviceItems(const QString &idPrefix) = 0;
};
