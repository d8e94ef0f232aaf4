#include "client/shell/consolerootinterface.h"

#include "client/shell/kivinterface.h"

ConsoleRootInterface *qConsoleRoot(KivInterface *shell)
{
    // The one cross-cast from the plug-ins' interface to the root's own.
    return dynamic_cast<ConsoleRootInterface *>(shell);
}
