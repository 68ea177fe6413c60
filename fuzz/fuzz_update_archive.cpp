// Unpacking an update archive: whatever the archive holds, only plain files and folders appear,
// and only inside the staging folder.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "updater/update_archive.h"
#include "updater/update_error.h"

namespace {

namespace fs = std::filesystem;

// A folder of the run's own, removed when the run ends.
fs::path Folder() {
    static const struct Scratch {
        fs::path path;
        Scratch() {
            char name[] = "/tmp/tovrin-fuzz-update-XXXXXX";
            path = ::mkdtemp(name);
        }
        ~Scratch() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } scratch;
    return scratch.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = Folder() / "update.zip";
    const fs::path staging = Folder() / "staging";
    fs::remove_all(staging);
    fs::create_directory(staging);
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        tovrin::ExtractUpdate(archive, staging, 1u << 24);
    } catch (const tovrin::UpdateError&) {
        // refused: what was written stays inside staging, checked below
    }
    for (const auto& entry : fs::recursive_directory_iterator(staging)) {
        const fs::file_status status = entry.symlink_status();
        FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status));
    }
    std::size_t inFolder = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder())) {
        ++inFolder;
    }
    FUZZ_CHECK(inFolder == 2);  // the archive and the staging folder, nothing beside them
    return 0;
}
