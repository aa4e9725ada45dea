// Applies a PAD file natively with the engine's core, for bench/pack_bench.sh (which builds the
// PAD files with mendlet-pack and times this beside dd and xdelta3).
//
//   pack_bench apply OLD PAD OUT
//
// Reads OLD and PAD, writes OUT through plain file streams, and prints the seconds taken.
// Figures mean something only from a release build without sanitizers (build/bench).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "apply/pad_apply.h"

namespace {

// A file through the C library, as the test double's files are.
class PlainFile final : public mendlet::FileStream {
public:
    PlainFile(const char* path, const char* mode) : f_(std::fopen(path, mode)) {}
    ~PlainFile() override {
        if (f_) std::fclose(f_);
    }
    explicit operator bool() const { return f_ != nullptr; }

    bool Read(void* buffer, uint32_t size, uint32_t& got) override {
        got = static_cast<uint32_t>(std::fread(buffer, 1, size, f_));
        return !std::ferror(f_);
    }
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override {
        put = static_cast<uint32_t>(std::fwrite(buffer, 1, size, f_));
        return put == size;
    }
    int64_t SeekFromStart(int64_t position) override {
        return fseeko(f_, static_cast<off_t>(position), SEEK_SET) == 0 ? position : -1;
    }
    int64_t SeekToEnd() override { return fseeko(f_, 0, SEEK_END) == 0 ? static_cast<int64_t>(ftello(f_)) : -1; }
    bool SetLastWriteDosTime(uint32_t) override { return true; }
    bool Flush() override { return std::fflush(f_) == 0; }

private:
    std::FILE* f_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "apply") != 0) {
        std::fprintf(stderr, "usage: pack_bench apply OLD PAD OUT\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    PlainFile old(argv[2], "rb"), pad(argv[3], "rb"), out(argv[4], "wb");
    if (!old || !pad || !out) {
        std::fprintf(stderr, "pack_bench: cannot open the files\n");
        return 1;
    }
    const mendlet::PadOutcome outcome = mendlet::ApplyPadStream(pad, &old, out, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome != mendlet::PadOutcome::Done) {
        std::fprintf(stderr, "pack_bench: the engine failed (%d)\n", static_cast<int>(outcome));
        return 1;
    }
    std::printf("%.2f\n", seconds);
    return 0;
}
