#include "pack/show_form2.h"

#include <zstd.h>

#include <memory>

#include "format/pad_form2.h"

namespace mendlet::pack {
namespace {

// Unpacks one stream in pieces, handing each to use; false when it is no whole zstd stream.
template <class Use>
bool Unpack(std::span<const uint8_t> packed, Use&& use) {
    if (packed.empty()) return true;
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context) return false;
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kPadForm2WindowLog);
    std::vector<uint8_t> piece(1u << 20);
    ZSTD_inBuffer in{packed.data(), packed.size(), 0};
    bool frameOpen = false;
    for (;;) {
        ZSTD_outBuffer out{piece.data(), piece.size(), 0};
        const size_t consumed = in.pos;
        const size_t r = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(r)) return false;
        if (out.pos == 0 && in.pos == consumed) break;  // nothing more came out
        // Between frames, with no input, zstd asks for the next header: that is no open frame.
        frameOpen = r != 0;
        use(std::span<const uint8_t>(piece.data(), out.pos));
    }
    return !frameOpen && in.pos == in.size;
}

std::string Count(uint64_t n) { return std::to_string(n); }

}  // namespace

void DescribePadForm2Body(std::span<const uint8_t> bytes, uint64_t bodyOffset, const PadHeader& header,
                          std::vector<std::string>& lines, std::string& damage) {
    lines.push_back("form:       2 (differences and new bytes, packed with zstd)");
    if (bytes.size() < bodyOffset + kPadForm2Prefix) {
        damage = "the file ends inside the sizes of its streams";
        return;
    }
    const PadForm2Sizes sizes = ParsePadForm2Sizes(bytes.data() + bodyOffset + 1);
    uint64_t starts[kPadForm2Streams], at = bodyOffset + kPadForm2Prefix;
    std::string listed;
    for (uint32_t i = 0; i < kPadForm2Streams; ++i) {
        starts[i] = at;
        at = sizes.Packed[i] > bytes.size() ? bytes.size() + 1 : at + sizes.Packed[i];
        listed += (i ? ", " : "") + Count(sizes.Packed[i]);
    }
    if (at != bytes.size()) {
        damage = "its streams' sizes (" + listed + " bytes) do not add up to the " +
                 Count(bytes.size() - bodyOffset - kPadForm2Prefix) + " bytes after them";
        return;
    }
    const auto stream = [&](PadForm2Stream i) {
        return bytes.subspan(static_cast<size_t>(starts[i]), static_cast<size_t>(sizes.Packed[i]));
    };
    static const char* const kNames[kPadForm2Streams] = {"controls", "zeros", "runs", "bytes", "extra bytes"};
    std::string unpacked[kPadForm2Streams];
    for (uint32_t i = 0; i < kPadForm2Streams; ++i) {
        if (!Unpack(stream(static_cast<PadForm2Stream>(i)),
                    [&](std::span<const uint8_t> p) { unpacked[i].append(p.begin(), p.end()); })) {
            damage = std::string("its ") + kNames[i] + " are no whole zstd stream";
            return;
        }
    }
    const std::string& controls = unpacked[kForm2Controls];
    const uint64_t nonZero = unpacked[kForm2Bytes].size(), extra = unpacked[kForm2Extra].size();
    uint64_t differences = nonZero;
    for (const std::string* numbers : {&unpacked[kForm2Zeros], &unpacked[kForm2Runs]}) {
        uint64_t sum = 0;
        for (size_t i = 0; i < numbers->size();) {
            uint64_t value = 0;
            for (int shift = 0; shift < 64 && i < numbers->size(); shift += 7) {
                const uint8_t b = static_cast<uint8_t>((*numbers)[i++]);
                value |= uint64_t{b & 0x7Fu} << shift;
                if (!(b & 0x80)) break;
            }
            sum += value;
        }
        if (numbers == &unpacked[kForm2Zeros]) differences += sum;
        else if (sum != nonZero) damage = "its runs name " + Count(sum) + " bytes, the stream holds " + Count(nonZero);
    }
    lines.push_back("streams:    packed " + listed + " bytes; " + Count(differences) + " difference bytes, " +
                    Count(nonZero) + " not in runs of zeros; " + Count(extra) + " extra bytes");

    uint64_t records = 0, fromDisc = 0, carried = 0, oldAt = 0;
    const auto number = [&](uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && at < controls.size(); shift += 7) {
            const uint8_t b = static_cast<uint8_t>(controls[static_cast<size_t>(at++)]);
            value |= uint64_t{b & 0x7Fu} << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    };
    at = 0;
    while (at < controls.size() && damage.empty()) {
        uint64_t n, seek, m;
        if (!number(n) || !number(seek) || !number(m)) {
            damage = "its controls end inside record " + Count(records + 1);
            break;
        }
        const int64_t offset = static_cast<int64_t>(oldAt) + UnZigZag(seek);
        if (offset < 0) damage = "record " + Count(records + 1) + " reads before the old copy's start";
        if (n > 0 && header.Kind == kKindAll) damage = "kind A with ranges of an old copy (it has none to read)";
        ++records, fromDisc += n, carried += m;
        oldAt = static_cast<uint64_t>(offset) + n;
    }
    lines.push_back("records:    " + Count(records) + ", " + Count(fromDisc) + " bytes from the disc, " + Count(carried) +
                    " bytes carried");
    lines.push_back("produces:   " + Count(fromDisc + carried) + " bytes, PAD file " + Count(bytes.size()) + " bytes");
    if (!damage.empty()) return;
    if (fromDisc != differences)
        damage = "the records take " + Count(fromDisc) + " difference bytes, the stream holds " + Count(differences);
    else if (carried != extra)
        damage = "the records carry " + Count(carried) + " extra bytes, the stream holds " + Count(extra);
    else if (fromDisc + carried != header.TargetSize)
        damage = "the records produce " + Count(fromDisc + carried) + " bytes, TargetSize says " + Count(header.TargetSize);
}

}  // namespace mendlet::pack
