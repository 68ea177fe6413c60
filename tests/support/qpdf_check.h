#pragma once

// qpdf's own check of a PDF, as `qpdf --check` makes it: the cross-reference table, every object
// and the length and encoding of every stream, the page tree and each page's content. For the
// PDFs the program writes object by object itself, which no library vouches for.

#include <gtest/gtest.h>

#include <filesystem>

namespace tovrin::test {

// Success when qpdf finds neither an error nor a warning in the file; otherwise a failure with
// what it said.
::testing::AssertionResult PassesQpdfCheck(const std::filesystem::path& pdf);

}  // namespace tovrin::test
