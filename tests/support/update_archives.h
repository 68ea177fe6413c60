#pragma once

// Update archives for the tests: ZIP files whose entries are anything an archive can hold (plain
// files, folders, links, device files, any name), Ed25519 keys, and signatures as
// tools/sign-update.sh makes them.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tovrin::test {

// An entry's mode when it has none: made where files carry no Unix modes.
inline constexpr mode_t kNoMode = 0;

struct ArchiveEntry {
    std::string name;
    std::string bytes;  // a link's target for a link
    mode_t mode = S_IFREG | 0644;
};

void WriteZip(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

struct UpdateKey {
    std::string privatePem;
    std::string publicHex;  // 64 hexadecimal digits
};

UpdateKey MakeUpdateKey();
// A key from a PEM file (tools/sign-update.sh's).
UpdateKey ReadUpdateKey(const std::filesystem::path& pem);

// Writes "<archive>.sig": the signature of the archive for `version`, under its file's name or
// `signedName`.
void SignUpdate(const UpdateKey& key, const std::filesystem::path& archive,
                const std::string& version, const std::string& signedName = {});

// Every file and folder under `folder` with its bytes (a folder's are "<dir>", a file over 4 KiB's
// its SHA-256), and the permission bits: what "the folder is as it was" compares.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

}  // namespace tovrin::test
