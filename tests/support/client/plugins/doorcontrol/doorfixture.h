#pragma once

// The console's side of a server with doors, for the door layer's tests: the
// device description "tolmarc" with door channels, each door a local door
// object of the core served by a door service observer (as the door
// listener serves them), layout settings that keep the layer's values, and
// the answer of a served door event object to the views' event queries.

#include "client/plugins/doorcontrol/doorserviceobserver.h"
#include "client/shell/kivinterface.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/video/gridsettings.h"

#include <QBitArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tolmarc::test {

// Answers a door event query with the events and records its request; other
// messages stay unanswered.
inline void answerDoorEventQuery(
    IfMsgBase *message, QList<QDoorEventQueryReq> &queries, const QList<QDoorEvent> &events)
{
    QIfHolder<IfCmd> command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(message));
    if (!command || message->interfaceId() != IfDoorEventQuery::kId)
        return;
    queries.append(*qCmdRequest<QDoorEventQuery>(command.get()));
    qCmdResponse<QDoorEventQuery>(command.get())->events = events;
    command->finish(1);
}

// Grid settings whose layout parameters and area values are kept.
class StoringGridSettings : public QTestGridSettings
{
public:
    using QTestGridSettings::QTestGridSettings;

    void setParam(QString name, QVariant value) override
    {
        QMutexLocker locker(&m_valueLock);
        m_params[name] = value;
    }
    QVariant param(QString name) override
    {
        QMutexLocker locker(&m_valueLock);
        return m_params.value(name);
    }
    void setValue(int area, QString name, QVariant value) override
    {
        QMutexLocker locker(&m_valueLock);
        m_values[area][name] = value;
    }
    QVariant value(int area, QString name) override
    {
        QMutexLocker locker(&m_valueLock);
        return m_values.value(area).value(name);
    }

private:
    QMutex m_valueLock;
    QHash<QString, QVariant> m_params;
    QHash<int, QHash<QString, QVariant>> m_values;
};

// The doors of the device "tolmarc".
class ServerDoors
{
public:
    explicit ServerDoors(KivInterface *shell)
        : m_shell(shell)
    {
        IfDeviceManager *devices = shell->app()->deviceManager();
        EXPECT_TRUE(devices->device(kDevice, m_device.slot()));
        m_device->setActive(true);
        m_device->setName(QStringLiteral("Server"));
    }

    static QString path(int number)
    {
        return QStringLiteral("door..live..0..tolmarc..%1").arg(number);
    }

    // The door's object with its observer attached, named and placed.
    QDoorServiceObserver *add(int number, const QString &name, const QString &layout)
    {
        QIfHolder<IfDoor> door = m_shell->app()->objectManager()->object<IfDoor>(path(number));
        EXPECT_TRUE(door);
        if (!door)
            return nullptr;
        auto observer
            = std::make_unique<QDoorServiceObserver>(m_shell->taskScheduler(), kDevice, number);
        EXPECT_TRUE(observer->attach(door.query<IfObjectProxyService>().get()));
        observer->setName(name);
        observer->setLayout(layout);
        observer->setAlarmState(10);
        observer->setPhysicalState(20);
        observer->setAccessState(47);
        observer->setMode(0);
        m_doors[number] = door;
        QDoorServiceObserver *kept = observer.get();
        m_observers[number] = std::move(observer);
        return kept;
    }

    // The device's door channels: the numbers given. As the door listener
    // does, they go back when a new description of the device (the server's
    // schema read again after a login) replaced them.
    void publish(const QList<int> &numbers)
    {
        int size = 0;
        for (int n : numbers)
            size = qMax(size, n + 1);
        QBitArray mask(size);
        for (int n : numbers)
            mask.setBit(n);
        m_published = mask;
        m_device->setMask(QStringLiteral("door"), mask, 3, -1);
        if (!m_deviceCallback) {
            m_deviceCallback = std::make_unique<QCoreCallback>(m_shell->taskScheduler());
            m_deviceCallback->connect(m_device->notifier(), this, &ServerDoors::onDeviceChanged);
        }
    }

    QDoorServiceObserver *observer(int number) const { return m_observers.at(number).get(); }
    IfDoor *door(int number) const { return m_doors.at(number).get(); }
    IfDeviceInfo *device() const { return m_device.get(); }

    const QString kDevice = QStringLiteral("tolmarc");

private:
    void onDeviceChanged(IfUnknownObject *, int flags)
    {
        if (!(flags & 0x10))
            return;
        const QBitArray shown = m_device->mask(QStringLiteral("door"), 3, -1);
        for (int n = 0; n < m_published.size(); ++n)
            if (m_published.testBit(n) && (n >= shown.size() || !shown.testBit(n))) {
                m_device->setMask(QStringLiteral("door"), m_published, 3, -1);
                return;
            }
    }

    KivInterface *m_shell;
    QIfHolder<IfDeviceInfo> m_device;
    std::map<int, QIfHolder<IfDoor>> m_doors;
    std::map<int, std::unique_ptr<QDoorServiceObserver>> m_observers;
    QBitArray m_published;
    // Last, so that it is gone before what it uses.
    std::unique_ptr<QCoreCallback> m_deviceCallback;
};

} // namespace tolmarc::test
