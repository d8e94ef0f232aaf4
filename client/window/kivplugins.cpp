/*
 * Implements the built-in plug-ins, which share one pattern. A constructor sets the object name,
 * so a plug-in can be identified before it is initialized. Then initialize keeps the shell
 * pointer, looks up the core's type registry through that shell and, where the feature has a
 * message group, registers the group there. A missing registry skips the registration but is not a
 * failure: initialize returns true in every class here. The path argument is ignored throughout,
 * and unregister has an empty body in each class.
 */
#include "client/window/kivplugins.h"

#include "client/shell/kivinterface.h"
#include "core/ifapp.h"
#include "messages/bolid_messages/bolidmessages.h"
#include "messages/database_messages/databasemessages.h"
#include "messages/door_messages/doormessages.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/http_messages/httpmessages.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/person_messages/personmessages.h"
#include "messages/pos_messages/posmessages.h"
#include "messages/report_messages/reportmessages.h"
#include "messages/serial_messages/serialmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "messages/smtp_messages/smtpmessages.h"
#include "messages/tolmarc_messages/tolmarcmessages.h"
#include "messages/user_messages/usermessages.h"
#include "messages/vca_messages/vcamessages.h"

namespace {

// The core's type registry through the shell, or null.
IfIoManager *typeRegistry(KivInterface *shell)
{
    // Both steps are checked because a plug-in may be initialized with a null shell, or with a
    // shell that has no application object yet. Callers get null in either case and skip their
    // registration.
    IfApp *app = shell ? shell->app() : nullptr;
    return app ? app->ioManager() : nullptr;
}

} // namespace

QKivPluginVirtualOutputs::QKivPluginVirtualOutputs(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("VirtualOutputs"));
}

// Keeps the shell and registers no message types, so the registry is not looked up here.
bool QKivPluginVirtualOutputs::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    return true;
}

// Empty, so shell() goes on returning the pointer that initialize stored.
void QKivPluginVirtualOutputs::unregister() { }

KivDevicePelk::KivDevicePelk(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Pelk"));
}

bool KivDevicePelk::initialize(const QString &, KivInterface *shell)
{
    // Stored before the registry lookup, so shell() returns the given pointer even when no
    // registry is found.
    m_shell = shell;
    // The registry pointer lives only for this statement; the plug-in does not keep it, and a
    // second initialize call would look it up afresh.
    if (IfIoManager *registry = typeRegistry(shell))
        registerPelkMessages(registry);
    return true;
}

void KivDevicePelk::unregister() { }

QKivPluginPelkBackup::QKivPluginPelkBackup(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("PelkBackup"));
}

// Registers nothing itself: the Pelk message group is registered by KivDevicePelk, so this plug-in
// does not bring those types in on its own.
bool QKivPluginPelkBackup::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    return true;
}

void QKivPluginPelkBackup::unregister() { }

// The reconnect flag and the path are only stored here; initialize reads neither of them, and they
// are handed out through the getters.
QKivPluginDatabaseManager::QKivPluginDatabaseManager(
    QObject *parent, bool askReconnect, const QString &convertPath)
    : QObject(parent)
    , m_askReconnect(askReconnect)
    , m_convertPath(convertPath)
{
    setObjectName(QStringLiteral("DatabaseManager"));
}

// Registers the database message group. With a null registry the result is still true, so a caller
// cannot tell from it whether the types were registered.
bool QKivPluginDatabaseManager::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerDatabaseMessages(registry);
    return true;
}

void QKivPluginDatabaseManager::unregister() { }

QKivPluginUsers::QKivPluginUsers(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Users"));
}

// Registers the user message group; person messages are a separate group, registered by
// QKivPluginPersons.
bool QKivPluginUsers::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerUserMessages(registry);
    return true;
}

void QKivPluginUsers::unregister() { }

QKivPluginDvrs::QKivPluginDvrs(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Dvrs"));
}

// Registers the recorder manager messages only. Recorder event messages belong to
// QKivPluginDvrEvents, so both plug-ins must be initialized to have both groups.
bool QKivPluginDvrs::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerDvrManagerMessages(registry);
    return true;
}

void QKivPluginDvrs::unregister() { }

// The owner name does not affect the object name, so two instances with different owners are both
// called "Pos" and differ only in ownerName().
QKivPluginPos::QKivPluginPos(const QString &ownerName, QObject *parent)
    : QObject(parent)
    , m_ownerName(ownerName)
{
    setObjectName(QStringLiteral("Pos"));
}

