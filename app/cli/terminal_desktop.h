#pragma once

// The desktop of `Tovrin get`: messages go to standard error in the program's own words; there
// is no window, gallery, sound or folder to show.

#include <cstdio>
#include <string>

#include "core/desktop.h"

namespace tovrin {

class TerminalDesktop : public Desktop {
  public:
    Answer ShowMessage(std::string_view text, std::string_view caption, MessageIcon,
                       MessageButtons buttons) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        // Nobody can answer: questions get the cautious answer.
        return buttons == MessageButtons::Ok
                   ? Answer::Ok
                   : (buttons == MessageButtons::YesNo ? Answer::No : Answer::Cancel);
    }
    void ShowBusy(bool) override {}
    void SetCaption(std::string_view) override {}
    void ShowStatus(std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
    void ShowPage(Page) override {}
    void PlaySound(std::string_view) override {}
    void OpenFolder(const std::filesystem::path&) override {}
    void CopyText(std::string_view) override {}
    void AddToGallery(const std::filesystem::path&, std::size_t) override {}
    void ClearGallery() override {}
};

}  // namespace tovrin
