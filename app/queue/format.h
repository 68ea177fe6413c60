#pragma once

// The figures of the download list as text.

#include <QLocale>

#include <string>

namespace tovrin {

// Two decimals with the locale's separators and the unit b, Kb or Mb (there is none above Mb).
std::string FormatByteSize(double bytes, const QLocale& locale = QLocale());

// "1 d 2 h 3 m 4 s", days and hours only when there are any. The counts are 16-bit, as the
// list has always shown them: above 65535 minutes they wrap around.
std::string FormatDuration(double seconds);

}  // namespace tovrin
