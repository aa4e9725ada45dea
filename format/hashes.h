#pragma once
// The hashes the medium's hash list holds, taken the same way by both programs: BLAKE2b-256
// (libsodium's crypto_generichash) in 64 lower-case hex digits; the piece hash of a game file,
// which two threads can share while the file is written; and the fingerprint of an old copy,
// cheap to read even from a CD.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_stream.h"

namespace mendlet {

// BLAKE2b-256 over bytes given in pieces.
inline constexpr uint32_t kHashBytes = 32;

class Blake2b {
public:
    Blake2b();
    void Update(const void* bytes, size_t size);
    void Final(unsigned char (&hash)[kHashBytes]);  // once, or FinalHex once
    std::string FinalHex();

private:
    alignas(64) unsigned char state_[384];
};

std::string HashHex(std::span<const uint8_t> bytes);

// The hash of a produced file: BLAKE2b-256 over the BLAKE2b-256 of each piece of
// kHashPieceSize bytes in turn (the last may be shorter; an empty file has none), followed by
// the file's size (8 bytes, little-endian).
inline constexpr uint32_t kHashPieceSize = 256u << 10;
std::string PieceHash(std::span<const uint8_t> bytes);

// The piece hash of an open file of the given size, read from its start one piece at a time
// into a buffer kept from file to file, each piece hashed while it is in the cache. onBytes,
// when given, hears of every stretch read. False when the file cannot be read whole (it is
// shorter or longer, or a read fails). One hasher serves one thread.
class FileHasher {
public:
    bool Hash(FileStream& file, uint64_t size, std::string& hex, const std::function<void(uint32_t bytes)>& onBytes = {});

private:
    std::unique_ptr<uint8_t[]> piece_;
};

// The same, built up from the pieces' hashes, which may be taken anywhere, in any order.
class PieceHashes {
public:
    static void OfPiece(const uint8_t* bytes, size_t size, unsigned char (&hash)[kHashBytes]);
    void Add(const unsigned char (&pieceHash)[kHashBytes]);  // in file order
    std::string FinalHex(uint64_t size);                     // once

private:
    Blake2b whole_;
};

// The blocks a fingerprint reads, as (offset, size) in file order: the whole file when it is
// small, otherwise kFingerprintBlocks blocks of kFingerprintBlockSize bytes spread evenly from
// its first byte to its last.
inline constexpr uint32_t kFingerprintBlocks = 32;
inline constexpr uint32_t kFingerprintBlockSize = 4096;
std::vector<std::pair<uint64_t, uint32_t>> FingerprintBlocks(uint64_t size);

std::string FingerprintBytes(std::span<const uint8_t> bytes);
// The same over an open file of the given size; false when a block cannot be read whole.
bool FingerprintFile(FileStream& file, uint64_t size, std::string& hex);

}  // namespace mendlet
