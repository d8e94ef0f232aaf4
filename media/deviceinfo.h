#pragma once

// The device description (see core/ifdeviceinfo.h for the contract).
//
// Created by the device manager, which passes itself and the core task
// scheduler, or detached (no manager) for one-off conversions. All fields are
// guarded by one non-recursive mutex; builders take a snapshot of the tables
// under it and then call the single-field getters, so no thread takes the
// mutex twice. Notifications are sent after the mutex is released. A
// description must not outlive its manager.

#include "core/ifdeviceinfo.h"
#include "core/notify.h"

#include <QBitArray>
#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>
#include <utility>

struct IfTaskScheduler;
class QDeviceManager;
class QDeviceInfoFlushTask;

struct QDeviceChannelEntry
{
    QString name;
    QString configView;
    QSet<QString> properties;
};

struct QDeviceChannelGroup
{
    QString title;
    qint8 shortcut = 0;
    QBitArray liveMask;
    QBitArray archiveMask;
    QBitArray secondArchiveMask;
    QVector<QDeviceChannelEntry> channels;
    bool configOnly = false;
};

struct QDeviceObjectEntry
{
    QString object;
    QString view;
    QString name;
    QString icon;
};

class QDeviceInfo final : public IfDeviceInfo
{
    Q_DECLARE_TR_FUNCTIONS(QDeviceInfo)
public:
    // Channels per group; also the longest mask.
    static constexpr int kMaxChannels = 4096;
    static constexpr int kDefaultFlushDelayMs = 1000;

    // Change flags.
    static constexpr quint32 kDescriptionChanged = 0x10;
    static constexpr quint32 kChannelChanged = 0x20;
    // Notification code of a change of the active state.
    static constexpr int kActiveChanged = 1;

    // The manager (may be null) and the scheduler (may be null: changes are
    // then never announced) are not owned. Starts with the count 0.
    QDeviceInfo(QDeviceManager *manager, IfTaskScheduler *scheduler, const QString &id,
        int flushDelayMs = kDefaultFlushDelayMs);
    ~QDeviceInfo() override;
    QDeviceInfo(const QDeviceInfo &) = delete;
    QDeviceInfo &operator=(const QDeviceInfo &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    bool addRef() override;
    bool release() override;
    qint32 refCount() override;

    QNotify *notifier() override { return &m_notify; }
    QString id() override { return m_id; }
    QString itemIcon() override;
    void setActive(bool active) override;
    bool isActive() override { return m_active.load(std::memory_order_acquire); }
    void setName(const QString &name) override;
    QString name() override;
    void setIcon(const QString &icon) override;
    QString icon() override;
    void setGroupTitle(const QString &key, const QString &title) override;
    void setGroupShortcut(const QString &key, qint8 shortcut) override;
    void setGroupConfigOnly(const QString &key, bool configOnly) override;
    void setMask(const QString &key, const QBitArray &bits, int selector, int archive) override;
    void setChannel(const QString &key, int number, bool value, int selector, int archive) override;
    void setChannelConfigView(const QString &key, int number, const QString &view) override;
    void setChannelName(const QString &key, int number, const QString &name) override;
    void setChannelProperties(
        const QString &key, int number, const QSet<QString> &properties) override;
    void addChannelProperty(const QString &key, int number, const QString &property) override;
    void removeChannelProperty(const QString &key, int number, const QString &property) override;
    void addObject(const QString &view, const QString &object, const QString &name,
        const QString &icon) override;
    void removeObject(const QString &view, const QString &object) override;
    void clearObjectViews() override;
    QStringList rightTypes() override;
    void setRight(const QString &type, const QString &text) override;
    void removeRight(const QString &type) override;
    QString rightText(const QString &type) override;
    QStringList groupKeys() override;
    QString groupTitle(const QString &key) override;
    QString channelConfigView(const QString &key, int number) override;
    QBitArray mask(const QString &key, int selector, int archive) override;
    bool hasChannel(const QString &key, int number, int selector, int archive) override;
    QString channelName(const QString &key, int number) override;
    QSet<QString> channelProperties(const QString &key, int number) override;
    bool hasChannelProperties(
        const QString &key, int number, const QStringList &properties) override;
    bool hasChannelProperty(const QString &key, int number, const QString &property) override;
    QString channelPath(const QString &key, int number, int archive) override;
    QStringList channelPaths(const QString &key, int archive) override;
    QString objectPath(const QString &object) override;
    QStringList objectPaths() override;
    QStringList allPaths() override;
    bool readXml(const QString &text) override;
    QString writeXml() override;
    void buildItems(const QString &prefix, QDomNode &parent, bool configMode, int selector,
        int archive, bool withViews, const QString &property) override;
    void buildChannelItems(
        const QString &key, QDomNode &parent, int selector, const QString &property) override;

private:
    friend class QDeviceInfoFlushTask;

    // Adds a reference only while the count is above 0, so a pending flush
    // never revives a description that is being destroyed.
    bool tryAddRef();
    // Called with the mutex held.
    QDeviceChannelGroup &groupLocked(const QString &key);
    QDeviceChannelEntry *channelLocked(const QString &key, int number);
    void markChangedLocked(quint32 flags);
    void cancelFlushLocked();
    void flush(QDeviceInfoFlushTask *task);

    std::atomic<qint32> m_refCount {0};
    QMutex m_mutex;
    quint32 m_changeFlags = 0;
    std::atomic<bool> m_active {false};
    bool m_armed = true;
    QDeviceManager *m_manager;
    IfTaskScheduler *m_scheduler;
    int m_flushDelayMs;
    QDeviceInfoFlushTask *m_flushTask = nullptr; // one reference held when set
    QNotify m_notify;
    const QString m_id;
    QString m_icon;
    QString m_name;
    QMap<QString, QDeviceChannelGroup> m_groups;
    QMap<QString, QDeviceObjectEntry> m_objects;
    QHash<QString, QString> m_rights;
};
