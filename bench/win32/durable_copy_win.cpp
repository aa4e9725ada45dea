// The baseline for bench/wine_game.sh: a durable copy of the files an update writes, as plainly
// as Win32 allows. Each file is read and written in 1 MiB pieces (ReadFile, WriteFile) and
// flushed to the disk (FlushFileBuffers) before it is closed, as the updater puts each new file
// on the disk before it takes the old one's place.
//
//   durable_copy.exe FROM TO LIST
//
// LIST holds one path a line (UTF-8, relative to FROM, backslashes); each file is copied to the
// same path under TO, its folders made as needed. Prints "files N bytes B seconds S small N
// seconds S": the time from the first open to the last close, so that Wine's start-up is not
// counted, and the part of it spent on the files of less than 1 MiB (a piece), which shows
// what a file costs whatever its size.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One close for every open, on every path.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
    return wide;
}

// The folders above a file, made one by one (an existing one is fine).
void MakeFolders(const std::wstring& file) {
    for (size_t at = file.find(L'\\', 3); at != std::wstring::npos; at = file.find(L'\\', at + 1))
        CreateDirectoryW(file.substr(0, at).c_str(), nullptr);
}

bool Fail(const char* what, const std::wstring& path) {
    std::fprintf(stderr, "%s failed (error %lu): %ls\n", what, GetLastError(), path.c_str());
    return false;
}

bool CopyDurably(const std::wstring& from, const std::wstring& to, std::vector<char>& buffer, unsigned long long& bytes) {
    Handle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.ok()) return Fail("open", from);
    MakeFolders(to);
    Handle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.ok()) return Fail("create", to);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return Fail("read", from);
        if (got == 0) break;
        DWORD written = 0;
        // A full disk may take fewer bytes without an error.
        if (!WriteFile(out.get(), buffer.data(), got, &written, nullptr) || written != got) return Fail("write", to);
        bytes += got;
    }
    if (!FlushFileBuffers(out.get())) return Fail("flush", to);
    return true;
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4) {
        std::fprintf(stderr, "usage: durable_copy.exe FROM TO LIST\n");
        return 2;
    }
    const std::wstring from = argv[1], to = argv[2];
    std::vector<std::wstring> names;
    {
        FILE* list = _wfopen(argv[3], L"rb");
        if (!list) {
            Fail("open", argv[3]);
            return 1;
        }
        char line[4096];
        while (std::fgets(line, sizeof line, list)) {
            std::string name(line);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            if (!name.empty()) names.push_back(Widen(name));
        }
        std::fclose(list);
    }
    LocalFree(argv);

    std::vector<char> buffer(1 << 20);
    unsigned long long bytes = 0;
    size_t smallFiles = 0;
    LARGE_INTEGER frequency{}, start{}, end{}, before{}, after{};
    long long smallTicks = 0;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (const std::wstring& name : names) {
        const unsigned long long had = bytes;
        QueryPerformanceCounter(&before);
        if (!CopyDurably(from + L"\\" + name, to + L"\\" + name, buffer, bytes)) return 1;
        QueryPerformanceCounter(&after);
        if (bytes - had < buffer.size()) {
            ++smallFiles;
            smallTicks += after.QuadPart - before.QuadPart;
        }
    }
    QueryPerformanceCounter(&end);
    const auto seconds = [&](long long ticks) {
        return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
    };
    std::printf("files %zu bytes %llu seconds %.3f small %zu seconds %.3f\n", names.size(), bytes,
                seconds(end.QuadPart - start.QuadPart), smallFiles, seconds(smallTicks));
    return 0;
}
