/*
 * Computes the hashes with libsodium's BLAKE2b: over plain bytes, piece by piece for game files,
 * and over chosen blocks for fingerprints. Blake2b wraps the running state, and the rest feeds it
 * in a fixed order: for a piece hash the pieces' hashes and then the size, for a fingerprint the
 * size and then the blocks. The memory and file versions of each must keep to the same order, or
 * their results would no longer agree.
 */
#include "format/hashes.h"

#include <sodium.h>

#include <algorithm>

#include "platform/exact_read.h"

namespace mendlet {
namespace {

// state_ is a plain byte array, so hashes.h needs no sodium.h. This check and the one on alignment
// in the constructor stop the build if libsodium's state would not fit it.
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

void SizeBytes(uint64_t size, unsigned char (&bytes)[8]) {
    // Shifted out lowest byte first, so the result does not depend on the processor's byte order:
    // 258 gives 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(size >> (8 * i));
}

}  // namespace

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
    // 600 KiB make pieces of 256, 256 and 88 KiB. Empty input skips the loop, and the hash covers
    // the size alone.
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
    // A read that succeeds without a byte is the end of the file; one more byte means the file is
    // longer than size. An empty file is checked here too, without a buffer. hex is set only after
    // this.
    uint32_t got = 0;
    if (!file.Read(&extra, 1, got) || got != 0) return false;
    hex = whole.FinalHex(size);
    return true;
}

std::vector<std::pair<uint64_t, uint32_t>> FingerprintBlocks(uint64_t size) {
    std::vector<std::pair<uint64_t, uint32_t>> blocks;
    // Up to 128 KiB (32 * 4096) the file is a single block; an empty file has none.
    if (size <= uint64_t{kFingerprintBlocks} * kFingerprintBlockSize) {
        if (size > 0) blocks.emplace_back(0, static_cast<uint32_t>(size));
        return blocks;
    }
    // Multiplying before dividing makes the final block end exactly at the end of the file. For 1
    // MiB, last is 1044480, block 1 starts at 33692 and block 31 at 1044480. Above 128 KiB the
    // starts are at least 4096 apart, so blocks never overlap.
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
    // The blocks come in ascending order, so the file is read in one direction with a seek over
    // each gap.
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
