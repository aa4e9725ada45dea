// The second form's body through the engine, checked against a model written here apart from
// the engine: the outcome, the bytes written (exactly the model's, on failure too) and the
// progress. The fuzzer works on the unpacked controls, differences and extra bytes, which the
// target splits (each stretch of non-zero difference bytes one run, added with its carries) and
// packs, so that it explores the records rather than zstd.
// Input: one byte n, n bytes of the old copy, a flags byte (bit 0: kind A, no old copy;
// bit 1: the packed file cut by one byte), TargetSize (2 bytes, little-endian), then the
// controls, the differences and the extra bytes, separated by "@@@@".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apply/pad_apply.h"
#include "pad_model.h"
#include "platform/memory_stream.h"
#include "support/pad_form2_writer.h"
#include "support/pad_writer.h"

namespace {

using mendlet::kChunkSize;
using mendlet::PadOutcome;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "pad form 2 apply: %s\n", what);
    std::abort();
}

struct Model {
    PadOutcome outcome = PadOutcome::PadDamaged;
    std::string produced;
};

// Reads LEB128 numbers; false at the end of the controls or on a damaged number.
struct Numbers {
    const std::string& s;
    size_t at = 0;
    bool damaged = false;
    bool Next(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (at == s.size()) {
                damaged = shift > 0;
                return false;
            }
            const uint8_t byte = static_cast<uint8_t>(s[at++]);
            if (shift == 63 && byte > 1) break;
            value |= uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) return true;
        }
        damaged = true;
        return false;
    }
};

Model Apply(const std::string* old, uint32_t targetSize, const std::string& controls, const std::string& differences,
            const std::string& extra) {
    Model m;
    constexpr int64_t kLimit = int64_t{1} << 40;
    Numbers numbers{controls};
    size_t d = 0, e = 0;
    uint64_t oldAt = 0;
    unsigned carry = 0;
    for (;;) {
        uint64_t n, zig, count;
        if (!numbers.Next(n)) {
            if (numbers.damaged) return m;
            break;
        }
        if (!numbers.Next(zig) || !numbers.Next(count)) return m;
        const uint64_t produced = m.produced.size();
        if (n > targetSize - produced || count > targetSize - produced - n) return m;
        const int64_t seek = static_cast<int64_t>(zig >> 1) ^ -static_cast<int64_t>(zig & 1);
        if (seek > kLimit || seek < -kLimit) return m;
        const int64_t offset = static_cast<int64_t>(oldAt) + seek;
        if (offset < 0 || offset > kLimit || (n > 0 && !old)) return m;
        for (uint64_t done = 0; done < n;) {
            const uint64_t size = std::min<uint64_t>(n - done, kChunkSize);
            if (static_cast<uint64_t>(offset) + done + size > old->size()) {
                m.outcome = PadOutcome::SourceShort;
                return m;
            }
            if (differences.size() - d < size) return m;
            // Each stretch of non-zero difference bytes is one number added with its carries.
            for (uint64_t i = 0; i < size; ++i) {
                const auto difference = static_cast<uint8_t>(differences[d + i]);
                const unsigned sum = static_cast<uint8_t>((*old)[offset + done + i]) + difference + (difference ? carry : 0);
                m.produced += static_cast<char>(sum);
                carry = difference ? sum >> 8 : 0;
            }
            d += size;
            done += size;
        }
        for (uint64_t done = 0; done < count;) {
            const uint64_t size = std::min<uint64_t>(count - done, kChunkSize);
            if (extra.size() - e < size) return m;
            m.produced.append(extra, e, size);
            e += size;
            done += size;
        }
        oldAt = static_cast<uint64_t>(offset) + n;
    }
    if (m.produced.size() == targetSize && d == differences.size() && e == extra.size()) m.outcome = PadOutcome::Done;
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mendlet;
    if (size < 1 || size - 1 < size_t{data[0]} + 3) return -1;  // not an input of this form
    const std::string oldBytes(reinterpret_cast<const char*>(data + 1), data[0]);
    const uint8_t* rest = data + 1 + data[0];
    const bool kindA = rest[0] & 1, cut = rest[0] & 2;
    const uint32_t targetSize = rest[1] | uint32_t{rest[2]} << 8;
    const std::vector<std::string> parts = fuzz::SplitParts(rest + 3, size - 1 - data[0] - 3);
    if (parts.size() != 3) return -1;

    const std::vector<std::string> differences = test::Form2Body::PackedDifferences(parts[1]);
    std::string padBytes = test::PadWriter().Header(kindA ? 'A' : 'P', targetSize, "new.bin", 0).Raw(
        test::Form2Body::Bytes({test::ZstdPacked(parts[0]), differences[0], differences[1], differences[2],
                                test::ZstdPacked(parts[2])}));
    Model expected = Apply(kindA ? nullptr : &oldBytes, targetSize, parts[0], parts[1], parts[2]);
    if (cut) {
        padBytes.pop_back();
        expected = Model{};  // refused before anything is produced
    }

    MemoryStream pad(fuzz::Bytes(padBytes.begin(), padBytes.end()));
    MemoryStream source(fuzz::Bytes(oldBytes.begin(), oldBytes.end()));
    MemoryStream target;
    uint64_t reported = 0;
    const PadOutcome outcome = ApplyPadStream(pad, kindA ? nullptr : &source, target, [&](uint32_t bytes) {
        Check(bytes > 0 && bytes <= kChunkSize, "a chunk of no bytes or over the chunk size");
        reported += bytes;
        Check(reported <= target.Bytes().size(), "progress ahead of the bytes written");
    });
    Check(outcome == expected.outcome, "the outcome differs from the model's");
    const fuzz::Bytes& written = target.Bytes();
    Check(written.size() <= targetSize, "more written than TargetSize");
    Check(std::string(written.begin(), written.end()) == expected.produced, "the bytes written differ from the model's");
    Check(reported == written.size(), "progress does not add up to the bytes written");
    return 0;
}
