/*
 * Packs control numbers, difference bytes and extra bytes as the five zstd streams of a
 * second-form body and puts a prefix with their packed sizes in front. The member Bytes() packs
 * the struct's own fields and hands them to the static Bytes, which a test can also call with
 * streams of its own making. Number and Record only append to controls, so a test can stop in the
 * middle of a record.
 */
#include "support/pad_form2_writer.h"

#include <zstd.h>

#include <stdexcept>

#include "format/pad_form2.h"

namespace mendlet::test {

std::string ZstdPacked(const std::string& raw, int windowLog, bool unknownSize) {
    // Empty input gives a stream of size 0, not a zstd frame that holds nothing.
    if (raw.empty()) return std::string();
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    if (windowLog) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    // Sized for the worst case up front, because the loops below never hand zstd a fresh buffer;
    // the resize at the end cuts it to what was written.
    std::string out(ZSTD_compressBound(raw.size()) + 64, '\0');
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    ZSTD_inBuffer in{raw.data(), raw.size(), 0};
    size_t r = 0;
    if (unknownSize) {
        // zstd notes the content size in the frame when its first call is already ZSTD_e_end.
        // Feeding the data with ZSTD_e_continue and ending on an empty input keeps it out.
        r = ZSTD_compressStream2(context, &o, &in, ZSTD_e_continue);
        ZSTD_inBuffer none{nullptr, 0, 0};
        while (!ZSTD_isError(r) && (r = ZSTD_compressStream2(context, &o, &none, ZSTD_e_end)) > 0 && !ZSTD_isError(r)) {}
    } else {
        while ((r = ZSTD_compressStream2(context, &o, &in, ZSTD_e_end)) > 0 && !ZSTD_isError(r)) {}
    }
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(r)) throw std::runtime_error(ZSTD_getErrorName(r));
    out.resize(o.pos);
    return out;
}

void SplitDifferences(const std::string& differences, std::string& zeros, std::string& runs, std::string& bytes) {
    DifferenceStreams streams;
    for (char d : differences) {
        if (d == '\0') streams.Keep();
        else streams.Add(static_cast<uint8_t>(d));
    }
    streams.Finish();
    zeros += streams.zeros;
    runs += streams.runs;
    bytes += streams.bytes;
}

Form2Body& Form2Body::Number(uint64_t value) {
    AppendVarint(controls, value);
    return *this;
}

Form2Body& Form2Body::Record(uint64_t diffCount, int64_t seek, uint64_t extraCount) {
    // Number takes unsigned values, so ZigZag folds the sign into the lowest bit: a seek of -1 is
    // stored as 1, and 1 as 2.
    return Number(diffCount).Number(ZigZag(seek)).Number(extraCount);
}

std::vector<std::string> Form2Body::PackedDifferences(const std::string& differences) {
    std::string zeros, runs, bytes;
    SplitDifferences(differences, zeros, runs, bytes);
    return {ZstdPacked(zeros), ZstdPacked(runs), ZstdPacked(bytes)};
}

std::string Form2Body::Bytes() const {
    const std::vector<std::string> d = PackedDifferences(differences);
    return Bytes({ZstdPacked(controls), d[0], d[1], d[2], ZstdPacked(extra)});
}

std::string Form2Body::Bytes(const std::vector<std::string>& packed) {
    PadForm2Sizes sizes;
    std::string streams;
    // Streams past kPadForm2Streams are dropped; with fewer, the remaining sizes stay as
    // PadForm2Sizes starts them.
    for (size_t i = 0; i < packed.size() && i < kPadForm2Streams; ++i) {
        sizes.Packed[i] = packed[i].size();
        streams += packed[i];
    }
    std::string out;
    AppendPadForm2Prefix(out, sizes);
    return out + streams;
}

}  // namespace mendlet::test
