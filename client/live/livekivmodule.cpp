#include "client/live/livekivmodule.h"

namespace {

class QLiveKivModule : public IfKivModule
{
};

} // namespace

QKivModuleFactory qLiveKivModule()
{
    return [] { return std::make_unique<QLiveKivModule>(); };
}