bool QKivPluginPos::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerPosMessages(registry);
    return true;
}

void QKivPluginPos::unregister() { }

QKivPluginDvrEvents::QKivPluginDvrEvents(const QString &ownerName, QObject *parent)
    : QObject(parent)
    , m_ownerName(ownerName)
{
    setObjectName(QStringLiteral("DvrEvents"));
}

// The owner name plays no part in the registration: the same message group is registered whatever
// owner the instance was given.
bool QKivPluginDvrEvents::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerDvrEventsMessages(registry);
    return true;
}

void QKivPluginDvrEvents::unregister() { }

QKivPluginVca::QKivPluginVca(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Vca"));
}

bool QKivPluginVca::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    // Registration goes through the shell's own application object, so the types land in the
    // registry of the core that this shell belongs to.
    if (IfIoManager *registry = typeRegistry(shell))
        registerVcaMessages(registry);
    return true;
}

void QKivPluginVca::unregister() { }

QKivPluginSmtp::QKivPluginSmtp(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Smtp"));
}

bool QKivPluginSmtp::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    // Only the message types are registered at this point; no mail is sent and no connection is
    // opened by this class.
    if (IfIoManager *registry = typeRegistry(shell))
        registerSmtpMessages(registry);
    return true;
}

void QKivPluginSmtp::unregister() { }

QKivPluginHttp::QKivPluginHttp(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Http"));
}

bool QKivPluginHttp::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerHttpMessages(registry);
    return true;
}

void QKivPluginHttp::unregister() { }

QKivPluginArchive::QKivPluginArchive(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Archive"));
}

// Keeps the shell and succeeds without touching the type registry, like the virtual outputs and
// Pelk backup plug-ins.
bool QKivPluginArchive::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    return true;
}

void QKivPluginArchive::unregister() { }

QKivPluginBolid::QKivPluginBolid(const QString &ownerName, QObject *parent)
    : QObject(parent)
    , m_ownerName(ownerName)
{
    setObjectName(QStringLiteral("Bolid"));
}

// Needs a shell whose application object already exists if the Bolid types are to be registered,
// since the lookup is not repeated later.
bool QKivPluginBolid::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerBolidMessages(registry);
    return true;
}

void QKivPluginBolid::unregister() { }

QKivPluginSerial::QKivPluginSerial(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Serial"));
}

bool QKivPluginSerial::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerSerialMessages(registry);
    return true;
}

void QKivPluginSerial::unregister() { }

QKivPluginReports::QKivPluginReports(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Reports"));
}

bool QKivPluginReports::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    // A null registry leaves the report types unregistered, and nothing in this class tries again
    // later.
    if (IfIoManager *registry = typeRegistry(shell))
        registerReportMessages(registry);
    return true;
}

void QKivPluginReports::unregister() { }

QKivPluginTolmarcClient::QKivPluginTolmarcClient(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("TolmarcClient"));
}

// Registers the client messages of the server manager, a different group from the one
// QKivPluginTolmarc registers.
bool QKivPluginTolmarcClient::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerTmClientMessages(registry);
    return true;
}

void QKivPluginTolmarcClient::unregister() { }

QKivPluginTolmarc::QKivPluginTolmarc(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Tolmarc"));
}

// Registers the tolmarc messages themselves; the server manager's client messages are left to
// QKivPluginTolmarcClient.
bool QKivPluginTolmarc::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerTolmarcMessages(registry);
    return true;
}

void QKivPluginTolmarc::unregister() { }

// Each instance carries its own owner name, while the object name "DoorControl" is the same for
// all of them.
QKivPluginDoorControl::QKivPluginDoorControl(const QString &ownerName, QObject *parent)
    : QObject(parent)
    , m_ownerName(ownerName)
{
    setObjectName(QStringLiteral("DoorControl"));
}

bool QKivPluginDoorControl::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerDoorMessages(registry);
    return true;
}

void QKivPluginDoorControl::unregister() { }

QKivPluginPersons::QKivPluginPersons(const QString &ownerName, QObject *parent)
    : QObject(parent)
    , m_ownerName(ownerName)
{
    setObjectName(QStringLiteral("Persons"));
}

// Registers the person message group, which is independent of the user group in QKivPluginUsers.
bool QKivPluginPersons::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    if (IfIoManager *registry = typeRegistry(shell))
        registerPersonMessages(registry);
    return true;
}

void QKivPluginPersons::unregister() { }
