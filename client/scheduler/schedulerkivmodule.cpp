#include "client/scheduler/schedulerkivmodule.h"

namespace {

class QSchedulerKivModule : public IfKivModule
{
};

} // namespace

QKivModuleFactory qSchedulerKivModule()
{
    return [] { return std::make_unique<QSchedulerKivModule>(); };
}
