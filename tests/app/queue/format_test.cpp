/*
 * Checks two formatters. FormatByteSize divides by 1024 no further than Mb and prints two decimals
 * with the locale's separators, so 2^30 bytes shows as "1,024.00 Mb". FormatDuration splits
 * seconds into d, h, m and s. It omits days, and also hours, when they are zero, drops fractions
 * and shows negative input as zero.
 */
#include "queue/format.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(FormatByteSize, UsesTheLocaleAndStopsAtMb) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        double bytes;
        const char* expected;
    };
    for (const auto& c :
         {Case{0, "0.00 b"}, Case{1023, "1,023.00 b"}, Case{1024, "1.00 Kb"}, Case{1536, "1.50 Kb"},
          Case{1048576, "1.00 Mb"}, Case{1073741824.0, "1,024.00 Mb"}}) {
        EXPECT_EQ(FormatByteSize(c.bytes, english), c.expected) << c.bytes;
    }
    EXPECT_EQ(FormatByteSize(1536, QLocale(QLocale::German, QLocale::Germany)), "1,50 Kb");
}

TEST(FormatDuration, CountsDaysHoursMinutesSeconds) {
    struct Case {
        double seconds;
        const char* expected;
    };
    for (const auto& c : {Case{0, "0 m 0 s"}, Case{59.9, "0 m 59 s"}, Case{3725, "1 h 2 m 5 s"},
                          Case{86400, "1 d 0 h 0 m 0 s"}, Case{90000, "1 d 1 h 0 m 0 s"},
                          Case{65536 * 60.0 + 5, "0 m 5 s"},  // 16-bit minutes wrap around
                          Case{-3, "0 m 0 s"}}) {
        EXPECT_EQ(FormatDuration(c.seconds), c.expected) << c.seconds;
    }
}

}  // namespace
}  // namespace tovrin
