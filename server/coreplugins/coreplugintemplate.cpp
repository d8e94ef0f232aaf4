/*
 * Finds the application and the device a core plug-in belongs to, and implements a plug-in that
 * keeps both. Its init asks the object it is given for IfApp, then looks up the owner in that
 * application's device manager; if either step yields null, init returns false. The device is held
 * by reference until the next init or the destructor.
 */
#include "server/coreplugins/coreplugintemplate.h"

#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

IfApp *QCorePlugins::appOf(IfUnknownInterface *object)
{
    void *out = nullptr;
    if (!object || !object->queryInterface(IfApp::kId, &out))
        return nullptr;
    return static_cast<IfApp *>(out);
}

IfDeviceInfo *QCorePlugins::ownerDevice(IfApp *app, const QString &owner)
{
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    IfDeviceInfo *device = nullptr;
    if (!devices || !devices->device(owner, &device))
        return nullptr;
    return device;
}

QCorePluginTemplate::QCorePluginTemplate(const QString &owner)
    : m_owner(owner)
{ }

QCorePluginTemplate::~QCorePluginTemplate()
{
    if (m_device)
        m_device->release();
}

bool QCorePluginTemplate::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

QString QCorePluginTemplate::name()
{
    return QStringLiteral("Template");
}

bool QCorePluginTemplate::init(IfUnknownInterface *app, const QString &)
{
    m_app = QCorePlugins::appOf(app);
    if (!m_app)
        return false;
    // A repeated init gives back the earlier reference first, so at most one is held.
    if (m_device)
        m_device->release();
    m_device = QCorePlugins::ownerDevice(m_app, m_owner);
    return m_device != nullptr;
}
