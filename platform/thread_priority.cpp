#include "platform/thread_priority.h"

#ifndef _WIN32  // the Win32 version is in thread_priority_win.cpp

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace mendlet {

void LowerThreadPriority() {
#ifdef __linux__
    // Linux keeps a nice value per thread, named by its thread id.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
#endif
}

}  // namespace mendlet

#endif
