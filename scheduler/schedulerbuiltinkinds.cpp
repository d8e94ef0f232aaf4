/*
 * Fills the application's item factory with the built-in events, conditions and actions. Each kind
 * is one template instance that joins an item class to its Set and Get messages, created here with
 * its text, icon and configuration view and handed over under a category and an id. Events and
 * conditions share the same templates and differ in the last constructor argument. The categories
 * named here are those the scheduler module adds just before it runs its registrars.
 */
#include "scheduler/schedulerbuiltinkinds.h"

#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/schedulerdeviceactions.h"
#include "scheduler/schedulerdeviceevents.h"
#include "scheduler/schedulerfactories.h"
#include "scheduler/schedulertimeevents.h"

#include <QCoreApplication>

namespace {

using OutputEventFactory = QSchedulerEventFactory1<QSchedulerOutputEvent, QSchedulerSetOutputEvent,
    QSchedulerGetOutputEvent>;
using InputEventFactory = QSchedulerEventFactory1<QSchedulerInputEvent, QSchedulerSetInputEvent,
    QSchedulerGetInputEvent>;
using MotionEventFactory = QSchedulerEventFactory1<QSchedulerVideoMotionEvent,
    QSchedulerSetVideoMotionEvent, QSchedulerGetVideoMotionEvent>;
using NoSignalEventFactory = QSchedulerEventFactory1<QSchedulerVideoNoSignalEvent,
    QSchedulerSetVideoNoSignalEvent, QSchedulerGetVideoNoSignalEvent>;
using DatesEventFactory
    = QSchedulerEventFactory1<QSchedulerDatesEvent, QSchedulerSetTaskDates, QSchedulerGetTaskDates>;
using TimeTableEventFactory = QSchedulerEventFactory1<QSchedulerTimeTableEvent,
    QSchedulerSetTimeTable, QSchedulerGetTimeTable>;
using NoDeviceEventFactory = QSchedulerEventFactory1<QSchedulerNoDeviceEvent,
    QSchedulerSetNoDeviceEvent, QSchedulerGetNoDeviceEvent>;
using OutputActionFactory = QSchedulerActionFactory1<IfApp, QSchedulerOutputAction,
    QSchedulerSetOutputAction, QSchedulerGetOutputAction>;
using PtzPresetActionFactory = QSchedulerActionFactory1<IfApp, QSchedulerPtzPresetAction,
    QSchedulerSetPtzPreset, QSchedulerGetPtzPreset>;
using PtzPresetsActionFactory = QSchedulerActionFactory1<IfApp, QSchedulerPtzPresetsAction,
    QSchedulerSetPtzPresets, QSchedulerGetPtzPresets>;
using StartProgramActionFactory = QSchedulerActionFactory1<IfApp, QSchedulerStartProgramAction,
    QSchedulerSetStartProgram, QSchedulerGetStartProgram>;

// Translates at the time of the call, so the kinds get their texts in the language installed at
// registration; a later change of language does not reach them from here.
QString tr(const char *text)
{
    return QCoreApplication::translate("QApp", text);
}

// A refused factory stays with the caller.
void addEvent(IfSchedulerItemFactory *factory, const char *category, const char *id,
    IfSchedulerEventFactory *kind)
{
    // An accepted factory belongs to the item factory from here on; a refused one has to be
    // deleted here or it would leak.
    if (!factory->registerEventFactory(
            QString::fromLatin1(category), QString::fromLatin1(id), kind))
        kind->deleteThis();
}

void addAction(IfSchedulerItemFactory *factory, const char *category, const char *id,
    IfSchedulerActionFactory *kind)
{
    // Same ownership rule as in addEvent, for the separate registration call of the actions.
    if (!factory->registerActionFactory(
            QString::fromLatin1(category), QString::fromLatin1(id), kind))
        kind->deleteThis();
}

} // namespace

