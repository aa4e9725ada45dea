#pragma once
// Key pairs that every fuzz run and every seed share, made from fixed seeds: the signature
// target verifies against them, and the seeds hold signatures they made.

#include <sodium.h>

#include <cstdint>
#include <cstring>

#include "format/signature.h"

namespace mendlet::fuzz {

// which: 1 signs the seeds; 2 is another key under the same id.
inline SecretKey FixedKey(uint8_t which) {
    SecretKey key;
    unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES];
    std::memset(seed, which, sizeof seed);
    crypto_sign_seed_keypair(pk, key.Key.data(), seed);
    std::memcpy(key.Id.data(), "fuzz-key", key.Id.size());
    return key;
}

}  // namespace mendlet::fuzz
