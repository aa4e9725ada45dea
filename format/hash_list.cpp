#include "format/hash_list.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "format/game_files.h"
#include "platform/exact_read.h"

namespace mendlet {
namespace {

static_assert(sizeof(crypto_generichash_state) <= 384, "Blake2b's state buffer is too small");

std::string Hex(const unsigned char* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

bool IsHash(const std::string& text) {
    if (text.size() != 2 * kHashBytes) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool ParseSize(const std::string& text, uint64_t& size) {
    if (text.empty() || text.size() > 20 || text[0] == '+' || text[0] == '-') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size();
}

// The next field up to a blank; the rest of the line stays in line.
std::string TakeField(std::string& line) {
    const size_t blank = line.find(' ');
    std::string field = line.substr(0, blank);
    line = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    return field;
}

void SizeBytes(uint64_t size, unsigned char (&bytes)[8]) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(size >> (8 * i));
}


bool ParseU32(const std::string& text, uint32_t& value) {
    uint64_t wide = 0;
    if (!ParseSize(text, wide) || wide > UINT32_MAX) return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

// The value of a header line "<tag> <value>"; false when the line is another.
bool HeaderField(const std::string& line, const std::string& tag, std::string& value) {
    if (line.compare(0, tag.size() + 1, tag + " ") != 0) return false;
    value = line.substr(tag.size() + 1);
    return true;
}

std::string FirstLine(uint32_t version) { return "mendlet-hashes " + std::to_string(version); }

// The rest of a version 3 "pad" line: kind, target size, time, then "<PAD path>|<target>".
bool ParsePadBinding(std::string& line, HashEntry& entry) {
    const std::string kind = TakeField(line);
    if (kind.size() != 1 || (kind[0] != 'A' && kind[0] != 'P' && kind[0] != 'D')) return false;
    entry.Kind = static_cast<uint8_t>(kind[0]);
    if (!ParseU32(TakeField(line), entry.TargetSize) || !ParseU32(TakeField(line), entry.FileTime)) return false;
    const size_t bar = line.rfind('|');
    if (bar == std::string::npos) return false;
    entry.TargetName = line.substr(bar + 1);
    line.resize(bar);
    return !entry.TargetName.empty();
}

}  // namespace

HashIndex::HashIndex(const std::vector<HashEntry>& entries) {
    byPath_.reserve(entries.size());
    for (const HashEntry& entry : entries) unique_ = byPath_.emplace(LowerName(entry.Path), &entry).second && unique_;
}

const HashEntry* HashIndex::Find(const std::string& path) const {
    const auto found = byPath_.find(LowerName(path));
    return found == byPath_.end() ? nullptr : found->second;
}

std::string FormatHashList(const HashList& list) {
    const bool v2 = list.Version < kBindingHashListVersion;
    const bool whole = list.Version >= kWholeSourcesHashListVersion;
    std::string text = FirstLine(list.Version) + "\r\n";
    if (!v2) {
        text += "from " + list.FromVersion + "\r\nlanguage " + list.UpdateLanguage + "\r\nto " + list.ToVersion + "\r\n";
        for (const HashEntry& e : list.Controls) text += "file " + e.Hash + " " + e.Path + "\r\n";
    }
    for (const HashEntry& e : list.Pads) {
        if (v2) {
            text += "pad " + e.Hash + " " + e.Path + "\r\n";
            continue;
        }
        text += "pad " + e.Hash + " " + static_cast<char>(e.Kind) + " " + std::to_string(e.TargetSize) + " " +
                std::to_string(e.FileTime) + " " + e.Path + "|" + e.TargetName + "\r\n";
    }
    for (const HashEntry& e : list.Produced)
        text += "new " + std::to_string(e.Size) + " " + e.Hash + " " + e.Path + "\r\n";
    for (const HashEntry& e : list.Sources)
        text += "old " + std::to_string(e.Size) + " " + e.Hash + " " + (whole ? e.WholeHash + " " : "") + e.Path + "\r\n";
    if (v2) return text;
    for (const HashEntry& e : list.Game) text += "game " + std::to_string(e.Size) + " " + e.Hash + " " + e.Path + "\r\n";
    for (const HashEntry& e : list.Same) text += "same " + e.Base + " " + e.Path + "\r\n";
    return text;
}

bool ParseHashList(const std::string& text, HashList& list) {
    list = HashList{};
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        start = end + 1;
    }
    if (lines.empty()) return false;
    list.Version = 0;
    for (const uint32_t version : {2u, kBindingHashListVersion, kHashListVersion})
        if (lines[0] == FirstLine(version)) list.Version = version;
    if (list.Version == 0) return false;
    const bool bound = list.Version >= kBindingHashListVersion;
    size_t next = 1;
    if (bound) {
        if (lines.size() < 4 || !HeaderField(lines[1], "from", list.FromVersion) ||
            !HeaderField(lines[2], "language", list.UpdateLanguage) || !HeaderField(lines[3], "to", list.ToVersion))
            return false;
        next = 4;
    }
    // Each kind's paths seen so far, lower-cased: a path twice in one kind is refused.
    std::unordered_set<std::string> seen[6];
    for (; next < lines.size(); ++next) {
        std::string line = std::move(lines[next]);
        if (line.empty()) continue;
        const std::string tag = TakeField(line);
        HashEntry entry;
        std::vector<HashEntry>* into = nullptr;
        int kind = 0;
        if (tag == "pad") {
            into = &list.Pads;
            entry.Hash = TakeField(line);
            if (bound && !ParsePadBinding(line, entry)) return false;
        } else if (tag == "file" && bound) {
            into = &list.Controls;
            kind = 1;
            entry.Hash = TakeField(line);
        } else if (tag == "new" || tag == "old") {
            into = tag == "new" ? &list.Produced : &list.Sources;
            kind = tag == "new" ? 2 : 3;
            if (!ParseSize(TakeField(line), entry.Size)) return false;
            entry.Hash = TakeField(line);
            if (kind == 3 && list.Version >= kWholeSourcesHashListVersion) {
                entry.WholeHash = TakeField(line);
                if (!IsHash(entry.WholeHash)) return false;
            }
        } else if (tag == "game" && bound) {
            into = &list.Game;
            kind = 4;
            if (!ParseSize(TakeField(line), entry.Size)) return false;
            entry.Hash = TakeField(line);
        } else if (tag == "same" && bound) {
            entry.Base = TakeField(line);
            if (entry.Base.empty() || !IsSafeTargetName(line) || !seen[5].insert(entry.Base + "|" + LowerName(line)).second)
                return false;
            entry.Path = line;
            list.Same.push_back(std::move(entry));
            continue;
        } else {
            return false;
        }
        entry.Path = line;
        if (!IsHash(entry.Hash) || entry.Path.empty() || !seen[kind].insert(LowerName(entry.Path)).second) return false;
        if (kind == 4 && !IsSafeTargetName(entry.Path)) return false;
        into->push_back(std::move(entry));
    }
    return true;
}

Blake2b::Blake2b() {
    static_assert(alignof(crypto_generichash_state) <= 64);
    // No sodium_init() here: it would switch BLAKE2b to libsodium's SIMD code, which on the
    // benchmark machine's processor runs at half the speed of its portable code (590 against
    // 1,100 MiB/s). The portable code needs no setup, and it is the only one the Windows build
    // compiles.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0, kHashBytes);
}

void Blake2b::Update(const void* bytes, size_t size) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_),
                              static_cast<const unsigned char*>(bytes), size);
}

