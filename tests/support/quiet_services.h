#pragma once

// Desktop services that do nothing: for benchmarks of the window, which must not open folders,
// play sounds, touch the clipboard or start programs.

#include "shell/desktop_services.h"

namespace tovrin::test {

struct QuietServices : DesktopServices {
    void OpenFolder(const std::filesystem::path&) override {}
    bool OpenFile(const std::filesystem::path&) override { return true; }
    bool HasApplicationFor(const std::filesystem::path&) override { return true; }
    void OpenUrl(std::string_view) override {}
    void PlaySound(std::string_view) override {}
    std::string ReadClipboardText() override { return {}; }
    void CopyTextToClipboard(std::string_view) override {}
    bool StartProgram(const std::filesystem::path&, const std::vector<std::string>&) override {
        return false;
    }
    void EndProgram() override {}
};

}  // namespace tovrin::test
