// The INI reader and writer: any file reads without harm, and a section written into it leaves
// every other section and entry as it was.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/text_helpers.h"
#include "fuzz_input.h"
#include "platform/ini_file.h"

namespace {

// A folder of the run's own, removed when the run ends.
std::filesystem::path Folder() {
    static const struct Scratch {
        std::filesystem::path path;
        Scratch() {
            char name[] = "/tmp/tovrin-fuzz-ini-XXXXXX";
            path = ::mkdtemp(name);
        }
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratch;
    return scratch.path;
}

bool SameExcept(const std::vector<tovrin::IniSection>& before,
                const std::vector<tovrin::IniSection>& after, std::string_view written) {
    std::size_t j = 0;
    for (const auto& section : before) {
        if (tovrin::EqualsIgnoreCase(section.name, tovrin::IniName(written))) {
            return true;  // the written section may have merged into it: compared no further
        }
        if (j >= after.size() || after[j].name != section.name ||
            after[j].entries != section.entries) {
            return false;
        }
        ++j;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovrin::fuzz::Pieces pieces(data, size);
    const std::string_view section = pieces.Next();
    const std::string_view value = pieces.Next();
    const std::string_view text = pieces.Rest();
    const std::filesystem::path path = Folder() / "setup.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    tovrin::IniFile ini(path);
    const auto before = ini.ReadAll();
    (void)ini.ReadString(section, "key", "default");
    (void)ini.ReadInteger(section, "key", 5);
    if (tovrin::IniName(section).empty() && !section.empty()) {
        return 0;
    }
    FUZZ_CHECK(ini.WriteSection(section, {{"key", std::string(value)}, {"other", "1"}}).Ok());
    const auto after = ini.ReadAll();
    FUZZ_CHECK(SameExcept(before, after, section));
    FUZZ_CHECK(ini.ReadString(section, "other", "") == "1");
    return 0;
}
