#pragma once
// A second reading of the PAD format, written apart from the reader and the engine so that the
// fuzz targets can tell what they must do with any file: every field read whole, nothing
// produced past TargetSize, exactly TargetSize bytes in the end, "R" only within the source.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mendlet::fuzz {

using Bytes = std::vector<uint8_t>;

struct ModelCommand {
    uint8_t code = 0;         // 'R' or 'W'
    uint32_t offset = 0;      // 'R'
    uint32_t count = 0;
    size_t dataAt = 0;        // 'W': where its data starts in the file
};

enum class ModelEnd {
    End,            // the file ended where a command byte belongs
    BadCommand,     // another byte stood there
    CutInNumbers,   // the file ended inside a command's numbers (that command is not listed)
    CutInData,      // the file ended inside the data of the last listed command, a 'W'
};

struct ModelPad {
    bool headerWhole = false;
    uint8_t kind = 0;
    uint32_t targetSize = 0;
    std::string name;  // all NameLength bytes
    uint32_t fileTime = 0;
    std::vector<ModelCommand> commands;
    ModelEnd end = ModelEnd::End;
    uint8_t badByte = 0;  // BadCommand only
    bool secondForm = false;  // the body opens with the second form's byte: not a first-form body
};

ModelPad ParsePad(const uint8_t* data, size_t size);

// What applying the file must come to, in the engine's terms.
enum class ModelOutcome { Done, BadCommand, PadDamaged, SourceShort };

struct ModelResult {
    ModelOutcome outcome = ModelOutcome::PadDamaged;
    Bytes produced;  // the whole new file when Done
};

// Kinds A and P: source is the old copy for P, null for A (an 'R' then damages the file).
ModelResult ApplyModel(const ModelPad& pad, const uint8_t* data, const Bytes* source);

// Input split for targets that take several files: parts separated by kPartMark.
inline constexpr char kPartMark[] = "@@@@";
std::vector<std::string> SplitParts(const uint8_t* data, size_t size);

}  // namespace mendlet::fuzz
