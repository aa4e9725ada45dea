// Writes the seed inputs of every fuzz target into <folder>/<target>/: the PAD files given on
// the command line (the tests' own fixtures) and a few well-formed inputs made here.
//
//   fuzz_seeds <folder> [file.pad ...]

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sodium.h>

#include <cstring>

#include "format/hash_list.h"
#include "format/pad_form2.h"
#include "format/signature.h"
#include "fuzz_keys.h"
#include "pad_model.h"
#include "platform/dos_time.h"
#include "support/pad_writer.h"

namespace fs = std::filesystem;
using mendlet::test::PadWriter;

namespace {

// Its length goes into the inputs as a single byte, so it may not exceed 255. Offsets in the seeds
// count from its start: Read(10, 4) takes "ABCD", and made_patch as a whole gives
// "ABCD-new-012Jxyz", the 16 bytes its header announces.
const std::string kSource = "0123456789ABCDEFGHIJ";  // the old copy in the patcher's world
// DOS times count in steps of two seconds, so an even second is kept exactly.
const uint32_t kStamp = mendlet::DosDateTime(2003, 5, 17, 14, 30, 10);

// Binary mode matters: on Windows a text stream would turn each LF into CR LF and spoil both the
// PAD bytes and the LF-only list.
void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Manifest(const std::string& from, const std::string& language, const std::string& to) {
    return "[update]\r\n" + from + "\r\n\r\n\r\n" + language + "\r\n\r\n\r\n" + to + "\r\n";
}

// The preparing flow's input: manifest, record values, PAD files.
std::string Preparing(const std::string& manifest, const std::string& record, const std::vector<std::string>& pads) {
    // Marks stand only between parts, so two PAD files give three marks, and an input without PAD
    // files ends with the record.
    std::string input = manifest + mendlet::fuzz::kPartMark + record;
    for (const auto& pad : pads) input += mendlet::fuzz::kPartMark + pad;
    return input;
}

std::string Base64(const uint8_t* bytes, size_t size) {
    // The macro's length includes the terminating zero, which the resize below removes: 74 bytes
    // need a buffer of 101 and give 100 characters.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// minisign's legacy form ("Ed"): the message itself signed rather than its hash.
std::string LegacySignature(const std::string& message, const mendlet::SecretKey& key, const std::string& comment) {
    // Layout: 2 bytes of algorithm, 8 of key id, 64 of Ed25519 signature, 74 in all. The offsets 2
    // and 10 below follow from it.
    uint8_t signature[74] = {'E', 'd'};
    std::memcpy(signature + 2, key.Id.data(), key.Id.size());
    crypto_sign_detached(signature + 10, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         key.Key.data());
    // The second signature covers the 64 raw bytes of the first, without algorithm and key id,
    // followed by the trusted comment. This ties the comment to that signature, so changing either
    // breaks it.
    std::string signedComment(reinterpret_cast<const char*>(signature + 10), 64);
    signedComment += comment;
    uint8_t global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signedComment.data()),
                         signedComment.size(), key.Key.data());
    return "untrusted comment: legacy\n" + Base64(signature, sizeof signature) + "\ntrusted comment: " + comment + "\n" +
           Base64(global, sizeof global) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder> [file.pad ...]\n");
        return 2;
    }
    const fs::path out = argv[1];
    // Files from the command line come first, then the made ones. The order matters further down,
    // where the first entry is used again.
    std::vector<std::pair<std::string, std::string>> pads;  // name, bytes
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        pads.emplace_back(fs::path(argv[i]).stem().string(),
                          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    // Well-formed, over the 20-byte old copy.
    pads.emplace_back("made_patch", PadWriter().Header('P', 16, "tamsel.exe", kStamp)
                                        .Read(10, 4).Write("-new-").Read(0, 3).Write("").Read(19, 1).Read(5, 0)
                                        .Write("xyz").bytes());
    // Kind "A" builds the file from carried bytes alone; the header's 8 is the 5 of "brand" plus
    // the 3 of "new".
    pads.emplace_back("made_all", PadWriter().Header('A', 8, "tamsel.exe", kStamp).Write("brand").Write("new").bytes());
    pads.emplace_back("made_empty", PadWriter().Header('P', 0, "tamsel.exe", kStamp).bytes());
    pads.emplace_back("made_delete", PadWriter().Header('D', 0, "tamsel.exe", kStamp).bytes());
    // Reads the whole old copy three times, so the result (60 bytes) is larger than its source and
    // each later read has to go back to the start.
    pads.emplace_back("made_repeats", PadWriter().Header('P', 60, "tamsel.exe", kStamp)
                                          .Read(0, 20).Read(0, 20).Read(0, 20).bytes());
    // A single write of more than 255 bytes, a length that does not fit in one byte.
    pads.emplace_back("made_long_write",
                      PadWriter().Header('A', 300, "tamsel.exe", kStamp).Write(std::string(300, 'x')).bytes());

    // The same PAD bytes serve three targets. Two take them as they are; pad_apply expects the old
    // copy in front, as a length byte (20) and its bytes.
    for (const auto& [name, bytes] : pads) {
        Put(out / "pad_reader" / (name + ".pad"), bytes);
        Put(out / "patcher" / (name + ".pad"), bytes);
        Put(out / "pad_apply" / (name + ".in"), std::string(1, static_cast<char>(kSource.size())) + kSource + bytes);
    }

    // The second form's unpacked streams over the same old copy: flags, TargetSize, then
    // controls, differences and extra bytes.
    auto records = [](std::initializer_list<int64_t> numbers) {
        std::string controls;
        for (size_t i = 0; i < numbers.size(); ++i) {
            const int64_t n = numbers.begin()[i];
            // Numbers come in threes: bytes to read from the old copy, the seek before that read,
            // bytes to take from the extra stream. Only the seek can be negative, so it alone is
            // zigzag-coded: 10 becomes 20 and -14 becomes 27.
            mendlet::AppendVarint(controls, i % 3 == 1 ? mendlet::ZigZag(n) : static_cast<uint64_t>(n));
        }
        return controls;
    };
    auto form2 = [](uint8_t flags, uint16_t targetSize, const std::string& controls, const std::string& differences,
                    const std::string& extra) {
        // Both marks are written even around empty streams, because the target refuses an input
        // that does not split into exactly three parts.
        const char* mark = mendlet::fuzz::kPartMark;
        return std::string(1, static_cast<char>(kSource.size())) + kSource + static_cast<char>(flags) +
               static_cast<char>(targetSize & 0xFF) + static_cast<char>(targetSize >> 8) + controls + mark + differences +
               mark + extra;
    };
    // The first seed reads 4 bytes at 10, "ABCD", which the difference 1 turns into "ACCD", then
    // takes "-new-". The position is now 14, so the seek of -14 leads back to 0, where "012"
    // becomes "011": '2' plus 0xFF wraps to '1'. With "xyz!" that makes 16 bytes. The differences
    // need their explicit length of 7, as they start with a zero byte. In "repeats" each seek of
    // -20 undoes the read before it.
    const std::pair<const char*, std::string> form2Seeds[] = {
        {"patch", form2(0, 16, records({4, 10, 5, 3, -14, 4}), std::string("\0\1\0\0\0\0\xFF", 7), "-new-xyz!")},
        {"all", form2(1, 8, records({0, 0, 8}), "", "brandnew")},
        {"empty", form2(0, 0, "", "", "")},
        {"repeats", form2(0, 60, records({20, 0, 0, 20, -20, 0, 20, -20, 0}), std::string(60, '\0'), "")},
    };
    for (const auto& [name, input] : form2Seeds) Put(out / "pad_form2_apply" / (std::string(name) + ".in"), input);

    // The preparing flow's world: a base installation, disc 1 in E:.
    const std::string base = "C:\\Games\\TQ\\\n\n\n";
    // The size in the header must equal what the commands produce: 4 bytes read plus the 8 of "
    // one new" make 12.
    const std::string a = PadWriter().Header('P', 12, "tq00.mrf", kStamp).Read(4, 4).Write(" one new");
    const std::string b = PadWriter().Header('A', 7, "tq22.mrf", kStamp).Write("two new");
    const std::string d = PadWriter().Header('D', 0, "readme.txt", kStamp);
    // The first PAD file from the command line, or made_patch when none was given.
    const std::string exe = pads.front().second;
    // The record's values are separated by line feeds. In base three empty ones follow the folder,
    // so appending "\n5" in "little_space" adds a fifth value rather than filling an empty one.
    const std::pair<const char*, std::string> flows[] = {
        {"first", Preparing(Manifest("FIRST", "English", "1.02"), base, {a, b})},
        {"first_all_kinds", Preparing(Manifest("FIRST", "English", "1.02"), base, {a, b, d, exe})},
        {"next", Preparing(Manifest("1.1", "English", "1.2"), "C:\\Games\\TQ\nEnglish\n1.0\n1.1", {a})},
        {"base_101", Preparing(Manifest("ALL", "", "1.1"), "C:\\Games\\TQ\nGerman\n1.01\n", {a, b})},
        {"optional", Preparing(Manifest("OPT", "English", "1.5b"), "C:\\Games\\TQ\nEnglish\n1.0\nopt", {b})},
        {"little_space", Preparing(Manifest("FIRST", "English", "1.02"), base + "\n5", {a, b})},
        {"no_pads", Preparing(Manifest("FIRST", "English", "1.02"), base, {})},
    };
    for (const auto& [name, input] : flows) Put(out / "preparing" / (std::string(name) + ".in"), input);

    // The matcher's round trips: n, 16 n bytes of old, then new.
    const std::string old32 = "The quick brown fox jumps over the lazy dog, twice!";
    const std::pair<const char*, std::string> trips[] = {
        {"edited", std::string(1, '\3') + old32.substr(0, 48) + "The quick red fox jumps over the lazy dog, twice"},
        {"moved", std::string(1, '\2') + old32.substr(0, 32) + old32.substr(16, 16) + "??" + old32.substr(0, 16)},
        {"no_old", std::string(1, '\0') + "all of it is new"},
        {"no_new", std::string(1, '\1') + old32.substr(0, 16)},
        {"repeats", std::string(1, '\1') + std::string(16, 'a') + std::string(200, 'a') + "b"},
    };
    for (const auto& [name, input] : trips) Put(out / "matcher" / (std::string(name) + ".in"), input);

    // A hash list of each version, and the LF-only form.
    const std::string h = std::string(32, 'a') + std::string(32, '7');
    mendlet::HashList list;
    list.FromVersion = "FIRST", list.UpdateLanguage = "English", list.ToVersion = "1.02";
    list.Controls = {{"data.bin", 0, h}, {"data\\Update.txt", 0, h}};
    // One entry of each kind. The deleting one has size and time 0, and its names contain a space.
    list.Pads = {{"data\\CD_1.0\\tamsel.pad", 0, h, 'P', 16, kStamp, "tamsel.exe"},
                 {"data\\CD_1.0\\tq70.pad", 0, h, 'A', 8, kStamp, "tq70.mrf"},
                 {"data\\CD_1.01\\read me.pad", 0, h, 'D', 0, 0, "read me.txt"}};
    // The sizes agree with the PAD entries above: 16 and 8 bytes produced, and nothing for the
    // deletion. Only the patch has an old copy, of 20 bytes like kSource.
    list.Produced = {{"data\\CD_1.0\\tamsel.pad", 16, h}, {"data\\CD_1.0\\tq70.pad", 8, h}};
    list.Sources = {{"data\\CD_1.0\\tamsel.pad", 20, h}};
    list.Sources[0].WholeHash = h;
    const std::string v4 = mendlet::FormatHashList(list);
    std::string lf;
    for (char c : v4)
        if (c != '\r') lf += c;
    // Only the version number is lowered. Fields that the earlier versions lack stay filled, so
    // what gets left out depends on FormatHashList alone. The text of version 3 has to be made
    // before the number drops to 2.
    mendlet::HashList old = list;
    old.Version = mendlet::kBindingHashListVersion;
    const std::string v3 = mendlet::FormatHashList(old);
    old.Version = 2;
    const std::pair<const char*, std::string> lists[] = {
        {"v4", v4}, {"v4_lf", lf}, {"v3", v3}, {"v2", mendlet::FormatHashList(old)}};
    for (const auto& [name, text] : lists) Put(out / "hash_list" / (std::string(name) + ".txt"), text);

    // Keys, and signatures over the list: by the fixed key in both forms, and by a key of another id.
    const mendlet::SecretKey key = mendlet::fuzz::FixedKey(1);
    mendlet::SecretKey stranger = mendlet::fuzz::FixedKey(2);
    // FixedKey gives every key the same id, so another seed alone would change only the key pair.
    // Flipping the lowest bit turns "fuzz-key" into "guzz-key".
    stranger.Id[0] ^= 1;
    const std::string mark = mendlet::fuzz::kPartMark;
    // Key texts stand alone; the signed inputs are the message, the mark, then the signature.
    // "signed_empty" therefore starts with the mark.
    const std::pair<const char*, std::string> signatures[] = {
        {"public_file", mendlet::PublicKeyFile(mendlet::PublicOf(key))},
        {"public_line", mendlet::PublicKeyLine(mendlet::PublicOf(key))},
        {"secret_file", mendlet::SecretKeyFile(key)},
        {"signed", v3 + mark + mendlet::SignMessage(v3, key, "hashes.txt of medium")},
        {"signed_legacy", v3 + mark + LegacySignature(v3, key, "hashes.txt of medium")},
        {"signed_empty", mark + mendlet::SignMessage("", key, "")},
        {"other_id", v3 + mark + mendlet::SignMessage(v3, stranger, "hashes.txt of medium")},
        // Found by the fuzzer: an empty base64 line, decoded into an empty buffer.
        {"empty_base64", "\n" + mark + "untrusted comment: x\n\ntrusted comment: \n\n"},
    };
    for (const auto& [name, input] : signatures) Put(out / "signature" / (std::string(name) + ".in"), input);
    return 0;
}
