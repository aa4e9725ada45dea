#pragma once
// Key pairs and signatures of a medium's hash list, in minisign's formats.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/signature.h"
#include "pack/outcome.h"

namespace mendlet::pack {

// Writes a new key pair; refuses to overwrite either file. The secret key has no password.
Outcome WriteKeyPair(const std::filesystem::path& publicFile, const std::filesystem::path& secretFile,
                     std::string& error);

// Reads a secret key written by keygen or by minisign -G -W.
std::optional<SecretKey> ReadSecretKey(const std::filesystem::path& file, std::string& error);

// Signs the medium's data\hashes.txt into data\hashes.txt.minisig (prehashed, minisign's default).
Outcome SignMedium(const std::filesystem::path& medium, const SecretKey& key, std::string& error);

// Mismatch with a problem line when the signature is missing, from another key or does not
// verify.
Outcome CheckMediumSignature(const std::filesystem::path& medium, const std::filesystem::path& publicFile,
                             std::vector<std::string>& lines, std::vector<std::string>& problems, std::string& error);

}  // namespace mendlet::pack
