#pragma once
// Work that should only fill what other work leaves idle: a thread that does it gives up its
// priority, so the threads at normal priority take the cores first.

namespace mendlet {

// Lowers the calling thread's priority to the least, for good (taking it back may need
// privileges); the process's other threads keep theirs. On Linux, threads it starts afterwards
// inherit it; on Windows they start at normal priority.
void LowerThreadPriority();

}  // namespace mendlet
