#pragma once

// The device names and descriptions that the user database answers, and that
// the built-in administrator is given rights on.

#include <QHash>
#include <QString>

struct IfDeviceManager;

class QUserDeviceListHelper
{
public:
    /** Slot 0: device name to display name. */
    virtual QHash<QString, QString> deviceNames() = 0;
    /** Slot 1: the device description XML of the name; empty for none. */
    virtual QString deviceSchema(const QString &device) = 0;
    /** Slot 2. */
    virtual ~QUserDeviceListHelper() = default;
};

// Over the device manager of the application (not owned; it outlives this).
class QDeviceManagerListHelper final : public QUserDeviceListHelper
{
public:
    explicit QDeviceManagerListHelper(IfDeviceManager *devices);

    QHash<QString, QString> deviceNames() override;
    QString deviceSchema(const QString &device) override;

private:
    IfDeviceManager *const m_devices;
};
