#pragma once

// The recorder controller's list of recorders as a test or benchmark sets it:
// the core plug-in "DvrController" answering IfDvrController lookups only.

#include "dvrcontroller/ifdvrcontroller.h"

#include "core/ifplugin.h"

#include <QHash>
#include <QMutex>

// The recorder list of the recorder controller, as the test sets it.
class FakeDvrController final : public IfPlugin, public IfDvrController
{
public:
    void set(const QDvrInfo &info)
    {
        QMutexLocker locker(&m_lock);
        m_dvrs.insert(info.dvrId, info);
    }

    bool queryInterface(const QIfId &id, void **out) override
    {
        if (!out)
            return false;
        if (id == IfDvrController::kId)
            *out = static_cast<IfDvrController *>(this);
        else if (id == IfPlugin::kId || id == IfUnknownInterface::kId)
            *out = static_cast<IfPlugin *>(this);
        else
            return false;
        return true;
    }
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("DvrController"); }
    bool init(IfUnknownInterface *, const QString &) override { return true; }
    void start() override { }
    void load() override { }
    void unload() override { }
    void stop() override { }
    void exit() override { }

    void connect(const QString &) override { }
    void connectTo(
        const QString &, const QString &, const QString &, const QString &, qint32) override
    { }
    void disconnect() override { }
    bool isConnected() override { return true; }
    QString dvrTree() override { return QString(); }
    QStringList dvrIds() override
    {
        QMutexLocker locker(&m_lock);
        return m_dvrs.keys();
    }
    bool containsDvr(const QString &dvrId) override
    {
        QMutexLocker locker(&m_lock);
        return m_dvrs.contains(dvrId);
    }
    QDvrInfo dvrInfo(const QString &dvrId) override
    {
        QMutexLocker locker(&m_lock);
        return m_dvrs.value(dvrId);
    }
    QDvrConnectInfo connectInfo(const QString &, qint32) override { return {}; }
    QDvrAlarm dvrAlarm(qint64) override { return {}; }
    IfNotify *dvrChangedNotify() override { return nullptr; }
    IfNotify *dvrListNotify() override { return nullptr; }
    bool request(IfCmdBase *) override { return false; }
    bool isLocal() override { return false; }

private:
    QMutex m_lock;
    QHash<QString, QDvrInfo> m_dvrs;
};
