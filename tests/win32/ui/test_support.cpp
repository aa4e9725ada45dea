/*
 * Drains the thread's message queue and gives a test a throwaway current folder. The constructor
 * moves the process into a new directory under the temp path, Put fills it by relative path, and
 * the destructor moves back and clears up.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include "platform/unique_handle_win.h"

namespace mendlet::ui::test {

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

TempCurrentFolder::TempCurrentFolder() {
    char buffer[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, buffer);
    previous_ = buffer;
    GetTempPathA(MAX_PATH, buffer);
    char name[MAX_PATH];
    GetTempFileNameA(buffer, "mui", 0, name);  // makes a file; a folder of that name replaces it
    DeleteFileA(name);
    CreateDirectoryA(name, nullptr);
    folder_ = name;
    SetCurrentDirectoryA(folder_.c_str());
}

TempCurrentFolder::~TempCurrentFolder() {
    // Windows does not remove a directory that is a process's current one, so step out first.
    SetCurrentDirectoryA(previous_.c_str());
    // Best effort: a left-over folder in %TEMP% harms nothing.
    WIN32_FIND_DATAA data;
    std::string pattern = folder_ + "\\data\\*";
    if (const UniqueFind find(FindFirstFileA(pattern.c_str(), &data)); find) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder_ + "\\data\\" + data.cFileName).c_str());
        } while (FindNextFileA(find.get(), &data));
    }
    RemoveDirectoryA((folder_ + "\\data").c_str());
    RemoveDirectoryA(folder_.c_str());
}

// "data\Update.txt" is cut at the last backslash and "data" is created; a failure because it
// already exists is ignored, so repeated calls work. Only that last level is made, and an existing
// file is overwritten.
void TempCurrentFolder::Put(const std::string& relativePath, const std::string& bytes) {
    size_t slash = relativePath.rfind('\\');
    if (slash != std::string::npos) CreateDirectoryA(relativePath.substr(0, slash).c_str(), nullptr);
    const UniqueFile file(
        CreateFileA(relativePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << relativePath;
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ASSERT_EQ(written, bytes.size());
}

}  // namespace mendlet::ui::test
