/*
 * Enters the scheduler's console actions and item forms in a shell's catalogue by name, and ties
 * the copy of the layout texts to the shell's services. Two templates turn a class into a
 * catalogue entry, and bind calls them once per name. build and teardown react to the same point,
 * so the copy started in one is stopped in the other. The module holds no state, and the factory
 * at the end makes a new module at each call.
 */
#include "client/scheduler/schedulerkivmodule.h"

#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerdeviceforms.h"
#include "client/scheduler/schedulerforms.h"
#include "client/scheduler/schedulerguiactions.h"
#include "client/scheduler/schedulerguiforms.h"
#include "client/shell/shellfactories.h"
#include "client/window/catalogue.h"
#include "client/window/guischedulerfactory.h"
#include "messages/scheduler_messages/schedulermessages.h"

namespace {

// The entry captures nothing, since the view's class is fixed by the template argument. The cast
// makes the entry's return type the factory interface, whatever the view.
template <class View> void bindView(QShellCatalogue::Bindings &bindings, const char *name)
{
    bindings.views.insert(QLatin1String(name), [](KivInterface *shell, int flags) {
        return static_cast<ViewFactoryInterface *>(new QViewFactory<View>(shell, flags));
    });
}

// The command that stores the parameters comes before the one that reads them, in the order
// bindGuiSchedulerAction is given them.
template <class Action, class SetCmd, class GetCmd>
void bindAction(QShellCatalogue::Bindings &bindings, const char *name)
{
    bindings.schedulerActions.insert(
        QLatin1String(name), bindGuiSchedulerAction<Action, SetCmd, GetCmd>());
}

class QSchedulerKivModule : public IfKivModule
{
public:
    // The strings are lookup keys and need not match the class: QSchedulerVideoMotionConfigView is
    // bound as "VideoMotionConfig".
    void bind(QKiv &, QShellCatalogue::Bindings &bindings) override
    {
        bindAction<QSchedulerShowLayoutAction, QSchedulerSetLayoutAction,
            QSchedulerGetLayoutAction>(bindings, "SchedulerLayoutAction");
        bindAction<QSchedulerShowMessageAction, QSchedulerSetMessageAction,
            QSchedulerGetMessageAction>(bindings, "SchedulerMessageAction");
        bindAction<QSchedulerAudioAction, QSchedulerSetAudioAction, QSchedulerGetAudioAction>(
            bindings, "SchedulerAudioAction");
        bindAction<QSchedulerPlaySoundAction, QSchedulerSetPlaySoundAction,
            QSchedulerGetPlaySoundAction>(bindings, "SchedulerPlaySoundAction");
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
        bindView<QSchedulerLayoutActionConfigView>(bindings, "SchedulerLayoutActionConfig");
        bindView<QSchedulerMessageActionConfigView>(bindings, "SchedulerMessageActionConfig");
        bindView<QSchedulerAudioActionConfigView>(bindings, "SchedulerAudioActionConfig");
        bindView<QSchedulerPlaySoundActionConfigView>(bindings, "SchedulerPlaySoundActionConfig");
    }
    // The layout texts the show-layout actions read, for the shell's life.
    void build(QKiv &shell, QKivPoint point) override
    {
        // start copies the texts at once; without a layout manager the copy is empty until a later
        // refresh.
        if (point == QKivPoint::ServicesStarted)
            QSchedulerLayoutTexts::start(shell);
    }
    void teardown(QKiv &shell, QKivPoint point) override
    {
        // The copy keeps a plain pointer to the shell, so it has to go before the shell does.
        if (point == QKivPoint::ServicesStarted)
            QSchedulerLayoutTexts::stop(shell);
    }
};

} // namespace

QKivModuleFactory qSchedulerKivModule()
{
    return [] { return std::make_unique<QSchedulerKivModule>(); };
}
