/*
 * Acts through the calling thread's pseudo-handle, which needs no closing.
 */
#include "platform/thread_priority.h"

#include <windows.h>

namespace mendlet {

void LowerThreadPriority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

}  // namespace mendlet
