#pragma once

// The framework layer's part in building the application object: it builds,
// starts, connects, disconnects, stops and deletes the network manager at its
// steps, creates the command dispatcher at "> Network start" (before the
// manager starts) and deletes it at "> Network exit" (after it stopped), and
// registers the core message groups (general_messages, then
// cmd_server_messages) into the application's type registry. Programs that
// link the framework call qFrameworkAddAppExtension() once before they build
// their QApp, before the extensions of the layers above.

#include "core/appextension.h"

class QFrameworkAppExtension final : public IfAppExtension
{
public:
    void step(QApp &app, QAppStep step) override;
};

// Registers the process-wide framework extension; registering twice has no effect.
void qFrameworkAddAppExtension();
QFrameworkAppExtension *qFrameworkAppExtension();
