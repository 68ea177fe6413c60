#pragma once

// Small things many tests need: a file's bytes, a folder of their own, an application object.

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/last_resort.h"

namespace tovrin::test {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An empty folder named after the running test, removed with the object.
class TempFolder {
  public:
    TempFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("tovrin-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

// Errors that escaped an event handler, in order: as the program does, the test application
// records them (the program shows them) and its event loop goes on.
inline std::vector<std::string>& EscapedErrors() {
    static std::vector<std::string> errors;
    return errors;
}

// The programs' own last resort, recording.
template <typename Application>
class CatchingApplication : public LastResortApplication<Application> {
  public:
    CatchingApplication(int& argc, char** argv)
        : LastResortApplication<Application>(
              argc, argv, [](const std::string& what) { EscapedErrors().push_back(what); }) {}
};

// The session's caches and settings stay untouched: a test process keeps its own, removed by
// nobody but small (thumbnails, autostart entries) and under the temporary folder.
inline void IsolateFromSession() {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tovrin-test-home-" + std::to_string(::getpid()));
    for (const char* variable : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        ::setenv(variable, (home / variable).c_str(), 1);
    }
}

// The one application object of a test process, made on first use.
inline void EnsureCoreApplication() {
    if (QCoreApplication::instance() == nullptr) {
        IsolateFromSession();
        static char name[] = "tovrin_test";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        static CatchingApplication<QCoreApplication> app(argc, argv);
    }
}

}  // namespace tovrin::test
