#pragma once
// Large arrays that are read all over: where the system gives ordinary memory huge pages on
// request (Linux's transparent huge pages), asking spares most of their page faults and TLB
// misses. Elsewhere it does nothing.

#include <cstddef>

namespace mendlet {

// A hint for memory not yet touched; the memory works the same either way.
void AdviseHugePages(void* memory, size_t size);

}  // namespace mendlet
