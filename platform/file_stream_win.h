/*
 * Adapts one Win32 file handle to the FileStream interface. Reads, writes and seeks share the
 * handle's single file position, so their order matters.
 */
#pragma once
// An open file of the Win32 services: a FileStream over the handle it owns.

#include <windows.h>

#include <cstdint>
#include <utility>

#include "platform/file_stream.h"
#include "platform/unique_handle_win.h"

namespace mendlet {

class Win32FileStream : public FileStream {
public:
    explicit Win32FileStream(UniqueFile file) : file_(std::move(file)) {}

    bool Read(void* buffer, uint32_t size, uint32_t& got) override;
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override;
    int64_t SeekFromStart(int64_t position) override { return Seek(position, FILE_BEGIN); }
    int64_t SeekToEnd() override { return Seek(0, FILE_END); }
    bool SetLastWriteDosTime(uint32_t dosDateTime) override;
    bool Flush() override;

    // Lent, not handed over: the stream still closes it, so the caller must neither close it nor
    // use it after the stream is gone.
    HANDLE Handle() const { return file_.get(); }

private:
    int64_t Seek(int64_t distance, DWORD method);

    UniqueFile file_;
};

}  // namespace mendlet
