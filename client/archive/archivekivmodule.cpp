#include "client/archive/archivekivmodule.h"

namespace {

class QArchiveKivModule : public IfKivModule
{
};

} // namespace

QKivModuleFactory qArchiveKivModule()
{
    return [] { return std::make_unique<QArchiveKivModule>(); };
}
