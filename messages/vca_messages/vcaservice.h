#pragma once

// Who serves the video-analytics group: no program of this system. The
// object "object.vca" of a recorder (a device outside this system) receives
// "VcaGetInfo" and "VcaQuery" and sends "VcaEventNotify" to its subscribers;
// "VcaGetSchedulerEvent" and "VcaSetSchedulerEvent" go to the object of the
// scheduler task being edited. A command completes once with a result code;
// a response travels only with the result "succeeded".

namespace QVcaService {

inline constexpr const char kRecorderObject[] = "object.vca";
inline constexpr const char *kRecorderCommands[] = {"VcaGetInfo", "VcaQuery"};
inline constexpr const char kRecorderNotification[] = "VcaEventNotify";
// Addressed to the scheduler task's object instead.
inline constexpr const char *kSchedulerTaskCommands[]
    = {"VcaGetSchedulerEvent", "VcaSetSchedulerEvent"};

} // namespace QVcaService
