#pragma once

// The recorder controller's list of recorders as a test or benchmark sets it:
// the core plug-in "DvrController" answering IfDvrController lookups only.

#include "dvrcontroller/ifdvrcontroller.h"

#include "core/ifplugin.h"

#include <QList>
#include <QMutex>

// The recorder list of the recorder controller, as the test sets it, in the
// order it was set. Any thread.
class FakeDvrController final : public IfPlugin, public IfDvrController
{
public:
    // Adds the recorder, or replaces the one with its id in its place.
    void set(const QDvrInfo &info)
    {
        QMutexLocker locker(&m_lock);
        const int at = indexOf(info.dvrId);
        if (at < 0)
            m_dvrs.append(info);
        else
            m_dvrs[at] = info;
    }
    // The whole list, in this order.
    void setAll(const QList<QDvrInfo> &infos)
    {
        QMutexLocker locker(&m_lock);
        m_dvrs = infos;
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
        QStringList ids;
        for (const QDvrInfo &dvr : qAsConst(m_dvrs))
            ids.append(dvr.dvrId);
        return ids;
    }
    bool containsDvr(const QString &dvrId) override
    {
        QMutexLocker locker(&m_lock);
        return indexOf(dvrId) >= 0;
    }
    QDvrInfo dvrInfo(const QString &dvrId) override
    {
        QMutexLocker locker(&m_lock);
        const int at = indexOf(dvrId);
        return at < 0 ? QDvrInfo() : m_dvrs.at(at);
    }
    QDvrConnectInfo connectInfo(const QString &, qint32) override { return {}; }
    QDvrAlarm dvrAlarm(qint64) override { return {}; }
    IfNotify *dvrChangedNotify() override { return nullptr; }
    IfNotify *dvrListNotify() override { return nullptr; }
    bool request(IfCmdBase *) override { return false; }
    bool isLocal() override { return false; }

private:
    // Under m_lock.
    int indexOf(const QString &dvrId) const
    {
        for (int i = 0; i < m_dvrs.size(); ++i)
            if (m_dvrs.at(i).dvrId == dvrId)
                return i;
        return -1;
    }

    QMutex m_lock;
    QList<QDvrInfo> m_dvrs;
};