void Blake2b::Final(unsigned char (&hash)[kHashBytes]) {
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), hash, kHashBytes);
}

std::string Blake2b::FinalHex() {
    unsigned char hash[kHashBytes];
    Final(hash);
    return Hex(hash, sizeof hash);
}

std::string HashHex(std::span<const uint8_t> bytes) {
    Blake2b hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.FinalHex();
}

void PieceHashes::OfPiece(const uint8_t* bytes, size_t size, unsigned char (&hash)[kHashBytes]) {
    Blake2b piece;
    piece.Update(bytes, size);
    piece.Final(hash);
}

void PieceHashes::Add(const unsigned char (&pieceHash)[kHashBytes]) { whole_.Update(pieceHash, kHashBytes); }

std::string PieceHashes::FinalHex(uint64_t size) {
    unsigned char sizeBytes[8];
    SizeBytes(size, sizeBytes);
    whole_.Update(sizeBytes, sizeof sizeBytes);
    return whole_.FinalHex();
}

std::string PieceHash(std::span<const uint8_t> bytes) {
    PieceHashes hashes;
    for (size_t at = 0; at < bytes.size(); at += kHashPieceSize) {
        unsigned char hash[kHashBytes];
        PieceHashes::OfPiece(bytes.data() + at, std::min<size_t>(kHashPieceSize, bytes.size() - at), hash);
        hashes.Add(hash);
    }
    return hashes.FinalHex(bytes.size());
}

