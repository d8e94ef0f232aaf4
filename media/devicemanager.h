#pragma once

// The device manager (see core/ifdevicemanager.h for the contract). Owned by
// the application object, built before the plug-ins with the core task
// scheduler, and it must outlive every description it created: a removed
// description that is still held keeps pointing at its manager.

#include "core/ifdevicemanager.h"
#include "core/notify.h"

#include <QMap>
#include <QMutex>
#include <QString>

struct IfTaskScheduler;

class QDeviceManager : public IfDeviceManager
{
public:
    // Notification code of a removed device.
    static constexpr int kDeviceRemoved = 4;

    // The scheduler (not owned, may be null) runs the flush of every
    // description; flushDelayMs is the interval changes are collected over.
    explicit QDeviceManager(IfTaskScheduler *scheduler, int flushDelayMs = 1000);
    ~QDeviceManager() override;
    QDeviceManager(const QDeviceManager &) = delete;
    QDeviceManager &operator=(const QDeviceManager &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    QStringList deviceIds() override;
    bool createDevice(const QString &id, IfDeviceInfo **out) override;
    bool device(const QString &id, IfDeviceInfo **out) override;
    void removeDevice(const QString &id) override;
    bool isDeviceActive(const QString &id) override;
    bool buildDeviceItems(const QString &idPrefix, QDomNode &parent) override;
    QVector<QDeviceItem> deviceItems(const QString &idPrefix) override;
    bool buildDeviceTree(const QString &idPrefix, const QString &groupPrefix, QDomNode &parent,
        bool configMode, int selector, bool secondArchive) override;
    bool buildChannelItems(
        const QString &idPrefix, const QString &groupKey, QDomNode &parent, int selector) override;
    bool buildSchemaItems(const QString &schema, QDomNode &parent) override;
    QString deviceName(const QString &id) override;
    QString channelName(const QString &id, const QString &groupKey, int number) override;
    QString channelNameByPath(const QString &path) override;
    bool isChannelPath(const QString &text) override;
    bool isObjectPath(const QString &text) override;
    QChannelPath parseChannelPath(const QString &text) override;
    QString channelPathText(const QChannelPath &path) override;
    QObjectPath parseObjectPath(const QString &text) override;
    QString objectPathText(const QObjectPath &path) override;
    QString rebaseChannelPath(const QString &path, const QString &deviceId) override;
    QString rebaseObjectPath(const QString &path, const QString &owner) override;
    QString rebasePath(const QString &path, const QString &owner) override;
    QNotify *notifier() override { return &m_notify; }
    QString schemaForUser(const QString &deviceId, const QString &schema, IfUserEx *user) override;

    // Called by the descriptions of this manager after their flush and their
    // change of the active state, without any mutex held.
    void relayChange(IfDeviceInfo *info, int code);

private:
    IfTaskScheduler *m_scheduler;
    int m_flushDelayMs;
    QNotify m_notify;
    QMutex m_mutex;
    QMap<QString, QIfHolder<IfDeviceInfo>> m_table;
};
