/*
 * Ties each message group's name to the function that registers its types, and runs those
 * functions on one registry. testToolGroups() builds the table and registerTestToolMessages()
 * walks it from front to back, so the order of the entries is the order of registration. Nothing
 * is kept here between calls: the result lives in the registry passed in.
 */
#include "testtool/testtoolgroups.h"

#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"
#include "messages/database_messages/databasemessages.h"
#include "messages/door_messages/doormessages.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/gui_messages/guimessages.h"
#include "messages/hardware_messages/hardwaremessages.h"
#include "messages/http_messages/httpmessages.h"
#include "messages/lpr_messages/lprmessages.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/person_messages/personmessages.h"
#include "messages/pos_messages/posmessages.h"
#include "messages/remote_settings_messages/remotesettingsmessages.h"
#include "messages/report_messages/reportmessages.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "messages/serial_messages/serialmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "messages/smtp_messages/smtpmessages.h"
#include "messages/user_messages/usermessages.h"
#include "messages/vca_messages/vcamessages.h"

// Builds a new list at each call. Its entries hold only pointers to string literals and functions,
// so copies of them stay valid after the list is gone.
QList<QTestToolGroup> testToolGroups()
{
    // A new group needs its include above and an entry here. Nothing checks that a name fits the
    // function beside it; registration uses the function alone.
    return {
        {"general_messages", &registerGeneralMessages},
        {"cmd_server_messages", &registerCmdServerMessages},
        {"database_messages", &registerDatabaseMessages},
        {"remote_settings_messages", &registerRemoteSettingsMessages},
        {"smtp_messages", &registerSmtpMessages},
        {"http_messages", &registerHttpMessages},
        {"serial_messages", &registerSerialMessages},
        {"pos_messages", &registerPosMessages},
        {"vca_messages", &registerVcaMessages},
        {"report_messages", &registerReportMessages},
        {"server_manager_client_messages", &registerTmClientMessages},
        {"dvr_manager_messages", &registerDvrManagerMessages},
        {"dvr_events_messages", &registerDvrEventsMessages},
        {"user_messages", &registerUserMessages},
        {"gui_messages", &registerGuiMessages},
        {"pelk_messages", &registerPelkMessages},
        {"hardware_messages", &registerHardwareMessages},
        {"person_messages", &registerPersonMessages},
        {"lpr_messages", &registerLprMessages},
        {"scheduler_messages", &registerSchedulerMessages},
        {"door_messages", &registerDoorMessages},
    };
}

void registerTestToolMessages(IfIoManager *registry)
{
    // Tested once here, so the group functions are not called with null from this loop.
    if (!registry)
        return;
    for (const QTestToolGroup &group : testToolGroups())
        group.registerGroup(registry);
}
