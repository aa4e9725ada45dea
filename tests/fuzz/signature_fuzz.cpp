// The signature's readers over any text, with fixed keys (fuzz_keys.h). A public or secret key
// that reads is written back as itself, and a secret key signs what its public key verifies. A
// signature file valid for a message under the fixed key is valid for nothing else: not for the
// message with a byte added or changed, not under another key of the same id.
// Input: a message, "@@@@", then a signature file; the whole input is also read as a key.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "format/signature.h"
#include "fuzz_keys.h"
#include "pad_model.h"

namespace {

using namespace mendlet;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "signature: %s\n", what);
    std::abort();
}

template <class Key>
bool Same(const std::optional<Key>& read, const Key& key) {
    return read && read->Id == key.Id && read->Key == key.Key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PublicKey signer = PublicOf(fuzz::FixedKey(1));
    static const PublicKey sameId = PublicOf(fuzz::FixedKey(2));
    const std::string input(reinterpret_cast<const char*>(data), size);

    if (const auto key = ParsePublicKey(input)) {
        Check(Same(ParsePublicKey(PublicKeyLine(*key)), *key), "a public key's line reads as another key");
        Check(Same(ParsePublicKey(PublicKeyFile(*key)), *key), "a public key's file reads as another key");
    }
    std::string why;
    if (const auto key = ParseSecretKey(input, why)) {
        std::string again;
        Check(Same(ParseSecretKey(SecretKeyFile(*key), again), *key), "a secret key's file reads as another key");
        Check(VerifySignature("m", SignMessage("m", *key, "c"), PublicOf(*key)) == SignatureCheck::Valid,
              "a secret key read signs what its public key does not verify");
    } else {
        Check(!why.empty(), "a secret key refused without a reason");
    }

    const size_t mark = input.find(fuzz::kPartMark);
    if (mark == std::string::npos) return 0;
    std::string message = input.substr(0, mark);
    const std::string signature = input.substr(mark + sizeof fuzz::kPartMark - 1);
    const SignatureCheck check = VerifySignature(message, signature, signer);
    const SignatureCheck other = VerifySignature(message, signature, sameId);
    // The keys differ only in what verifies: a file damaged or from another id is so for both.
    Check(other == (check == SignatureCheck::Valid ? SignatureCheck::Invalid : check),
          "another key of the same id judges the file otherwise");
    if (check != SignatureCheck::Valid) return 0;
    Check(VerifySignature(message + "x", signature, signer) != SignatureCheck::Valid, "valid for a longer message");
    if (!message.empty()) {
        message.back() = static_cast<char>(message.back() ^ 1);
        Check(VerifySignature(message, signature, signer) != SignatureCheck::Valid, "valid for a changed message");
    }
    return 0;
}
