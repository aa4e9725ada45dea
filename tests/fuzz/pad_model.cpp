/*
 * Decodes a PAD file into a header and a list of commands, then replays that list against an old
 * copy held in memory to tell the bytes and the outcome to expect. ParsePad records how far the
 * file could be read, and ApplyModel lets a fault in an earlier command win over the way the file
 * ended. ApplyModel needs the same buffer that ParsePad read, since a 'W' holds only a position in
 * it.
 */
#include "pad_model.h"

#include <cstring>

namespace mendlet::fuzz {
namespace {

uint32_t LittleEndian(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

ModelPad ParsePad(const uint8_t* data, size_t size) {
    ModelPad pad;
    // Kind, four size bytes and the name's length make six, so data[5] may be read only from here
    // on.
    if (size < 6) return pad;
    const size_t nameLength = data[5];
    // A ten-byte name needs 20 bytes: six before it and four after it for the time.
    if (size < 10 + nameLength) return pad;
    pad.headerWhole = true;
    pad.kind = data[0];
    pad.targetSize = LittleEndian(data + 1);
    pad.name.assign(reinterpret_cast<const char*>(data + 6), nameLength);
    pad.fileTime = LittleEndian(data + 6 + nameLength);

    size_t at = 10 + nameLength;
    // Only as the body's first byte does "Z" open the second form; anywhere later it is a bad command.
    pad.secondForm = at < size && data[at] == 'Z';
    while (at < size) {
        ModelCommand c;
        c.code = data[at];
        if (c.code == 'R') {
            if (size - at < 9) return pad.end = ModelEnd::CutInNumbers, pad;
            c.offset = LittleEndian(data + at + 1);
            c.count = LittleEndian(data + at + 5);
            at += 9;
        } else if (c.code == 'W') {
            if (size - at < 5) return pad.end = ModelEnd::CutInNumbers, pad;
            c.count = LittleEndian(data + at + 1);
            c.dataAt = at + 5;
            pad.commands.push_back(c);
            // Subtracting cannot wrap, as five bytes were found above. The command is already
            // listed, so ApplyModel still weighs its count against targetSize.
            if (size - c.dataAt < c.count) return pad.end = ModelEnd::CutInData, pad;
            at = c.dataAt + c.count;
            continue;
        } else {
            pad.badByte = c.code;
            return pad.end = ModelEnd::BadCommand, pad;
        }
        pad.commands.push_back(c);
    }
    pad.end = ModelEnd::End;
    return pad;
}

ModelResult ApplyModel(const ModelPad& pad, const uint8_t* data, const Bytes* source) {
    ModelResult r;
    if (!pad.headerWhole) return r;
    for (const ModelCommand& c : pad.commands) {
        // Commands are carried out one by one as read: the first fault met decides.
        if (uint64_t{r.produced.size()} + c.count > pad.targetSize) return r.outcome = ModelOutcome::PadDamaged, r;
        if (c.code == 'R') {
            if (!source) return r.outcome = ModelOutcome::PadDamaged, r;
            // An empty 'R' passes whatever its offset, but without a source it was already
            // refused.
            if (c.count == 0) continue;
            if (uint64_t{c.offset} + c.count > source->size()) return r.outcome = ModelOutcome::SourceShort, r;
            r.produced.insert(r.produced.end(), source->begin() + c.offset, source->begin() + c.offset + c.count);
        } else {
            if (&c == &pad.commands.back() && pad.end == ModelEnd::CutInData)
                return r.outcome = ModelOutcome::PadDamaged, r;
            r.produced.insert(r.produced.end(), data + c.dataAt, data + c.dataAt + c.count);
        }
    }
    switch (pad.end) {
        case ModelEnd::End:
            // The loop refused anything longer, so only a result short of targetSize fails here.
            r.outcome = r.produced.size() == pad.targetSize ? ModelOutcome::Done : ModelOutcome::PadDamaged;
            break;
        case ModelEnd::BadCommand: r.outcome = ModelOutcome::BadCommand; break;
        case ModelEnd::CutInNumbers:
        case ModelEnd::CutInData: r.outcome = ModelOutcome::PadDamaged; break;
    }
    if (r.outcome != ModelOutcome::Done) r.produced.clear();
    return r;
}

std::vector<std::string> SplitParts(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t markLength = std::strlen(kPartMark);
    std::vector<std::string> parts;
    size_t from = 0;
    // "a@@@@b" gives two parts; an input with no mark, even an empty one, gives one.
    for (size_t at; (at = all.find(kPartMark, from)) != std::string::npos; from = at + markLength)
        parts.push_back(all.substr(from, at - from));
    parts.push_back(all.substr(from));
    return parts;
}

}  // namespace mendlet::fuzz
