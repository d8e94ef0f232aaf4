#include "client/scheduler/schedulerkivmodule.h"

#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerdeviceforms.h"
#include "client/scheduler/schedulerforms.h"
#include "client/shell/shellfactories.h"
#include "client/window/catalogue.h"

namespace {

template <class View> void bindView(QShellCatalogue::Bindings &bindings, const char *name)
{
    bindings.views.insert(QLatin1String(name), [](KivInterface *shell, int flags) {
        return static_cast<ViewFactoryInterface *>(new QViewFactory<View>(shell, flags));
    });
}

class QSchedulerKivModule : public IfKivModule
{
public:
    void bind(QKiv &, QShellCatalogue::Bindings &bindings) override
    {
        bindView<QSchedulerConfigView>(bindings, "SchedulerConfigView");
        bindView<QSchedulerOutputEventConfigView>(bindings, "SchedulerOutputEventConfig");
        bindView<QSchedulerInputEventConfigView>(bindings, "SchedulerInputEventConfig");
        bindView<QSchedulerVideoMotionConfigView>(bindings, "VideoMotionConfig");
        bindView<QSchedulerVideoNoSignalConfigView>(bindings, "VideoNoSignalConfig");
        bindView<QSchedulerNoDeviceConfigView>(bindings, "SchedulerNoDeviceConfig");
        bindView<QSchedulerOutputActionConfigView>(bindings, "SchedulerOutputActionConfig");
        bindView<QSchedulerDatesEventConfigView>(bindings, "SchedulerDatesEventConfig");
        bindView<QSchedulerTimeTableEventConfigView>(bindings, "TimeTableEventConfig");
        bindView<QSchedulerPtzPresetActionConfigView>(bindings, "SchedulerPtzPresetActionConfig");
        bindView<QSchedulerPtzPresetsActionConfigView>(bindings, "SchedulerPtzPresetsActionConfig");
        bindView<QSchedulerStartProgramActionConfigView>(
            bindings, "SchedulerStartProgramActionConfig");
    }
};

} // namespace

QKivModuleFactory qSchedulerKivModule()
{
    return [] { return std::make_unique<QSchedulerKivModule>(); };
}
