#pragma once

// The description of one device: display name and icon, channel groups with
// the channels that can be watched live or played from an archive, per-channel
// names, configuration views and properties, configuration objects and the
// access rights the device declares.
//
// Counted; handed out with one reference by the device manager. Every
// operation may be called from any thread. Changes are collected and
// announced once per flush interval through notifier() with the code 0x10
// (description, groups, masks, objects or rights), 0x20 (a channel's name,
// view or properties) or both; a change of the active state is announced at
// once with the code 1. The parameter object of every notification is the
// description.
//
// Mask selection: selector bit 1 picks the live mask, bit 2 an archive mask,
// the archive number which one: 1 the second archive mask, any other value
// (0, -1 for live) the archive mask. Reading with both bits gives the union,
// writing with both bits sets both.

#include "core/ifunknown.h"

class QBitArray;
class QDomNode;
class QString;
class QStringList;
class QNotify;
template <typename T> class QSet;

struct IfDeviceInfo : IfUnknownObject
{
    Q_IF_ID("{66D3B94B-F8DE-438F-91D7-27A1FA9A8872}")

    /** Slot 4: the description's notifier, borrowed. */
    virtual QNotify *notifier() = 0;
    /** Slot 5: the device id, fixed at construction. */
    virtual QString id() = 0;
    /** Slot 6: icon + "." + id. */
    virtual QString itemIcon() = 0;
    /** Slot 7: false also clears name, groups and objects. */
    virtual void setActive(bool active) = 0;
    /** Slot 8: read without the mutex. */
    virtual bool isActive() = 0;
    /** Slot 9. */
    virtual void setName(const QString &name) = 0;
    /** Slot 10. */
    virtual QString name() = 0;
    /** Slot 11. */
    virtual void setIcon(const QString &icon) = 0;
    /** Slot 12. */
    virtual QString icon() = 0;
    /** Slot 13. */
    virtual void setGroupTitle(const QString &key, const QString &title) = 0;
    /** Slot 14. */
    virtual void setGroupShortcut(const QString &key, qint8 shortcut) = 0;
    /** Slot 15: a config-only group is listed only in configuration item lists. */
    virtual void setGroupConfigOnly(const QString &key, bool configOnly) = 0;
    /** Slot 16: masks are at most 4096 bits long; longer ones are cut. */
    virtual void setMask(const QString &key, const QBitArray &bits, int selector, int archive) = 0;
    /** Slot 17. */
    virtual void setChannel(const QString &key, int number, bool value, int selector, int archive)
        = 0;
    /** Slot 18: channel numbers 0 to 4095; others are ignored (also by 19 to 21). */
    virtual void setChannelConfigView(const QString &key, int number, const QString &view) = 0;
    /** Slot 19. */
    virtual void setChannelName(const QString &key, int number, const QString &name) = 0;
    /** Slot 20. */
    virtual void setChannelProperties(
        const QString &key, int number, const QSet<QString> &properties)
        = 0;
    /** Slot 21. */
    virtual void addChannelProperty(const QString &key, int number, const QString &property) = 0;
    /** Slot 22. */
    virtual void removeChannelProperty(const QString &key, int number, const QString &property) = 0;
    /** Slot 23: stored under object + "." + view. */
    virtual void addObject(
        const QString &view, const QString &object, const QString &name, const QString &icon)
        = 0;
    /** Slot 24. */
    virtual void removeObject(const QString &view, const QString &object) = 0;
    /** Slot 25: every entry keeps its object with an empty view. */
    virtual void clearObjectViews() = 0;
    /** Slot 26. */
    virtual QStringList rightTypes() = 0;
    /** Slot 27: an empty type is ignored. */
    virtual void setRight(const QString &type, const QString &text) = 0;
    /** Slot 28. */
    virtual void removeRight(const QString &type) = 0;
    /** Slot 29. */
    virtual QString rightText(const QString &type) = 0;
    /** Slot 30: in key order. */
    virtual QStringList groupKeys() = 0;
    /** Slot 31. */
    virtual QString groupTitle(const QString &key) = 0;
    /** Slot 32. */
    virtual QString channelConfigView(const QString &key, int number) = 0;
    /** Slot 33. */
    virtual QBitArray mask(const QString &key, int selector, int archive) = 0;
    /** Slot 34. */
    virtual bool hasChannel(const QString &key, int number, int selector, int archive) = 0;
    /** Slot 35. */
    virtual QString channelName(const QString &key, int number) = 0;
    /** Slot 36. */
    virtual QSet<QString> channelProperties(const QString &key, int number) = 0;
    /** Slot 37: true when every listed property is in the channel's set. */
    virtual bool hasChannelProperties(const QString &key, int number, const QStringList &properties)
        = 0;
    /** Slot 38: an empty property asks whether the channel exists. */
    virtual bool hasChannelProperty(const QString &key, int number, const QString &property) = 0;
    /** Slot 39: key..live..0..id..number, or key..arch..archive..id..number for archive >= 0. */
    virtual QString channelPath(const QString &key, int number, int archive) = 0;
    /** Slot 40. */
    virtual QStringList channelPaths(const QString &key, int archive) = 0;
    /** Slot 41: object..id; empty for an empty object. */
    virtual QString objectPath(const QString &object) = 0;
    /** Slot 42. */
    virtual QStringList objectPaths() = 0;
    /** Slot 43. */
    virtual QStringList allPaths() = 0;
    /** Slot 44: false, with the description unchanged, for text that is not XML. */
    virtual bool readXml(const QString &text) = 0;
    /** Slot 45. */
    virtual QString writeXml() = 0;
    /** Slot 46: appends "item" elements (object, text, icon) to the parent. */
    virtual void buildItems(const QString &prefix, QDomNode &parent, bool configMode, int selector,
        int archive, bool withViews, const QString &property)
        = 0;
    /** Slot 47. */
    virtual void buildChannelItems(
        const QString &key, QDomNode &parent, int selector, const QString &property)
        = 0;
};
