/*
 * Makes minisign key pairs, signs a medium's hash list and checks that signature. Signing and
 * checking both work on the list's text exactly as read from the file, and both find the list and
 * its signature through the same two path helpers. Refused stands for input that is not accepted,
 * Failed for a read, a write or a new signature that did not work out, and Mismatch for a medium
 * whose signature is missing or does not hold.
 */
#include "pack/sign.h"

#include <fstream>
#include <system_error>

#include "format/hash_list.h"
#include "format/signature.h"
#include "pack/medium.h"
#include "pack/whole_files.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

// The bytes are taken over unchanged, line endings included, since a signature covers each of
// them. On failure text keeps what it had.
bool ReadText(const fs::path& path, std::string& text, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

fs::path ListPath(const fs::path& medium) { return MediumPath(medium, kHashListPath); }
fs::path SignaturePath(const fs::path& medium) { return MediumPath(medium, kSignaturePath); }

}  // namespace

Outcome WriteKeyPair(const fs::path& publicFile, const fs::path& secretFile, std::string& error) {
    std::error_code ec;
    for (const fs::path& path : {publicFile, secretFile}) {
        // Both paths are tested before anything is written, so a refusal changes neither. exists
        // follows links and is false for a dangling one, hence the second test.
        if (fs::exists(path, ec) || fs::is_symlink(path, ec)) {
            error = Shown(path) + " exists: a key is never overwritten";
            return Outcome::Refused;
        }
    }
    const SecretKey key = GenerateKey();
    // Only its owner may read the secret key.
    {
        // permissions works on a file that exists, so an empty one is made first; the key's bytes
        // follow only after that call.
        std::ofstream touch(secretFile, std::ios::binary);
    }
    fs::permissions(secretFile, fs::perms::owner_read | fs::perms::owner_write, ec);
    // The secret key goes first: when its write fails, the public file is not written, so no
    // public key is left without its secret.
    if (!WriteWholeFile(secretFile, SecretKeyFile(key), error) || !WriteWholeFile(publicFile, PublicKeyFile(PublicOf(key)), error))
        return Outcome::Failed;
    return Outcome::Ok;
}

std::optional<SecretKey> ReadSecretKey(const fs::path& file, std::string& error) {
    std::string text, why;
    if (!ReadText(file, text, error)) return std::nullopt;
    std::optional<SecretKey> key = ParseSecretKey(text, why);
    // The parser gets no path, so its reason is joined to the file's name here.
    if (!key) error = Shown(file) + ": " + why;
    return key;
}

Outcome SignMedium(const fs::path& medium, const SecretKey& key, std::string& error) {
    std::string list;
    if (!ReadText(ListPath(medium), list, error)) return Outcome::Failed;
    // Parsed only to check the form and the version; what gets signed is the raw text.
    HashList parsed;
    if (!ParseHashList(list, parsed)) {
        error = Shown(ListPath(medium)) + " is not a hash list";
        return Outcome::Refused;
    }
    // Signed, it would still be refused: it leaves the manifest, the notice and what each PAD
    // file does open to change.
    if (parsed.Version < kBindingHashListVersion) {
        error = Shown(ListPath(medium)) + " is an old hash list (version " + std::to_string(parsed.Version) +
                "), which a mendlet.exe built with a publisher's key refuses, signed or not; rebuild the medium "
                "with this mendlet-pack";
        return Outcome::Refused;
    }
    const std::string signature = SignMessage(list, key, "hashes.txt of " + medium.filename().string());
    // Checked before the file is written, so a signature that does not verify never reaches the
    // medium.
    if (VerifySignature(list, signature, PublicOf(key)) != SignatureCheck::Valid) {
        error = "the signature just made does not verify";
        return Outcome::Failed;
    }
    return WriteWholeFile(SignaturePath(medium), signature, error) ? Outcome::Ok : Outcome::Failed;
}

Outcome CheckMediumSignature(const fs::path& medium, const fs::path& publicFile, std::vector<std::string>& lines,
                             std::vector<std::string>& problems, std::string& error) {
    // ignored takes the reasons for unreadable medium files: these count as findings, listed in
    // problems, while error is for the public key file.
    std::string keyText, list, signature, ignored;
    if (!ReadText(publicFile, keyText, error)) return Outcome::Failed;
    const std::optional<PublicKey> key = ParsePublicKey(keyText);
    if (!key) {
        error = Shown(publicFile) + " is not a minisign public key";
        return Outcome::Refused;
    }
    if (!ReadText(ListPath(medium), list, ignored)) {
        problems.push_back("no hash list " + Shown(ListPath(medium)));
        return Outcome::Mismatch;
    }
    if (!ReadText(SignaturePath(medium), signature, ignored)) {
        problems.push_back("not signed: no " + Shown(SignaturePath(medium)));
        return Outcome::Mismatch;
    }
    switch (VerifySignature(list, signature, *key)) {
        case SignatureCheck::Valid:
            lines.push_back("signature: valid, by the key in " + Shown(publicFile));
            return Outcome::Ok;
        case SignatureCheck::Malformed: problems.push_back("the signature file is damaged"); break;
        case SignatureCheck::OtherKey: problems.push_back("signed with another key"); break;
        case SignatureCheck::Invalid: problems.push_back("the hash list changed after it was signed"); break;
    }
    return Outcome::Mismatch;
}

}  // namespace mendlet::pack
