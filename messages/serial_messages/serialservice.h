#pragma once

// Who serves the serial-port group: no program of this system. The serial
// port objects of a recorder (a device outside this system; the object path
// that follows the view id in a serial view's name) receive every serial-port
// command and send "SerialDataMsg" and "SerialStatusChangedMsg" to their
// subscribers. A command completes once with a result code; a response
// travels only with the result "succeeded".

namespace QSerialService {

inline constexpr const char *kPortNotifications[] = {"SerialDataMsg", "SerialStatusChangedMsg"};

} // namespace QSerialService
