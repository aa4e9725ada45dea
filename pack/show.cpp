/*
 * Loads a PAD file whole and describes it in lines of text, checking its structure on the way
 * without making the game file. After the header come three cases: a deletion, which ends there; a
 * body of the second form, handed to its own function; or a run of commands, walked one by one. A
 * file that cannot be read gives Failed and no lines, a damaged one Mismatch with the damage as
 * its last line.
 */
#include "pack/show.h"

#include <cstdio>

#include "format/game_files.h"
#include "format/pad_form2.h"
#include "format/pad_format.h"
#include "pack/show_form2.h"
#include "platform/memory_stream.h"

namespace fs = std::filesystem;

namespace mendlet::pack {

Outcome DescribePad(const fs::path& path, std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return Outcome::Failed;
    // Taken now, as bytes must not be relied on after the move below.
    const uint64_t fileSize = bytes.size();
    MemoryStream pad(std::move(bytes));
    PadHeader header;
    if (ReadPadHeaderFields(pad, header) != PadRead::Ok) {
        lines.push_back("damaged: the file ends inside its header");
        return Outcome::Mismatch;
    }
    char time[16];
    std::snprintf(time, sizeof time, "0x%08X", header.FileTime);
    lines.push_back("Kind:       " + KindText(header.Kind));
    lines.push_back("TargetSize: " + std::to_string(header.TargetSize));
    lines.push_back("Name:       " + header.TargetName() + (header.TargetName() == header.Name ? "" : " (cut at a zero byte)"));
    lines.push_back("FileTime:   " + std::string(time) + " (" + DosTimeText(header.FileTime) + ", local time)");
    lines.push_back("disc:       " + std::string(IsDiscOneName(header.TargetName()) ? "1" : "2") + ", folder \"" +
                    SubfolderPrefix(GameSubfolder(header.TargetName())) + "\"");
    if (header.Kind == kKindDelete) {
        lines.push_back("removes the game file; no commands are read");
        return Outcome::Ok;
    }
    // position is kept by hand beside the stream, so that a message can name the offset where a
    // command begins.
    uint64_t position = header.Size(), reads = 0, writes = 0, fromDisc = 0, carried = 0;
    std::string damage;
    // This looks at the byte without moving the stream, so the loop below can still read it as its
    // first command. The size test must come first, as a file may end right after its header.
    if (position < fileSize && pad.Bytes()[static_cast<size_t>(position)] == kPadForm2) {
        DescribePadForm2Body(pad, fileSize, position, header, lines, damage);
        if (damage.empty()) return Outcome::Ok;
        lines.push_back("damaged: " + damage);
        return Outcome::Mismatch;
    }
    for (;;) {
        PadCommand command;
        const PadRead r = ReadPadCommand(pad, command);
        if (r == PadRead::End) break;
        if (r == PadRead::BadCommand) {
            damage = "byte " + KindText(command.Code) + " at offset " + std::to_string(position) + " is no command";
            break;
        }
        if (r != PadRead::Ok) {
            damage = "the file ends inside the command at offset " + std::to_string(position);
            break;
        }
        if (command.Code == kPadRead) {
            ++reads, fromDisc += command.Count, position += 9;
        } else {
            // A 'W' at offset 100 with Count 20 moves position to 125. If the file has 120 bytes
            // that is past its end, and the message gets back to 100 by taking off 20 and 5. The
            // 64-bit sum keeps a large Count from wrapping to a small position.
            ++writes, carried += command.Count, position += 5 + uint64_t{command.Count};
            if (position > fileSize) {
                damage = "the file ends inside the data of the 'W' at offset " + std::to_string(position - 5 - command.Count);
                break;
            }
            pad.SeekFromStart(static_cast<int64_t>(position));
        }
    }
    // Damaged files get these totals too, including the full Count of a 'W' whose data is cut
    // short.
    lines.push_back("R commands: " + std::to_string(reads) + ", " + std::to_string(fromDisc) + " bytes from the disc");
    lines.push_back("W commands: " + std::to_string(writes) + ", " + std::to_string(carried) + " bytes carried");
    lines.push_back("produces:   " + std::to_string(fromDisc + carried) + " bytes, PAD file " +
                    std::to_string(fileSize) + " bytes");
    if (header.Kind == kKindAll && reads > 0) damage = "kind A with 'R' commands (it has no old copy to read)";
    // Compared only when no other damage was found, as a walk that broke off has incomplete
    // totals. With 4096 bytes from the disc and 100 carried, TargetSize must be 4196.
    if (damage.empty() && fromDisc + carried != header.TargetSize)
        damage = "the commands produce " + std::to_string(fromDisc + carried) + " bytes, TargetSize says " +
                 std::to_string(header.TargetSize);
    if (!damage.empty()) {
        lines.push_back("damaged: " + damage);
        return Outcome::Mismatch;
    }
    return Outcome::Ok;
}

}  // namespace mendlet::pack
