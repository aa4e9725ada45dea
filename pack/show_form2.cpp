#include "pack/show_form2.h"

#include <zstd.h>

#include <memory>

#include "patchset/pad_form2.h"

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
    const uint64_t start = bodyOffset + kPadForm2Prefix;
    const uint64_t left = bytes.size() - start;
    if (sizes.Controls > left || sizes.Differences > left - sizes.Controls ||
        sizes.Extra != left - sizes.Controls - sizes.Differences) {
        damage = "its streams' sizes (" + Count(sizes.Controls) + ", " + Count(sizes.Differences) + ", " +
                 Count(sizes.Extra) + " bytes) do not add up to the " + Count(left) + " bytes after them";
        return;
    }
    const auto stream = [&](uint64_t from, uint64_t size) {
        return bytes.subspan(static_cast<size_t>(start + from), static_cast<size_t>(size));
    };
    std::string controls;
    uint64_t differences = 0, nonZero = 0, extra = 0;
    if (!Unpack(stream(0, sizes.Controls), [&](std::span<const uint8_t> p) { controls.append(p.begin(), p.end()); })) {
        damage = "its controls are no whole zstd stream";
        return;
    }
    if (!Unpack(stream(sizes.Controls, sizes.Differences), [&](std::span<const uint8_t> p) {
            differences += p.size();
            for (uint8_t b : p) nonZero += b != 0;
        })) {
        damage = "its differences are no whole zstd stream";
        return;
    }
    if (!Unpack(stream(sizes.Controls + sizes.Differences, sizes.Extra), [&](std::span<const uint8_t> p) { extra += p.size(); })) {
        damage = "its extra bytes are no whole zstd stream";
        return;
    }

    uint64_t records = 0, fromDisc = 0, carried = 0, oldAt = 0;
    size_t at = 0;
    const auto number = [&](uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && at < controls.size(); shift += 7) {
            const uint8_t b = static_cast<uint8_t>(controls[at++]);
            value |= uint64_t{b & 0x7Fu} << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    };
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
    lines.push_back("streams:    controls " + Count(sizes.Controls) + " -> " + Count(controls.size()) + " bytes, differences " +
                    Count(sizes.Differences) + " -> " + Count(differences) + " (" + Count(nonZero) + " not zero), extra " +
                    Count(sizes.Extra) + " -> " + Count(extra));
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
