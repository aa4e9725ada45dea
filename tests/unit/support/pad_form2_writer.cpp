#include "support/pad_form2_writer.h"

#include <zstd.h>

#include <stdexcept>

#include "patchset/pad_form2.h"

namespace mendlet::test {

std::string ZstdPacked(const std::string& raw, int windowLog, bool unknownSize) {
    if (raw.empty()) return std::string();
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    if (windowLog) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    std::string out(ZSTD_compressBound(raw.size()) + 64, '\0');
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    ZSTD_inBuffer in{raw.data(), raw.size(), 0};
    size_t r = 0;
    if (unknownSize) {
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

Form2Body& Form2Body::Number(uint64_t value) {
    AppendVarint(controls, value);
    return *this;
}

Form2Body& Form2Body::Record(uint64_t diffCount, int64_t seek, uint64_t extraCount) {
    return Number(diffCount).Number(ZigZag(seek)).Number(extraCount);
}

std::string Form2Body::Bytes() const {
    return Bytes(ZstdPacked(controls), ZstdPacked(differences), ZstdPacked(extra));
}

std::string Form2Body::Bytes(const std::string& packedControls, const std::string& packedDifferences,
                             const std::string& packedExtra) {
    std::string out;
    AppendPadForm2Prefix(out, PadForm2Sizes{packedControls.size(), packedDifferences.size(), packedExtra.size()});
    return out + packedControls + packedDifferences + packedExtra;
}

}  // namespace mendlet::test
