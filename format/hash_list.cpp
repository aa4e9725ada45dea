#include "format/hash_list.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>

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

}  // namespace

const HashEntry* HashList::Find(const std::vector<HashEntry>& entries, const std::string& path) {
    const std::string key = LowerName(path);
    for (const HashEntry& entry : entries)
        if (LowerName(entry.Path) == key) return &entry;
    return nullptr;
}

std::string FormatHashList(const HashList& list) {
    std::string text = std::string(kHashListFirstLine) + "\r\n";
    for (const HashEntry& e : list.Pads) text += "pad " + e.Hash + " " + e.Path + "\r\n";
    for (const HashEntry& e : list.Produced)
        text += "new " + std::to_string(e.Size) + " " + e.Hash + " " + e.Path + "\r\n";
    for (const HashEntry& e : list.Sources)
        text += "old " + std::to_string(e.Size) + " " + e.Hash + " " + e.Path + "\r\n";
    return text;
}

bool ParseHashList(const std::string& text, HashList& list) {
    list = HashList{};
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != kHashListFirstLine) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        const std::string tag = TakeField(line);
        HashEntry entry;
        std::vector<HashEntry>* into = nullptr;
        if (tag == "pad") {
            into = &list.Pads;
        } else if (tag == "new" || tag == "old") {
            into = tag == "new" ? &list.Produced : &list.Sources;
            if (!ParseSize(TakeField(line), entry.Size)) return false;
        } else {
            return false;
        }
        entry.Hash = TakeField(line);
        entry.Path = line;
        if (!IsHash(entry.Hash) || entry.Path.empty() || HashList::Find(*into, entry.Path)) return false;
        into->push_back(std::move(entry));
    }
    return !first;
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
