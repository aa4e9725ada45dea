/*
 * Each method makes its Win32 call on the owned handle and reports failure by its return value,
 * leaving the reason in GetLastError. Short reads and writes are passed on as they come, for the
 * caller to handle.
 */
#include "platform/file_stream_win.h"

namespace mendlet {

bool Win32FileStream::Read(void* buffer, uint32_t size, uint32_t& got) {
    DWORD done = 0;
    BOOL ok = ReadFile(file_.get(), buffer, size, &done, nullptr);
    got = done;
    return ok != FALSE;
}

// A full disk under Wine can take part of a write and still report success.
bool Win32FileStream::Write(const void* buffer, uint32_t size, uint32_t& put) {
    DWORD done = 0;
    BOOL ok = WriteFile(file_.get(), buffer, size, &done, nullptr);
    put = done;
    return ok != FALSE;
}

bool Win32FileStream::SetLastWriteDosTime(uint32_t dosDateTime) {
    FILETIME local;
    FILETIME utc;
    if (!DosDateTimeToFileTime(HIWORD(dosDateTime), LOWORD(dosDateTime), &local)) return false;
    // This conversion applies today's daylight-saving offset, not the one in force on the file's
    // date.
    if (!LocalFileTimeToFileTime(&local, &utc)) return false;
    return SetFileTime(file_.get(), nullptr, nullptr, &utc) != FALSE;
}

bool Win32FileStream::Flush() { return FlushFileBuffers(file_.get()) != FALSE; }

int64_t Win32FileStream::Seek(int64_t distance, DWORD method) {
    LARGE_INTEGER move;
    LARGE_INTEGER now;
    move.QuadPart = distance;
    // A position before the start fails; one past the end is accepted.
    if (!SetFilePointerEx(file_.get(), move, &now, method)) return -1;
    return now.QuadPart;
}

}  // namespace mendlet
