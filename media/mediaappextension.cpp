#include "media/mediaappextension.h"

#include "core/app.h"
#include "media/devicemanager.h"

void QMediaAppExtension::step(QApp &app, QAppStep step)
{
    switch (step) {
    case QAppStep::CreateDeviceManager:
        app.setDeviceManager(new QDeviceManager(app.taskScheduler()));
        break;
    case QAppStep::DeleteDeviceManager:
        // Only this extension sets the device manager, so it is ours.
        delete static_cast<QDeviceManager *>(app.deviceManager());
        app.setDeviceManager(nullptr);
        break;
    default:
        break;
    }
}

QMediaAppExtension *qMediaAppExtension()
{
    static QMediaAppExtension extension;
    return &extension;
}

void qMediaAddAppExtension()
{
    qAppAddExtension(qMediaAppExtension());
}
