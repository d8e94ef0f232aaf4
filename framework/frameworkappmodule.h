#pragma once

// The framework layer's module of the application object: it builds the
// network manager right after the log, creates the command dispatcher at
// "> Network start" (before the manager starts, so that the network thread
// initialises the dispatcher's plug-in when it begins) and deletes it at
// "> Network exit" (after the manager stopped), connects and disconnects the
// network plug-ins at each log-in and log-out, deletes the network manager
// after the core task scheduler, and registers the core message groups
// (general_messages, then cmd_server_messages) into the application's type
// registry. Programs that link the framework list qFrameworkAppModule()
// first in their QAppModules installer.

#include "core/appmodule.h"

QAppModuleFactory qFrameworkAppModule();
