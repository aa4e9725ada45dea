// The matcher's round trip: old and new bytes from the input, the commands AppendDiffCommands
// finds, applied by the engine to old, must give new exactly. Input: a byte n, then 16 n bytes
// of the old copy (fewer when the input ends), the rest the new file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "apply/pad_apply.h"
#include "format/pad_format.h"
#include "pack/diff_form1.h"
#include "platform/memory_stream.h"

namespace {

using namespace mendlet;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "matcher: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t oldSize = std::min<size_t>(size_t{data[0]} * 16, size - 1);
    const std::vector<uint8_t> old(data + 1, data + 1 + oldSize);
    const std::vector<uint8_t> now(data + 1 + oldSize, data + size);

    std::string pad;
    AppendPadHeader(pad, PadHeader{kKindPatch, static_cast<uint32_t>(now.size()), "tamsel.exe", 0});
    const pack::SuffixIndex index(old);
    const pack::DiffStats stats = pack::AppendDiffCommands(index, now, pad);
    Check(stats.BytesFromSource + stats.BytesCarried == now.size(), "the commands' bytes do not add up to the new file");

    MemoryStream padStream(std::vector<uint8_t>(pad.begin(), pad.end()));
    MemoryStream source(old);
    MemoryStream target;
    Check(ApplyPadStream(padStream, &source, target, nullptr) == PadOutcome::Done, "the engine refused the commands");
    Check(target.Bytes() == now, "the engine built other bytes than the new file");
    return 0;
}
