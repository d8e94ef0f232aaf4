/*
 * Brings the persons feature into the shell in one pass. The base class takes the path and the
 * shell first, because services() is read right after it; the controller is built from those
 * services, and last the two view factories go to the view manager.
 */
#include "client/plugins/persons/kivpluginpersons.h"

#include "client/plugins/persons/personcontroller.h"
#include "client/plugins/persons/personlistview.h"
#include "client/plugins/persons/personview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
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
    // A repeated initialize replaces the earlier controller; on the first call the pointer is null
    // and the delete does nothing.
    delete m_controller;
    m_controller = new QPersonController(services, ownerName(), this);
    ViewManagerInterface *views = &services.viewManager();
    views->addCategory(QStringLiteral("Persons"), tr("Persons"), QString()); // may exist
    // Unlisted: the door views embed it.
    qRegisterView(*views, QStringLiteral("PersonView"),
        new QGenericViewFactory1<QPersonView, QString>(ownerName(), shell, 0));
    qRegisterView(*views, QStringLiteral("PersonListView"), QStringLiteral("Persons"),
        tr("Persons"), QStringLiteral("user"),
        new QGenericViewFactory1<QPersonListView, QString>(ownerName(), shell, 0));
    return true;
}

void QKivPluginPersons::unregister()
{
    // Clearing the pointer matters as much as the delete: personController() then gives null, and
    // a later initialize or unregister does not delete the same object twice.
    delete m_controller;
    m_controller = nullptr;
}

PersonControllerInterface *QKivPluginPersons::personController()
{
    return m_controller;
}
