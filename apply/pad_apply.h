#pragma once
// The engine's core: applies a PAD file of either form from one stream into another (the first
// form's commands in pad_form1_apply, the second form's streams in pad_form2_apply, both reading
// the old copy and writing the new file through pad_io.h). It does no file handling of its own
// and knows nothing of screens; progress leaves through a callback.

#include <cstdint>
#include <functional>

#include "format/pad_format.h"
#include "platform/file_stream.h"

namespace mendlet {

// The unit of progress: no chunk of produced bytes is larger.
inline constexpr uint32_t kChunkSize = 100000;

enum class PadOutcome {
    Done,
    BadCommand,   // a byte other than 'R' or 'W' where a command belongs
    PadDamaged,   // the PAD file ended early, failed to read, or does not add up to TargetSize
    SourceShort,  // the old copy holds less than a command asks for (or there is none)
    WriteFailed,  // the target could not be written whole
};

// Called with the size of every chunk as soon as it is written.
using ChunkReport = std::function<void(uint32_t bytes)>;

// How much of the old copy the engine keeps in memory at most; a smaller file is kept whole.
inline constexpr uint64_t kSourceMemoryBound = uint64_t{256} << 20;

// Reads the header from the start of pad, then appends the bytes its commands produce to
// target. source is the old copy ("R" commands read from it); null for a file built from the
// PAD file's own bytes. Done only when exactly the header's TargetSize bytes were produced.
// sourceBound: see kSourceMemoryBound (tests give a smaller one). expected: the header as it was
// checked; a header read now that differs from it in kind, size, name or time is damaged.
PadOutcome ApplyPadStream(FileStream& pad, FileStream* source, FileStream& target, const ChunkReport& onChunk,
                          uint64_t sourceBound = kSourceMemoryBound, const PadHeader* expected = nullptr);

}  // namespace mendlet
