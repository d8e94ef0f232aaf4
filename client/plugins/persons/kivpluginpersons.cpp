#include "client/plugins/persons/kivpluginpersons.h"

#include "client/plugins/persons/personcontroller.h"
#include "client/plugins/persons/personlistview.h"
#include "client/plugins/persons/personview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "messages/person_messages/personmessages.h"

QKivPluginPersons::QKivPluginPersons(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("Persons", &registerPersonMessages, ownerName, parent)
{ }

QKivPluginPersons::~QKivPluginPersons() = default;

bool QKivPluginPersons::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinOwnerPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    delete m_controller;
    m_controller = new QPersonController(services, ownerName(), this);
    ViewManagerInterface *views = &services.viewManager();
    views->addCategory(QStringLiteral("Persons"), tr("Persons"), QString()); // may exist
    // Unlisted: the door views embed it.
    auto *person = new QGenericViewFactory1<QPersonView, QString>(ownerName(), shell, 0);
    if (!views->registerView(QStringLiteral("PersonView"), QString(), QString(), QString(), person))
        delete person;
    auto *list = new QGenericViewFactory1<QPersonListView, QString>(ownerName(), shell, 0);
    if (!views->registerView(QStringLiteral("PersonListView"), QStringLiteral("Persons"),
            tr("Persons"), QStringLiteral("user"), list))
        delete list;
    return true;
}

void QKivPluginPersons::unregister()
{
    delete m_controller;
    m_controller = nullptr;
}

PersonControllerInterface *QKivPluginPersons::personController()
{
    return m_controller;
}
