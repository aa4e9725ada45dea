/*
 * Reads, writes and checks keys and signatures in minisign's text format, with libsodium doing the
 * Ed25519 and BLAKE2b work. Parsing splits the text into lines, decodes the base64 line and checks
 * its exact size and algorithm letters before copying fields from fixed offsets; writing lays out
 * the same offsets in reverse. A signature file carries two signatures, one over the message and
 * one over the first signature joined with the trusted comment, and both must hold. Functions that
 * sign, verify or generate call Ready first, so that libsodium is initialised.
 */
#include "format/signature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace mendlet {
namespace {

constexpr const char* kTrusted = "trusted comment: ";
constexpr const char* kUntrusted = "untrusted comment: ";

// A newline at the very end adds no empty last line, while blank lines in between are kept, so
// line numbers stay meaningful: "a\n\nb\n" gives "a", "" and "b". Files with CRLF endings give the
// same lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<uint8_t>> FromBase64(const std::string& text) {
    std::vector<uint8_t> bytes(text.size() + 1);  // never empty: libsodium takes no null buffer
    size_t size = 0;
    // With no characters to ignore and no end pointer, libsodium refuses text that is not base64
    // through to its last character, so a stray space or missing padding gives nullopt rather than
    // a shortened result.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

std::string ToBase64(const uint8_t* bytes, size_t size) {
    // The macro's length counts a terminating zero, which the resize below drops: 42 bytes need 57
    // here and leave 56 characters.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The bytes 01 02 03 04 05 06 07 08 are shown as 0807060504030201.
std::string IdText(const std::array<uint8_t, 8>& id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 7; i >= 0; --i) {  // minisign shows the id as a little-endian number
        text += kDigits[id[i] >> 4];
        text += kDigits[id[i] & 15];
    }
    return text;
}

// BLAKE2b with a 64-byte result and no key, the hash minisign signs in its "ED" signatures.
// Signing and verifying must both go through it, or signatures stop matching.
std::array<uint8_t, 64> Prehash(const std::string& message) {
    std::array<uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    return hash;
}

bool Ready() {
    // sodium_init gives 1 when the library was initialised before, which counts as success too.
    // The static makes it run once, even with several threads calling.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

// Takes either the bare base64 line, as PublicKeyLine gives it, or a whole key file with its
// untrusted comment first. Lines after the key are ignored.
std::optional<PublicKey> ParsePublicKey(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    std::string line;
    if (lines.size() == 1) line = lines[0];
    else if (lines.size() >= 2 && lines[0].starts_with(kUntrusted)) line = lines[1];
    else return std::nullopt;
    const auto bytes = FromBase64(line);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    std::memcpy(key.Id.data(), bytes->data() + 2, 8);
    std::memcpy(key.Key.data(), bytes->data() + 10, 32);
    return key;
}

std::string PublicKeyLine(const PublicKey& key) {
    uint8_t bytes[42] = {'E', 'd'};
    std::memcpy(bytes + 2, key.Id.data(), 8);
    std::memcpy(bytes + 10, key.Key.data(), 32);
    return ToBase64(bytes, sizeof bytes);
}

std::string PublicKeyFile(const PublicKey& key) {
    return std::string(kUntrusted) + "minisign public key " + IdText(key.Id) + "\n" + PublicKeyLine(key) + "\n";
}

// sig_alg "Ed", kdf_alg (none: two zero bytes), chk_alg "B2", kdf salt (32), opslimit (8),
// memlimit (8), then key id (8), secret key (64) and the BLAKE2b-256 of sig_alg, id and key.
std::optional<SecretKey> ParseSecretKey(const std::string& text, std::string& why) {
    const std::vector<std::string> lines = Lines(text);
    // The comment line before the key is skipped without a look at its text. The 158 bytes are the
    // fields listed above: 54 up to the key id, then 8 + 64 + 32.
    const auto bytes = lines.size() >= 2 ? FromBase64(lines[1]) : std::nullopt;
    if (!bytes || bytes->size() != 158 || std::memcmp(bytes->data(), "Ed", 2) != 0 ||
        std::memcmp(bytes->data() + 4, "B2", 2) != 0) {
        why = "not a minisign secret key";
        return std::nullopt;
    }
    // A non-zero kdf_alg means the id, key and checksum are stored encrypted, so copying them out
    // would give a useless key.
    if ((*bytes)[2] != 0 || (*bytes)[3] != 0) {
        why = "the secret key is protected by a password; sign with minisign, or remove it (minisign -C -W)";
        return std::nullopt;
    }
    SecretKey key;
    const uint8_t* at = bytes->data() + 54;
    std::memcpy(key.Id.data(), at, 8);
    std::memcpy(key.Key.data(), at + 8, 64);
    // minisign leaves the checksum of a key without a password zero; the key's second half,
    // its public key, must follow from its first either way.
    uint8_t checked[74], sum[32], zero[32] = {};
    std::memcpy(checked, "Ed", 2);
    std::memcpy(checked + 2, at, 72);
    crypto_generichash(sum, sizeof sum, checked, sizeof checked, nullptr, 0);
    uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    Ready();
    // The first 32 bytes of the key are the seed. Deriving the pair from it again and comparing
    // all 64 bytes finds a damaged key even where the checksum is zero and proves nothing.
    crypto_sign_seed_keypair(pk, sk, key.Key.data());
    if ((std::memcmp(sum, at + 72, 32) != 0 && std::memcmp(zero, at + 72, 32) != 0) ||
        std::memcmp(sk, key.Key.data(), sizeof sk) != 0) {
        sodium_memzero(sk, sizeof sk);
        why = "the secret key is damaged";
        return std::nullopt;
    }
    sodium_memzero(sk, sizeof sk);
    return key;
}

// The bytes not set here stay zero: kdf_alg, which marks the key as having no password, and the
// salt and limits, which then have no use. Unlike minisign's own files without a password, this
// one carries a real checksum, which ParseSecretKey accepts as well.
std::string SecretKeyFile(const SecretKey& key) {
    uint8_t bytes[158] = {'E', 'd', 0, 0, 'B', '2'};
    uint8_t* at = bytes + 54;
    std::memcpy(at, key.Id.data(), 8);
    std::memcpy(at + 8, key.Key.data(), 64);
    uint8_t checked[74];
    std::memcpy(checked, "Ed", 2);
    std::memcpy(checked + 2, at, 72);
    crypto_generichash(at + 72, 32, checked, sizeof checked, nullptr, 0);
    return std::string(kUntrusted) + "minisign secret key (no password)\n" + ToBase64(bytes, sizeof bytes) + "\n";
}

SecretKey GenerateKey() {
    Ready();
    SecretKey key;
    uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(pk, key.Key.data());
    // The id is random and not derived from the key; it only tells which key a signature belongs
    // to, so it has to travel with both halves.
    randombytes_buf(key.Id.data(), key.Id.size());
    return key;
}

// The public key is already the second half of the 64-byte secret key, so nothing is computed anew
// and the id is carried over.
PublicKey PublicOf(const SecretKey& key) {
    PublicKey pub;
    pub.Id = key.Id;
    crypto_sign_ed25519_sk_to_pk(pub.Key.data(), key.Key.data());
    return pub;
}

// The checks go from form to key id to message to trusted comment, and the first that fails
// decides the result. Lines after the fourth are ignored.
SignatureCheck VerifySignature(const std::string& message, const std::string& signatureFile, const PublicKey& key) {
    Ready();
    const std::vector<std::string> lines = Lines(signatureFile);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return SignatureCheck::Malformed;
    const auto signature = FromBase64(lines[1]);
    const auto global = FromBase64(lines[3]);
    if (!signature || signature->size() != 74 || !global || global->size() != 64) return SignatureCheck::Malformed;
    const uint8_t* s = signature->data();
    // "ED" signs the hash of the message and "Ed" the message itself; the letters choose what is
    // verified below.
    const bool prehashed = s[0] == 'E' && s[1] == 'D';
    if (!prehashed && !(s[0] == 'E' && s[1] == 'd')) return SignatureCheck::Malformed;
    // Compared before any cryptography, so that a signature made with another key is reported as
    // OtherKey and not as Invalid.
    if (std::memcmp(s + 2, key.Id.data(), 8) != 0) return SignatureCheck::OtherKey;

    int bad;
    if (prehashed) {
        const auto hash = Prehash(message);
        bad = crypto_sign_verify_detached(s + 10, hash.data(), hash.size(), key.Key.data());
    } else {
        bad = crypto_sign_verify_detached(s + 10, reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size(), key.Key.data());
    }
    if (bad) return SignatureCheck::Invalid;
    // The trusted comment is signed together with the signature.
    std::string signedComment(reinterpret_cast<const char*>(s + 10), 64);
    // Only the text after the prefix is signed. Because the first signature's 64 bytes stand
    // before it, a comment taken from another signature file does not verify here.
    signedComment += lines[2].substr(std::strlen(kTrusted));
    if (crypto_sign_verify_detached(global->data(), reinterpret_cast<const unsigned char*>(signedComment.data()),
                                    signedComment.size(), key.Key.data()) != 0)
        return SignatureCheck::Invalid;
    return SignatureCheck::Valid;
}

// The trusted comment must be a single line: VerifySignature reads the fourth line as the second
// signature, so a newline inside the comment would push that out of place.
std::string SignMessage(const std::string& message, const SecretKey& key, const std::string& trustedComment) {
    Ready();
    uint8_t signature[74] = {'E', 'D'};
    std::memcpy(signature + 2, key.Id.data(), 8);
    const auto hash = Prehash(message);
    crypto_sign_detached(signature + 10, nullptr, hash.data(), hash.size(), key.Key.data());
    // Built with an explicit length, since signature bytes may be zero and would otherwise end the
    // string early.
    std::string signedComment(reinterpret_cast<const char*>(signature + 10), 64);
    signedComment += trustedComment;
    uint8_t global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signedComment.data()),
                         signedComment.size(), key.Key.data());
    return std::string(kUntrusted) + "signature from mendlet-pack secret key\n" + ToBase64(signature, sizeof signature) +
           "\n" + kTrusted + trustedComment + "\n" + ToBase64(global, sizeof global) + "\n";
}

}  // namespace mendlet
