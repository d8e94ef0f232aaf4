#include "client/video/videokivmodule.h"

namespace {

class QVideoKivModule : public IfKivModule
{
};

} // namespace

QKivModuleFactory qVideoKivModule()
{
    return [] { return std::make_unique<QVideoKivModule>(); };
}
