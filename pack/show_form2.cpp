/*
 * Reads the second form's body in passes and turns what it finds into lines of text and at most
 * one description of damage. The stream sizes come first, then each stream is unpacked whole to
 * learn its length, then the pairs of zeros and runs are summed, then the records. The totals are
 * last held against one another and against the header's TargetSize. Each pass opens its streams
 * afresh, so none depends on where an earlier one stopped.
 */
#include "pack/show_form2.h"

#include <zstd.h>

#include <memory>
#include <vector>

#include "format/pad_form2.h"
#include "format/pad_form2_reader.h"

namespace mendlet::pack {
namespace {

constexpr uint32_t kPackedBuffer = 128u << 10;

// One stream of the body, read through the engine's own reader with a context of its own.
class OpenStream {
public:
    OpenStream(FileStream& pad, const PadForm2Layout& layout, PadForm2Stream which)
        : context_(ZSTD_createDCtx(), ZSTD_freeDCtx),
          buffer_(kPackedBuffer),
          stream_(pad, layout.Start[which], layout.Sizes.Packed[which], context_.get(), buffer_.data(), kPackedBuffer) {}

    PackedStream& operator*() { return stream_; }

private:
    // The stream is handed raw pointers to the context and the buffer, so both are declared before
    // it: members are built in this order and destroyed in reverse.
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context_;
    std::vector<uint8_t> buffer_;
    PackedStream stream_;
};

// How many bytes the stream unpacks to; false when it is no whole zstd stream.
bool UnpackedSize(FileStream& pad, const PadForm2Layout& layout, PadForm2Stream which, uint64_t& size) {
    OpenStream stream(pad, layout, which);
    if (!(*stream).Usable()) return false;
    // Unpacked bytes are only counted: each round overwrites this 1 MiB piece, so the piece need
    // not grow with the stream.
    std::vector<uint8_t> piece(1u << 20);
    size = 0;
    for (;;) {
        uint32_t got = 0;
        if (!(*stream).Fill(piece.data(), static_cast<uint32_t>(piece.size()), got)) return false;
        // A successful Fill that brings nothing marks the end of the stream.
        if (got == 0) return true;
        size += got;
    }
}

std::string Count(uint64_t n) { return std::to_string(n); }

}  // namespace

// damage is never cleared here, so it must come in empty; otherwise the comparisons further down
// are skipped.
void DescribePadForm2Body(FileStream& pad, uint64_t fileSize, uint64_t bodyOffset, const PadHeader& header,
                          std::vector<std::string>& lines, std::string& damage) {
    lines.push_back("form:       2 (differences and new bytes, packed with zstd)");
    PadForm2Layout layout;
    const PadForm2LayoutRead read = ReadPadForm2Layout(pad, bodyOffset, layout);
    if (read == PadForm2LayoutRead::Short) {
        damage = "the file ends inside the sizes of its streams";
        return;
    }
    // A mismatch passes this test because its sizes were read and can be named below.
    if (read != PadForm2LayoutRead::Ok && read != PadForm2LayoutRead::Mismatch) {
        damage = "its body cannot be read";
        return;
    }
    std::string listed;
    for (uint32_t i = 0; i < kPadForm2Streams; ++i) listed += (i ? ", " : "") + Count(layout.Sizes.Packed[i]);
    if (read == PadForm2LayoutRead::Mismatch) {
        damage = "its streams' sizes (" + listed + " bytes) do not add up to the " +
                 Count(fileSize - bodyOffset - kPadForm2Prefix) + " bytes after them";
        return;
    }
    // The loop below casts its index to PadForm2Stream, so the names must stand in that enum's
    // order.
    static const char* const kNames[kPadForm2Streams] = {"controls", "zeros", "runs", "bytes", "extra bytes"};
    uint64_t unpacked[kPadForm2Streams] = {};
    for (uint32_t i = 0; i < kPadForm2Streams; ++i) {
        if (!UnpackedSize(pad, layout, static_cast<PadForm2Stream>(i), unpacked[i])) {
            damage = std::string("its ") + kNames[i] + " are no whole zstd stream";
            return;
        }
    }
    const uint64_t nonZero = unpacked[kForm2Bytes], extra = unpacked[kForm2Extra];

    // The difference bytes: every stretch kept and every run, pair by pair.
    uint64_t differences = 0, inRuns = 0, pairs = 0;
    {
        OpenStream zeros(pad, layout, kForm2Zeros), runs(pad, layout, kForm2Runs);
        DifferencePairs reader(*zeros, *runs);
        for (;;) {
            uint64_t kept = 0, run = 0;
            const Form2Read r = reader.Next(kept, run);
            if (r == Form2Read::End) break;
            // pairs counts whole pairs only: after three good ones this says pair 3, while a
            // damaged fourth is named as pairs + 1.
            if (r == Form2Read::Cut) {
                damage = "its zeros and runs end apart, after pair " + Count(pairs);
                break;
            }
            if (r != Form2Read::Ok) {
                damage = "pair " + Count(pairs + 1) + " of its differences is damaged: " + reader.Broken();
                break;
            }
            // A pair with kept 100 and run 3 adds 103 to differences and 3 to inRuns.
            ++pairs, differences += kept + run, inRuns += run;
        }
    }
    // A walk that broke off leaves partial sums, so they are compared only when nothing was found
    // before.
    if (damage.empty() && inRuns != nonZero)
        damage = "its runs name " + Count(inRuns) + " bytes, the stream holds " + Count(nonZero);
    lines.push_back("streams:    packed " + listed + " bytes; " + Count(differences) + " difference bytes, " +
                    Count(nonZero) + " not in runs of zeros; " + Count(extra) + " extra bytes");

    uint64_t records = 0, fromDisc = 0, carried = 0;
    {
        OpenStream controls(pad, layout, kForm2Controls);
        PadForm2Records reader(*controls);
        // Kept apart from damage so that an earlier finding is not replaced, while the records are
        // still counted for the lines below.
        std::string found;
        for (;;) {
            PadForm2Record record;
            const Form2Read r = reader.Next(record);
            if (r == Form2Read::End) break;
            if (r == Form2Read::Cut) {
                found = "its controls end inside record " + Count(records + 1);
                break;
            }
            if (r != Form2Read::Ok) {
                found = "record " + Count(records + 1) + " is damaged: " + reader.Broken();
                break;
            }
            if (record.DiffCount > 0 && header.Kind == kKindAll && found.empty())
                found = "kind A with ranges of an old copy (it has none to read)";
            ++records, fromDisc += record.DiffCount, carried += record.ExtraCount;
        }
        if (damage.empty()) damage = found;
    }
    lines.push_back("records:    " + Count(records) + ", " + Count(fromDisc) + " bytes from the disc, " + Count(carried) +
                    " bytes carried");
    lines.push_back("produces:   " + Count(fromDisc + carried) + " bytes, PAD file " + Count(fileSize) + " bytes");
    if (!damage.empty()) return;
    // Records of (100, 5) and (20, 0) need 120 difference bytes and 5 extra bytes, and TargetSize
    // must be 125.
    if (fromDisc != differences)
        damage = "the records take " + Count(fromDisc) + " difference bytes, the stream holds " + Count(differences);
    else if (carried != extra)
        damage = "the records carry " + Count(carried) + " extra bytes, the stream holds " + Count(extra);
    else if (fromDisc + carried != header.TargetSize)
        damage = "the records produce " + Count(fromDisc + carried) + " bytes, TargetSize says " + Count(header.TargetSize);
}

}  // namespace mendlet::pack
