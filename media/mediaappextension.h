#pragma once

// The media layer's part in building the application object: at its steps
// it creates and deletes the services of this layer that QApp hands out (the
// frame allocator, the device manager on the core task scheduler, the codec
// factory and the archive lists with their two readers), registers the
// built-in object factories with the object manager, runs the codec
// factory's init and exit in the start and stop sequences and the
// allocator's housekeeping in the periodic task. Programs that link the media
// layer call qMediaAddAppExtension() once before they build their QApp.

#include "core/appextension.h"

class QMediaAppExtension final : public IfAppExtension
{
public:
    void step(QApp &app, QAppStep step) override;
    qint64 frameAllocatedBytes(QApp &app) override;
};

// Registers the process-wide media extension; registering twice has no effect.
void qMediaAddAppExtension();
// The process-wide instance, for tests that register and remove it themselves.
QMediaAppExtension *qMediaAppExtension();
