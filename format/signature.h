#pragma once
// Signatures of the hash list in minisign's formats (Ed25519), so that a publisher can sign with
// the minisign tool and keep the secret key off the build machine. A public key is the base64
// of "Ed", an 8-byte key id and the 32-byte key; a signature file holds an untrusted comment,
// the base64 of the algorithm ("ED": over the file's BLAKE2b-512; "Ed": over the file itself),
// the key id and the signature, a trusted comment, and a second signature over the first and
// the trusted comment. A secret key is read and written without a password only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mendlet {

inline constexpr const char* kSignaturePath = "data\\hashes.txt.minisig";

struct PublicKey {
    std::array<uint8_t, 8> Id{};
    std::array<uint8_t, 32> Key{};
};

struct SecretKey {
    std::array<uint8_t, 8> Id{};
    std::array<uint8_t, 64> Key{};  // libsodium's form: seed and public key
};

// The base64 line alone, or a whole public key file (its second line is taken).
std::optional<PublicKey> ParsePublicKey(const std::string& text);
std::string PublicKeyLine(const PublicKey& key);
std::string PublicKeyFile(const PublicKey& key);

std::optional<SecretKey> ParseSecretKey(const std::string& text, std::string& why);
std::string SecretKeyFile(const SecretKey& key);
SecretKey GenerateKey();
PublicKey PublicOf(const SecretKey& key);

enum class SignatureCheck {
    Valid,
    Malformed,  // not a signature file
    OtherKey,   // made with another key
    Invalid,    // the file or the trusted comment changed after signing
};
SignatureCheck VerifySignature(const std::string& message, const std::string& signatureFile, const PublicKey& key);

// A signature file of the prehashed form ("ED"), minisign's default.
std::string SignMessage(const std::string& message, const SecretKey& key, const std::string& trustedComment);

}  // namespace mendlet
