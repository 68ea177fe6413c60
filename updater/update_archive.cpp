/*
 * Unpacks a ZIP update into a staging folder in two passes. CheckedEntries reads every entry's
 * metadata through libzip and throws UpdateError at the first unsafe one, before ExtractUpdate
 * creates any folder or file. Only then does Extract stream each file's bytes out. An Entry
 * carries the index, stored name, declared size and the folder and executable flags from the check
 * to the write. Deleters in unique_ptr close the archive and each open entry on every path, throws
 * included.
 */
#include "update_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/text_helpers.h"
#include "updater/staged_install.h"
#include "updater/update_error.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// zip_discard frees the archive without trying to write anything back to it.
struct ZipClose {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct EntryClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// index points back into the archive for reading. folder is true for a name ending in "/".
// executable is set when any of the Unix execute bits (0111) is present.
struct Entry {
    zip_uint64_t index;
    std::string name;
    zip_uint64_t size;
    bool folder;
    bool executable;
};

std::string Refused(const std::string& name, const char* why) {
    return "升级包中有不安全的文件（" + name + "：" + why + "），已放弃升级。";
}

// What the archive holds, every entry checked; throws for the first one that is not safe.
std::vector<Entry> CheckedEntries(zip_t* zip, std::uint64_t freeSpace) {
    std::vector<Entry> entries;
    std::set<std::string> names;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        // An entry that libzip cannot stat, or whose name or size it does not report, counts as a
        // damaged archive.
        if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE)) {
            throw UpdateError("升级包已损坏，已放弃升级。");
        }
        const std::string name = stat.name;
        if (!IsSafeEntryName(name)) {
            throw UpdateError(Refused(name, "路径不在程序文件夹内"));
        }
        // Only the first component is tested. For "a/b" it is "a"; for a top-level "x", npos gives
        // the whole name. A reserved name deeper down is allowed.
        if (IsUpdaterOwnName(name.substr(0, name.find('/')))) {
            throw UpdateError(Refused(name, "升级程序自用的名称"));
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            throw UpdateError(Refused(name, "已加密"));
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(zip, index, 0, &system, &attributes);
        // The Unix mode is held in the upper 16 bits, so 0100755 << 16 yields S_IFREG with execute
        // bits set. Archives from other systems give mode 0: type 0 passes and executable is
        // false.
        const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        const mode_t type = mode & S_IFMT;
        const bool folder = name.back() == '/';
        // Links, devices and pipes are refused, with symlinks named separately in the message.
        if (type != 0 && type != (folder ? S_IFDIR : S_IFREG)) {
            throw UpdateError(Refused(name, type == S_IFLNK ? "符号链接" : "不是普通文件"));
        }
        // "a/b" and "a/b/" are one path: a file and a folder of one name cannot both be made.
        const std::string path = folder ? name.substr(0, name.size() - 1) : name;
        // Names are compared after LowerAscii, so "Readme.txt" and "README.TXT" clash as well.
        if (!names.insert(LowerAscii(path)).second) {
            throw UpdateError(Refused(name, "重复的文件名"));
        }
        total += stat.size;
        // This catches wraparound of the unsigned sum. With total 2^64-10 and a size of 20, total
        // becomes 10, which is less than 20.
        if (total < stat.size) {
            throw UpdateError("升级包已损坏，已放弃升级。");
        }
        entries.push_back({index, name, stat.size, folder, (mode & 0111) != 0});
    }
    // The test uses the declared sizes, which Extract then holds each file to.
    if (total > freeSpace) {
        throw UpdateError("磁盘空间不足，无法升级：需要 " + std::to_string(total) + " 字节，只有 " +
                          std::to_string(freeSpace) + " 字节可用。");
    }
    return entries;
}

// Files are read in 64 KiB blocks. Reading stops at the first byte past the declared size, and a
// short file is refused after closing, so the checked total bounds what is written.
void Extract(zip_t* zip, const Entry& entry, const fs::path& target) {
    const std::string failed = "无法解压升级包中的 " + entry.name + "，已放弃升级。";
    std::unique_ptr<zip_file_t, EntryClose> in(zip_fopen_index(zip, entry.index, 0));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!in || !out) {
        throw UpdateError(failed);
    }
    std::vector<char> block(1 << 16);
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), block.data(), block.size());
        if (n < 0) {
            throw UpdateError(failed);  // damaged data or a checksum that does not match
        }
        if (n == 0) {
            break;
        }
        written += static_cast<zip_uint64_t>(n);
        if (written > entry.size) {
            throw UpdateError(failed);  // more than it said it holds
        }
        out.write(block.data(), n);
    }
    // Closing flushes buffered bytes, so a late write failure shows in the test that follows.
    out.close();
    if (!out || written != entry.size) {
        throw UpdateError(failed);
    }
    // Only 0755 or 0644 is set; no other bits from the archive are carried over. A failure here
    // throws std::filesystem::filesystem_error, not UpdateError.
    fs::permissions(target, entry.executable ? fs::perms(0755) : fs::perms(0644));
}

}  // namespace

// The trailing slash is removed once, so "a/" is checked as "a". In "a//" the last part is empty
// and fails.
bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.size() > 1024 || name.front() == '/' || !IsValidUtf8(name)) {
        return false;
    }
    if (name.back() == '/') {
        name.remove_suffix(1);
    }
    std::size_t start = 0;
    // With <=, the part after the last slash is checked too. For "a/b": "a" is 0..1, then "b" is
    // 2..3, then start 4 ends the loop.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.size() > 255) {
            return false;
        }
        for (const char c : part) {
            // Bytes of 0x80 and above pass here; the UTF-8 check has already covered them.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\' || c == ':') {
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

void ExtractUpdate(const fs::path& archive, const fs::path& staging, std::uint64_t freeSpace) {
    int error = 0;
    std::unique_ptr<zip_t, ZipClose> zip(
        zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        throw UpdateError("升级包已损坏，已放弃升级。");
    }
    // Each file's parent folders are made as it comes, so a folder entry that comes later or is
    // missing does no harm.
    for (const Entry& entry : CheckedEntries(zip.get(), freeSpace)) {
        const fs::path target = staging / entry.name;
        std::error_code ec;
        fs::create_directories(entry.folder ? target : target.parent_path(), ec);
        if (ec) {
            throw UpdateError("无法解压升级包中的 " + entry.name + "，已放弃升级。");
        }
        if (!entry.folder) {
            Extract(zip.get(), entry, target);
        }
    }
}

}  // namespace tovrin
