#pragma once
// An open file as the format's readers, the engine's core and the system services share it.
// Kept apart from the rest of the services so that code that only reads and writes streams
// sees nothing of the registry, the drives or the screens.

#include <cstdint>

namespace mendlet {

// Whether others may read a file while it is open for reading.
enum class ShareMode { None, Read };

// An open file; closed when destroyed.
class FileStream {
public:
    virtual ~FileStream() = default;
    // got = bytes read, 0 at end of file. False only when the read itself failed.
    virtual bool Read(void* buffer, uint32_t size, uint32_t& got) = 0;
    // put = bytes written; may be less than size (a full disk) with true returned.
    virtual bool Write(const void* buffer, uint32_t size, uint32_t& put) = 0;
    // New position from the start, or -1 on failure.
    virtual int64_t SeekFromStart(int64_t position) = 0;
    virtual int64_t SeekToEnd() = 0;
    // Last-write time from an MS-DOS date (high 16 bits) and time (low 16 bits), local time.
    virtual bool SetLastWriteDosTime(uint32_t dosDateTime) = 0;
    // Puts everything written so far on the disk.
    virtual bool Flush() = 0;
};

}  // namespace mendlet