void registerSchedulerBuiltinKinds(IfApp *app, IfSchedulerItemFactory *factory)
{
    if (!factory)
        return;
    // These values are the only constructor argument that tells a condition from an event of the
    // same class.
    const int event = QSchedulerKind::Event;
    const int condition = QSchedulerKind::Condition;

    // The id is more than a label: item ids begin with it, followed by a dot and a number. If the
    // highest number in a task's list is 4, the next output event becomes
    // "SchedulerOutputEvent.005". Changing an id here would therefore no longer match the items of
    // tasks already saved.
    addEvent(factory, "outputs", "SchedulerOutputEvent",
        new OutputEventFactory(
            app, tr("Output activated"), "output", "SchedulerOutputEventConfig", event));
    addEvent(factory, "inputs", "SchedulerInputEvent",
        new InputEventFactory(
            app, tr("Input activated"), "input", "SchedulerInputEventConfig", event));
    // The motion and no-motion kinds use the same class, icon and configuration view. Apart from
    // the displayed text, the constructor gets nothing that separates them, so the registered id
    // carries the difference and the two ids must not be swapped.
    addEvent(factory, "video", "VideoMotionEvent",
        new MotionEventFactory(app, tr("Motion detected"), "video", "VideoMotionConfig", event));
    addEvent(factory, "video", "VideoNoMotionEvent",
        new MotionEventFactory(app, tr("No motion detected"), "video", "VideoMotionConfig", event));
    addEvent(factory, "video", "VideoNoSignalEvent",
        new NoSignalEventFactory(
            app, tr("No video signal"), "video", "VideoNoSignalConfig", event));
    // Both time kinds register under "time" but have their own classes, messages and views, so one
    // cannot stand in for the other.
    addEvent(factory, "time", "SchedulerDatesEvent",
        new DatesEventFactory(
            app, tr("Date range"), "calendar", "SchedulerDatesEventConfig", event));
    addEvent(factory, "time", "TimeTableEvent",
        new TimeTableEventFactory(
            app, tr("Time table"), "time_table", "TimeTableEventConfig", event));
    addEvent(factory, "system", "NoDeviceEvent",
        new NoDeviceEventFactory(
            app, tr("No connection"), "server", "SchedulerNoDeviceConfig", event));

    // The conditions mirror the eight events above and go through the same registerEventFactory
    // call, which is why their ids end in "Condition" instead of reusing those of the events. Each
    // keeps the configuration view of its event, so a change to such a view affects both.
    addEvent(factory, "outputs", "SchedulerOutputCondition",
        new OutputEventFactory(
            app, tr("Output is active"), "output", "SchedulerOutputEventConfig", condition));
    addEvent(factory, "inputs", "SchedulerInputCondition",
        new InputEventFactory(
            app, tr("Input is active"), "input", "SchedulerInputEventConfig", condition));
    addEvent(factory, "video", "VideoMotionCondition",
        new MotionEventFactory(
            app, tr("Motion detected"), "video", "VideoMotionConfig", condition));
    addEvent(factory, "video", "VideoNoMotionCondition",
        new MotionEventFactory(
            app, tr("No motion detected"), "video", "VideoMotionConfig", condition));
    addEvent(factory, "video", "VideoNoSignalCondition",
        new NoSignalEventFactory(
            app, tr("No video signal"), "video", "VideoNoSignalConfig", condition));
    addEvent(factory, "time", "SchedulerDatesCondition",
        new DatesEventFactory(
            app, tr("Date range"), "calendar", "SchedulerDatesEventConfig", condition));
    // Same class and view as the time table event; only the text differs, since as a condition it
    // describes a span of time.
    addEvent(factory, "time", "TimeTableCondition",
        new TimeTableEventFactory(
            app, tr("Time range"), "time_table", "TimeTableEventConfig", condition));
    addEvent(factory, "system", "NoDeviceCondition",
        new NoDeviceEventFactory(
            app, tr("No connection"), "server", "SchedulerNoDeviceConfig", condition));

    // Actions have a factory template and a registration call of their own and take no kind
    // argument.
    addAction(factory, "outputs", "SchedulerOutputAction",
        new OutputActionFactory(
            app, tr("Activate output"), "output", "SchedulerOutputActionConfig"));
    addAction(factory, "ptz", "SchedulerPtzPreset",
        new PtzPresetActionFactory(
            app, tr("Recall preset"), "preset_save", "SchedulerPtzPresetActionConfig"));
    // Shares category and icon with the single preset above but needs its own view, because it is
    // configured with two presets.
    addAction(factory, "ptz", "SchedulerPtzPresets",
        new PtzPresetsActionFactory(
            app, tr("Recall preset and return"), "preset_save", "SchedulerPtzPresetsActionConfig"));
    addAction(factory, "system", "SchedulerStartProgram",
        new StartProgramActionFactory(
            app, tr("Execute program"), "run", "SchedulerStartProgramActionConfig"));
}
