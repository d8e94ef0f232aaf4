/*
 * Builds one recorder store at start-up and connects it to the application that loads it. The work
 * happens in init, in order: message groups, the owner's device, then one of two stores, so the
 * clock and the event server login must be set before it. The settings store belongs to this
 * object alone and goes in exit, while the database store is reference counted and is given back
 * in the destructor.
 */
#include "server/recorders/dvrmanager.h"

#include "server/database/ifdatabaseplugin.h"
#include "server/recorders/dvrstoragedatabase.h"
#include "server/recorders/dvrstoragesettings.h"

#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"

#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

QDvrManager::QDvrManager(const QString &owner, bool useSettings)
    : m_owner(owner)
    , m_useSettings(useSettings)
{ }

QDvrManager::~QDvrManager()
{
    m_settingsStorage.reset();
    if (m_databaseStorage)
        m_databaseStorage->release();
    if (m_device)
        m_device->release();
}

bool QDvrManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

bool QDvrManager::init(IfUnknownInterface *app, const QString &)
{
    void *out = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
        return false;
    m_app = static_cast<IfApp *>(out);
    registerDvrManagerMessages(m_app->ioManager());
    registerTmClientMessages(m_app->ioManager());
    IfDeviceManager *devices = m_app->deviceManager();
    if (!m_device && devices && devices->device(m_owner, &m_device) && m_device) {
        m_device->addObject(QStringLiteral("DvrTreeView"), QDvrStorage::kObject, tr("DVR list"),
            QStringLiteral("server"));
        m_device->setRight(QStringLiteral("DvrConfirmAlarm"), tr("Confirm Alarm"));
    }
    if (m_useSettings) {
        m_settingsStorage = std::make_unique<QDvrStorageSettings>(m_app, m_owner);
        // An unset clock is not passed on, since an empty function would replace the working
        // default of the store.
        if (m_clock)
            m_settingsStorage->setClock(m_clock);
        m_settingsStorage->setEventServerLogin(m_eventServerLogin);
        return true;
    }
    void *manager = nullptr;
    if (m_app->pluginManager()
        && m_app->pluginManager()->queryPlugin(
            QStringLiteral("Database"), IfDatabaseManager::kId, &manager)
        && manager) {
        m_databaseStorage = new QDvrStorageDatabase(m_app, m_owner);
        // The manager's own reference is taken before the store is handed over, so
        // m_databaseStorage stays valid until the destructor releases it.
        m_databaseStorage->addRef();
        if (m_clock)
            m_databaseStorage->setClock(m_clock);
        m_databaseStorage->setEventServerLogin(m_eventServerLogin);
        static_cast<IfDatabaseManager *>(manager)->addDatabasePlugin(m_databaseStorage);
    }
    return true;
}

void QDvrManager::exit()
{
    m_settingsStorage.reset();
}
