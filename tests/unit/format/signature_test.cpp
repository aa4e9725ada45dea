/*
 * Checks keys and signatures in minisign's format from three sides. Fixed texts made by minisign
 * are parsed and verified, along with changed messages, signatures and keys and the verdict
 * expected for each. Fresh keys are then written out, read back and used to sign and verify
 * without outside help. The last test exchanges keys and signatures with the installed minisign
 * program through files in a temporary directory, and is skipped where the program does not run.
 */
#include "format/signature.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mendlet {
namespace {

namespace fs = std::filesystem;

// Made by Debian's minisign 0.11 (minisign -G -W; -S for the default, prehashed form; -S -l for
// the legacy one), over this message.
const std::string kMessage =
    "mendlet-hashes 1\r\npad 0000000000000000000000000000000000000000000000000000000000000000 data\\CD_1.0\\a.pad\r\n";
// Both signatures below verify with this key over the exact bytes of kMessage, CR LF included, so
// these four texts can only be replaced together.
const std::string kPublicKeyFile =
    "untrusted comment: minisign public key 5B208A6277452DED\n"
    "RWTtLUV3YoogW2WGLdYYK+1OMGpLH2qAaXhMiUN66iScvbZgt/cgX7YE\n";
const std::string kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUTtLUV3YoogW5DhYQqsvj3IRK5ZAHD2mON274RVvtt6DQNdXMl/A1r5xbMTeo2t9pldblKfGzfrlB7mXJEnjuv2IQWvNdj03Qk=\n"
    "trusted comment: signed by minisign\n"
    "imL+Y2pKHaaVngW8pRRcsHCqESsqOtIlIff1+yjQ245HFcpBc7iPnraESP9V/sX28dPq65S6uuw5TwLRottpCQ==\n";
const std::string kLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWTtLUV3YoogW2HL5bcDdzFt4/amL5CbzwOpZoSoBL2B07TbyCLn61NqEq6ClRsEqVi/0GjeJaYUpkL5vYXmN4vqv/5FQlALBwQ=\n"
    "trusted comment: legacy\n"
    "1/LVvAUq0ebg/+o0vf48xxmYNlMibdIZXaQkySH2MFnIeo5cb56v/BWQfiKQn9SrEmGuyE21MsL4kktle5g9Ag==\n";

// Changes the first occurrence only, in its own copy of the text. The searched part must be there:
// otherwise find gives npos and replace throws std::out_of_range, so a row cannot quietly test an
// unchanged text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

TEST(Signature, MinisignsSignaturesInBothForms) {
    const std::optional<PublicKey> key = ParsePublicKey(kPublicKeyFile);
    ASSERT_TRUE(key);
    // The base64 line alone is accepted too, without the comment line before it.
    EXPECT_EQ(ParsePublicKey("RWTtLUV3YoogW2WGLdYYK+1OMGpLH2qAaXhMiUN66iScvbZgt/cgX7YE")->Key, key->Key);
    EXPECT_EQ(PublicKeyFile(*key), kPublicKeyFile);
    // Checking against a different key must give OtherKey, not Invalid, so that a caller can tell
    // a wrong key from a changed list.
    const PublicKey other = PublicOf(GenerateKey());

    struct Case {
        const char* what;
        std::string message, signature;
        const PublicKey* key;
        SignatureCheck expected;
    };
    const Case cases[] = {
        {"prehashed (ED)", kMessage, kPrehashed, &*key, SignatureCheck::Valid},
        {"legacy (Ed)", kMessage, kLegacy, &*key, SignatureCheck::Valid},
        {"CR LF lines", kMessage, Replaced(Replaced(kPrehashed, "key\n", "key\r\n"), "minisign\n", "minisign\r\n"), &*key,
         SignatureCheck::Valid},
        {"a byte of the list changed", Replaced(kMessage, "a.pad", "b.pad"), kPrehashed, &*key, SignatureCheck::Invalid},
        {"a byte of the list changed, legacy", Replaced(kMessage, "a.pad", "b.pad"), kLegacy, &*key,
         SignatureCheck::Invalid},
        {"the list cut short", kMessage.substr(0, 20), kPrehashed, &*key, SignatureCheck::Invalid},
        {"the trusted comment changed", kMessage, Replaced(kPrehashed, "signed by minisign", "signed by me"), &*key,
         SignatureCheck::Invalid},
        {"another key", kMessage, kPrehashed, &other, SignatureCheck::OtherKey},
        {"no signature", kMessage, "", &*key, SignatureCheck::Malformed},
        {"not base64", kMessage, Replaced(kPrehashed, "RUTt", "R!Tt"), &*key, SignatureCheck::Malformed},
        {"an unknown algorithm", kMessage, Replaced(kPrehashed, "RUTt", "RVTt"), &*key, SignatureCheck::Malformed},
        {"no trusted comment", kMessage, Replaced(kPrehashed, "trusted comment: ", "comment: "), &*key,
         SignatureCheck::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VerifySignature(c.message, c.signature, *c.key), c.expected);
    }
    // The same key line, one base64 character short.
    EXPECT_FALSE(ParsePublicKey("RWTtLUV3YoogW2WGLdYYK+1OMGpLH2qAaXhMiUN66iScvbZgt/cgX7Y"));
    EXPECT_FALSE(ParsePublicKey(Replaced(kPublicKeyFile, "RWTt", "RVTt")));
}

TEST(Signature, OwnKeysSignAndTheirFilesReadBack) {
    const SecretKey secret = GenerateKey();
    std::string why;
    const std::optional<SecretKey> read = ParseSecretKey(SecretKeyFile(secret), why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->Key, secret.Key);
    EXPECT_EQ(read->Id, secret.Id);
    const PublicKey pub = *ParsePublicKey(PublicKeyFile(PublicOf(secret)));
    const std::string signature = SignMessage(kMessage, secret, "Tamsel Quorridge 1.02");
    EXPECT_EQ(VerifySignature(kMessage, signature, pub), SignatureCheck::Valid);
    EXPECT_EQ(VerifySignature(kMessage + " ", signature, pub), SignatureCheck::Invalid);

    std::string damaged = SecretKeyFile(secret);
    // The new letter is sure to differ from the old one: A becomes B, anything else becomes A. The
    // key is random, so a fixed letter could by chance leave the file unchanged.
    damaged[damaged.size() - 10] = damaged[damaged.size() - 10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ParseSecretKey(damaged, why));
    // Valid base64 under a comment line, but only two bytes long.
    EXPECT_FALSE(ParseSecretKey("untrusted comment: x\nRWQ=\n", why));
}

// Our key files and signatures against the peer itself, both ways.
TEST(Signature, MinisignAcceptsOurKeysAndSignatures) {
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    // The clock count gives separate runs separate directories, so files of an earlier run are not
    // picked up.
    const fs::path dir = fs::temp_directory_path() /
                         ("mendlet_sig_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // minisign opens it. Binary mode keeps the line ends as they are.
    auto put = [&](const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; };
    const SecretKey secret = GenerateKey();
    put("list", kMessage);
    put("our.pub", PublicKeyFile(PublicOf(secret)));
    put("our.key", SecretKeyFile(secret));
    // Without -x, minisign -V looks for the signature beside the message under this very name.
    put("list.minisig", SignMessage(kMessage, secret, "ours"));
    // Each std::system call starts a new shell, so the change of directory has to go in front of
    // every command. The quotes keep a path with blanks whole.
    const std::string in = "cd '" + dir.string() + "' && ";
    EXPECT_EQ(std::system((in + "minisign -V -q -p our.pub -m list").c_str()), 0);
    // -x gives their signature a file of its own; without it minisign would write over
    // list.minisig. -W says that the key has no password, so minisign does not stop to ask for
    // one.
    EXPECT_EQ(std::system((in + "minisign -S -W -s our.key -m list -x theirs.minisig -t theirs >/dev/null").c_str()), 0);
    std::ifstream theirs(dir / "theirs.minisig", std::ios::binary);
    const std::string signature{std::istreambuf_iterator<char>(theirs), {}};
    EXPECT_EQ(VerifySignature(kMessage, signature, PublicOf(secret)), SignatureCheck::Valid);

    // Its own key without a password signs with us, and what we sign verifies with it.
    ASSERT_EQ(std::system((in + "minisign -G -W -p their.pub -s their.key >/dev/null").c_str()), 0);
    std::ifstream theirKey(dir / "their.key", std::ios::binary);
    std::string why;
    const std::optional<SecretKey> key = ParseSecretKey({std::istreambuf_iterator<char>(theirKey), {}}, why);
    ASSERT_TRUE(key) << why;
    // Takes the place of the first signature, so the check against their.pub can pass only with
    // the one made from their key.
    put("list.minisig", SignMessage(kMessage, *key, "ours, their key"));
    EXPECT_EQ(std::system((in + "minisign -V -q -p their.pub -m list").c_str()), 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mendlet
