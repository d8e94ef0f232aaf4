#pragma once

// The command types of the HTTP settings group, in registration order.

#include "framework/iotype.h"
#include "messages/http_messages/httprecords.h"

Q_IO_COMMAND(QHttpGetConfiguration, IfHttpGetConfiguration, "HttpGetConfiguration",
    QHttpGetConfigurationRequest, QHttpGetConfigurationResponse,
    "{245F440A-F58D-4E50-A896-9A094EE66894}")
Q_IO_COMMAND(QHttpSetConfiguration, IfHttpSetConfiguration, "HttpSetConfiguration",
    QHttpSetConfigurationRequest, QHttpSetConfigurationResponse,
    "{2F377B3A-200A-4497-8C3E-92017A2B732C}")

// Registers the two types above, in this order; ids or names already in the
// registry are refused there. Null registry: nothing happens.
//
// Called by all three programs: TolmarcConfig from the HTTP plug-in
// QKivPluginHttp when the shell initialises it, Brantry at start-up with its
// other groups, Tolmarc when its HTTP plug-in QCorePluginHttp initialises.
void registerHttpMessages(IfIoManager *registry);
