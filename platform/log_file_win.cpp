#include "platform/log_file_win.h"

#include <windows.h>

namespace mendlet {
namespace {

class FileLog : public LogSink {
public:
    explicit FileLog(HANDLE file) : file_(file) {}
    ~FileLog() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    void WriteLine(const std::string& line) override {
        if (file_ == INVALID_HANDLE_VALUE) return;
        const std::string text = line + "\r\n";
        DWORD written = 0;
        // Straight to the system: what was written survives the program, however it ends.
        if (!WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size()) {
            CloseHandle(file_);
            file_ = INVALID_HANDLE_VALUE;  // a full disk or the like: the rest is dropped
        }
    }

private:
    HANDLE file_;
};

}  // namespace

std::unique_ptr<LogSink> OpenTempLog(const std::string& name) {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (length > 0 && length < sizeof folder) {
        const std::string base = std::string(folder) + name;
        MoveFileExA((base + ".log").c_str(), (base + ".1.log").c_str(), MOVEFILE_REPLACE_EXISTING);
        // Others may read it while the program runs, as support asks for it.
        file = CreateFileA((base + ".log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return std::make_unique<FileLog>(file);
}

}  // namespace mendlet
