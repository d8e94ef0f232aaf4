#include "client/plugins/persons/kivpluginpersons.h"

#include "messages/person_messages/personmessages.h"

QKivPluginPersons::QKivPluginPersons(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("Persons", &registerPersonMessages, ownerName, parent)
{ }
