// The PAD reader over any bytes: header and commands as the model reads them, the same outcome
// where the file ends or goes wrong, and the same again when the stream hands out its bytes a
// few at a time. Input: one PAD file.

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "format/pad_format.h"
#include "pad_model.h"
#include "platform/memory_stream.h"

namespace mendlet::fuzz {
namespace {

// Gives at most 1, 2 or 3 bytes per read, in turn: readers must not take a short read for the end.
class DribbleStream final : public FileStream {
public:
    explicit DribbleStream(Bytes bytes) : inner_(std::move(bytes)) {}
    bool Read(void* buffer, uint32_t size, uint32_t& got) override {
        turn_ = turn_ % 3 + 1;
        return inner_.Read(buffer, size < turn_ ? size : turn_, got);
    }
    bool Write(const void*, uint32_t, uint32_t& put) override { return put = 0, false; }
    int64_t SeekFromStart(int64_t position) override { return inner_.SeekFromStart(position); }
    int64_t SeekToEnd() override { return inner_.SeekToEnd(); }
    bool SetLastWriteDosTime(uint32_t) override { return false; }
    bool Flush() override { return true; }

private:
    MemoryStream inner_;
    uint32_t turn_ = 0;
};

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "pad reader: %s\n", what);
    std::abort();
}

// Reads the file as the engine does, consuming each 'W' command's data, and checks every step.
void ReadAndCompare(FileStream& pad, const ModelPad& model, uint32_t inputSize) {
    PadHeader header;
    PadRead r = ReadPadHeaderFields(pad, header);
    if (!model.headerWhole) return Check(r == PadRead::Truncated, "a header cut short is not Truncated");
    Check(r == PadRead::Ok, "a whole header is not read");
    Check(header.Kind == model.kind && header.TargetSize == model.targetSize && header.Name == model.name &&
              header.FileTime == model.fileTime,
          "header fields differ");
    Check(header.TargetName() == model.name.substr(0, model.name.find('\0')), "TargetName does not end at a zero");

    std::vector<uint8_t> data;
    for (size_t i = 0;; ++i) {
        PadCommand command;
        r = ReadPadCommand(pad, command);
        if (i == model.commands.size()) {
            switch (model.end) {
                case ModelEnd::End: return Check(r == PadRead::End, "the end is not End");
                case ModelEnd::BadCommand:
                    Check(r == PadRead::BadCommand, "a bad command byte is not BadCommand");
                    return Check(command.Code == model.badByte, "BadCommand does not give the byte found");
                case ModelEnd::CutInNumbers:
                    return Check(r == PadRead::Truncated, "numbers cut short are not Truncated");
                case ModelEnd::CutInData: break;
            }
            Check(false, "a command read past the model's last one");
        }
        const ModelCommand& m = model.commands[i];
        Check(r == PadRead::Ok, "a whole command is not read");
        Check(command.Code == m.code && command.Count == m.count &&
                  command.SourceOffset == (m.code == kPadRead ? m.offset : 0),
              "command fields differ");
        if (command.Code != kPadWrite) continue;
        // Never more than the input holds, whatever Count claims.
        const uint32_t want = command.Count <= inputSize ? command.Count : inputSize + 1;
        data.resize(want);
        uint32_t got = 0, total = 0;
        while (total < want && pad.Read(data.data() + total, want - total, got) && got > 0) total += got;
        if (want < command.Count) {  // only past the input's end
            Check(model.end == ModelEnd::CutInData && i + 1 == model.commands.size(), "a huge Count was whole");
            return;
        }
        if (total < want) {
            Check(model.end == ModelEnd::CutInData && i + 1 == model.commands.size(), "data cut short early");
            return;
        }
    }
}

}  // namespace
}  // namespace mendlet::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mendlet;
    using namespace mendlet::fuzz;
    const ModelPad model = ParsePad(data, size);
    Bytes bytes(data, data + size);
    MemoryStream whole(bytes);
    const auto inputSize = static_cast<uint32_t>(size);
    ReadAndCompare(whole, model, inputSize);
    DribbleStream dribble(std::move(bytes));
    ReadAndCompare(dribble, model, inputSize);
    return 0;
}
