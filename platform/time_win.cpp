// Win32SystemServices: time.

#include "platform/system_services_win.h"

namespace mendlet {

// Milliseconds since the system started; wraps to zero after about 49.7 days.
uint32_t Win32SystemServices::TickCount() { return GetTickCount(); }

void Win32SystemServices::Pause(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace mendlet