bool FileHasher::Hash(FileStream& file, uint64_t size, std::string& hex, const std::function<void(uint32_t)>& onBytes) {
    if (file.SeekFromStart(0) != 0) return false;
    // Not zero-filled, and made once: most game files are a piece or less, and fresh memory for
    // each would cost more than hashing them.
    if (!piece_ && size > 0) piece_.reset(new uint8_t[kHashPieceSize]);
    PieceHashes whole;
    for (uint64_t at = 0; at < size;) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kHashPieceSize, size - at));
        if (ReadExact(file, piece_.get(), want) != ExactRead::Full) return false;
        if (onBytes) onBytes(want);
        unsigned char hash[kHashBytes];
        PieceHashes::OfPiece(piece_.get(), want, hash);
        whole.Add(hash);
        at += want;
    }
    // The file must end where the list says.
    uint8_t extra = 0;
    uint32_t got = 0;
    if (!file.Read(&extra, 1, got) || got != 0) return false;
    hex = whole.FinalHex(size);
    return true;
}

std::vector<std::pair<uint64_t, uint32_t>> FingerprintBlocks(uint64_t size) {
    std::vector<std::pair<uint64_t, uint32_t>> blocks;
    if (size <= uint64_t{kFingerprintBlocks} * kFingerprintBlockSize) {
        if (size > 0) blocks.emplace_back(0, static_cast<uint32_t>(size));
        return blocks;
    }
    const uint64_t last = size - kFingerprintBlockSize;
    for (uint64_t i = 0; i < kFingerprintBlocks; ++i)
        blocks.emplace_back(last * i / (kFingerprintBlocks - 1), kFingerprintBlockSize);
    return blocks;
}

std::string FingerprintBytes(std::span<const uint8_t> bytes) {
    Blake2b hash;
    unsigned char size[8];
    SizeBytes(bytes.size(), size);
    hash.Update(size, sizeof size);
    for (const auto& [offset, count] : FingerprintBlocks(bytes.size())) hash.Update(bytes.data() + offset, count);
    return hash.FinalHex();
}

bool FingerprintFile(FileStream& file, uint64_t size, std::string& hex) {
    Blake2b hash;
    unsigned char sizeBytes[8];
    SizeBytes(size, sizeBytes);
    hash.Update(sizeBytes, sizeof sizeBytes);
    std::vector<uint8_t> buffer;
    for (const auto& [offset, count] : FingerprintBlocks(size)) {
        buffer.resize(count);
        if (file.SeekFromStart(static_cast<int64_t>(offset)) != static_cast<int64_t>(offset) ||
            ReadExact(file, buffer.data(), count) != ExactRead::Full)
            return false;
        hash.Update(buffer.data(), count);
    }
    hex = hash.FinalHex();
    return true;
}

}  // namespace mendlet
