#include "framework/frameworkappextension.h"

#include "core/app.h"
#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"

void QFrameworkAppExtension::step(QApp &app, QAppStep step)
{
    switch (step) {
    case QAppStep::RegisterMessageGroups:
        registerGeneralMessages(app.ioManager());
        registerCmdServerMessages(app.ioManager());
        break;
    default:
        break;
    }
}

QFrameworkAppExtension *qFrameworkAppExtension()
{
    static QFrameworkAppExtension extension;
    return &extension;
}

void qFrameworkAddAppExtension()
{
    qAppAddExtension(qFrameworkAppExtension());
}
