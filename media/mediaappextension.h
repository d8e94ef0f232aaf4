#pragma once

// The media layer's part in building the application object: at its steps
// it creates and deletes the services of this layer that QApp hands out
// (today the device manager, given the core task scheduler). Programs that
// link the media layer call qMediaAddAppExtension() once before they build
// their QApp.

#include "core/appextension.h"

class QMediaAppExtension final : public IfAppExtension
{
public:
    void step(QApp &app, QAppStep step) override;
};

// Registers the process-wide media extension; registering twice has no effect.
void qMediaAddAppExtension();
// The process-wide instance, for tests that register and remove it themselves.
QMediaAppExtension *qMediaAppExtension();
