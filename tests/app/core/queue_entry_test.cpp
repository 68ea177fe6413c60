#include "core/queue_entry.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(SafeEntryFileName, KeepsEveryFileInsideItsFolderAndWithinTheNameLimit) {
    struct Case {
        std::string name;
        std::string expected;
    };
    std::string longChinese;
    for (int i = 0; i < 100; ++i) {
        longChinese += "歌";
    }
    const Case cases[] = {
        {"00001.jpeg", "00001.jpeg"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"AC/DC - 歌.mp3", "AC_DC - 歌.mp3"},
        {"a\\b\n.mp4", "a_b_.mp4"},
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {"a|b", "a|b"},
        {std::string(300, 'a') + ".mp4", std::string(196, 'a') + ".mp4"},
        // 300 bytes of three-byte characters: cut between characters, the extension kept.
        {longChinese + ".m4a", longChinese.substr(0, 195) + ".m4a"},
        // Malformed text from an answer: cut where the limit is, never to nothing.
        {"\xC3" + std::string(300, '\xAE'), "\xC3" + std::string(199, '\xAE')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeEntryFileName(c.name), c.expected) << c.name;
        EXPECT_LE(SafeEntryFileName(c.name).size(), 200u);
    }
}

}  // namespace
}  // namespace tovrin
