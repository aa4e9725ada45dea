#pragma once
// The second form's body: unpacks its five streams side by side while it produces the new
// file, in bounded memory whatever the file's size. The first form's apply hands it the old
// copy and the output it uses itself, so that both forms read, write and report alike.

#include <cstdint>

#include "apply/pad_apply.h"

namespace mendlet {

class PadSink {
public:
    virtual ~PadSink() = default;
    // Room for a chunk of at most kChunkSize bytes; null when writing failed.
    virtual uint8_t* Reserve(uint32_t size) = 0;
    virtual void Commit(uint32_t size) = 0;
};

class PadSource {
public:
    virtual ~PadSource() = default;
    // size bytes from offset; false when the old copy cannot give them all.
    virtual bool Copy(uint64_t offset, uint8_t* out, uint32_t size) = 0;
};

// pad's body starts at bodyOffset, on the opening byte. source is null for a file built from
// the PAD file's own bytes.
PadOutcome ApplyPadForm2Body(FileStream& pad, uint64_t bodyOffset, PadSource* source, PadSink& out,
                             uint32_t targetSize);

}  // namespace mendlet
