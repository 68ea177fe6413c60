#pragma once

// Update archives are signed: beside "<archive>" the server keeps "<archive>.sig", a detached
// Ed25519 signature (64 bytes) of SignedUpdateText — the version the archive installs, the
// archive's name and the SHA-256 of its bytes — so an archive cannot be altered, an old one
// cannot be passed off as a newer version, and none can be offered under another name.
// tools/sign-update.sh makes the signature.

#include <filesystem>
#include <string>
#include <string_view>

namespace tovrin {

// "Tovrin update\nversion <version>\narchive <name>\nsha256 <64 lower-case hexadecimal digits>\n"
std::string SignedUpdateText(std::string_view version, std::string_view archiveName,
                             std::string_view sha256Hex);

// The SHA-256 of the file's bytes in lower-case hexadecimal; empty when it cannot be read.
std::string FileSha256(const std::filesystem::path& file);

// Whether `signature` is the signature of the archive — for `version`, under the name of its file
// — by the holder of the key
// (`publicKeyHex`: 64 hexadecimal digits, the raw Ed25519 public key). False for a malformed key
// or signature, and for an empty key: without one nothing is installed.
bool VerifyUpdateSignature(const std::filesystem::path& archive, std::string_view signature,
                           std::string_view version, std::string_view publicKeyHex);

}  // namespace tovrin
