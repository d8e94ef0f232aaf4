/*
 * Enters the camera control messages, then the three commands, into the given type registry.
 */
#include "framework/generalmessages.h"

// A type declared in the header also needs its line here, or this call leaves it out of the
// registry. The order follows the declarations in the header.
void registerGeneralMessages(IfIoManager *registry)
{
    qIoRegisterType<QPtzMoveMsg>(registry);
    qIoRegisterType<QPtzZoomMsg>(registry);
    qIoRegisterType<QPtzFocusMsg>(registry);
    qIoRegisterType<QPtzIrisMsg>(registry);
    qIoRegisterType<QPtzPresetSaveMsg>(registry);
    qIoRegisterType<QPtzPresetRecallMsg>(registry);
    qIoRegisterType<QPtzSetPresetNameMsg>(registry);
    qIoRegisterType<QPtzDelPresetNameMsg>(registry);
    qIoRegisterType<QPtzAbsoluteMoveMsg>(registry);
    qIoRegisterType<QPtzCenterOnPosMsg>(registry);
    qIoRegisterType<QPtzRelativeMoveMsg>(registry);
    qIoRegisterType<QPtzAbsoluteZoomMsg>(registry);
    qIoRegisterType<QPtzAbsoluteFocusMsg>(registry);
    qIoRegisterType<QPtzSetHomePositionMsg>(registry);
    qIoRegisterType<QPtzGotoHomePositionMsg>(registry);
    qIoRegisterType<QPtzStartPresetTourMsg>(registry);
    qIoRegisterType<QPtzStopPresetTourMsg>(registry);
    qIoRegisterType<QPtzSendAuxCommandMsg>(registry);
    // The last three types are commands, declared with a request and a response record, where the
    // messages above have a single record.
    qIoRegisterType<QSetOutput>(registry);
    qIoRegisterType<QPtzCmd>(registry);
    qIoRegisterType<QSnapshotGet>(registry);
}
