#pragma once
// Reading exactly as many bytes as asked for, for every reader of a stream.

#include <cstdint>

#include "platform/file_stream.h"

namespace mendlet {

enum class ExactRead {
    Full,     // every byte asked for
    Empty,    // the stream was already at its end
    Partial,  // it ended after some of the bytes
    Failed,   // a read failed, or claimed more bytes than were asked for
};

ExactRead ReadExact(FileStream& from, void* buffer, uint32_t size);

// Reads until size bytes are in or the stream ends; got says how many came. False when a read
// failed, or claimed more bytes than were asked for.
bool ReadUpTo(FileStream& from, void* buffer, uint32_t size, uint32_t& got);

}  // namespace mendlet
