#pragma once

// The layer modules of the complete application object, as a program that
// links every layer below the programs installs them: the framework, the
// media layer with the point-of-sale channels, and the scheduler with its
// built-in kinds.

#include "core/appmodule.h"
#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"
#include "poschannel/poschannel.h"
#include "scheduler/schedulerappmodule.h"
#include "scheduler/schedulerbuiltinkinds.h"

#include <vector>

namespace tolmarc::test {

inline std::vector<QAppModuleFactory> everyLayer()
{
    return {qFrameworkAppModule(), qMediaAppModule(&qPosMakeObjectFactory),
        qSchedulerAppModule({&registerSchedulerBuiltinKinds})};
}

} // namespace tolmarc::test
