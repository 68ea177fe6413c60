// Reading the update server's descriptor and comparing versions as decimal numbers.

#include "update/update_descriptor.h"
#include "common/version_number.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// Numeric members are kept as their text (2.8 gives "2.8"), and MustUpdate is mandatory for "1" or
// 1 but not for "yes". Extra members are ignored. Anything that is not a complete JSON object
// gives no descriptor.
TEST(UpdateDescriptor, ReadsTheThreeMembersAsTextAndNothingFromANonObject) {
    const auto full = ParseUpdateDescriptor(
        R"({"Ver":"2.80","ZipFile":"tovrin-2.80.zip","MustUpdate":"1","Other":[1,2]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version, "2.80");
    EXPECT_EQ(full->zipFile, "tovrin-2.80.zip");
    EXPECT_TRUE(full->Mandatory());

    const auto numbers = ParseUpdateDescriptor(R"({"Ver":2.8,"MustUpdate":1})");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->version, "2.8");
    EXPECT_EQ(numbers->zipFile, "");
    EXPECT_TRUE(numbers->Mandatory());

    EXPECT_FALSE(ParseUpdateDescriptor(R"({"Ver":"2.80","MustUpdate":"yes"})")->Mandatory());
    for (const char* text : {"", "<html>404</html>", "[1,2]", "\"2.80\"", "{\"Ver\":"}) {
        EXPECT_FALSE(ParseUpdateDescriptor(text)) << text;
    }
}

// ParseVersion allows surrounding blanks but rejects empty text, letters, a trailing suffix or a
// comma. Comparing the parsed doubles makes equal versions not newer.
TEST(UpdateDescriptor, VersionsCompareAsDecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"2.79", 2.79},
        {"2.8", 2.8},
        {"2.100", 2.1},
        {" 2.80 ", 2.8},
        {"3", 3.0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"2.80beta", std::nullopt},
        {"2,80", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ParseVersion(text), value) << '"' << text << '"';
    }
    EXPECT_GT(*ParseVersion("2.8"), 2.79);
    EXPECT_LT(*ParseVersion("2.100"), 2.79);
    EXPECT_FALSE(*ParseVersion("2.79") > 2.79) << "equal is not newer";
}

}  // namespace
}  // namespace tovrin
