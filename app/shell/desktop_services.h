#pragma once

// What the window asks of the session: open folders and addresses, play a sound, the clipboard,
// start another program or end this one.
// The window gets the real services; tests hand it a recorder, so no test ever touches the
// session's clipboard, folders or speakers.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sound.h"

namespace tovrin {

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;
    virtual void OpenFolder(const std::filesystem::path& folder) = 0;
    // Opens a file with the desktop's handler for its kind; false when it could not be handed
    // over (the opener starting counts as success, whether or not anything shows the file).
    virtual bool OpenFile(const std::filesystem::path& file) = 0;
    // Whether the desktop has an application for the file's kind (known by its name).
    virtual bool HasApplicationFor(const std::filesystem::path& file) = 0;
    virtual void OpenUrl(std::string_view url) = 0;
    virtual void PlaySound(std::string_view name) = 0;
    virtual std::string ReadClipboardText() = 0;
    virtual void CopyTextToClipboard(std::string_view text) = 0;
    // Starts a program on its own, in its folder (it outlives this one); false when it could not
    // be started.
    virtual bool StartProgram(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments) = 0;
    // Ends this program at once.
    virtual void EndProgram() = 0;
};

// The user's desktop itself: its file manager, browser, sound and clipboard.
class SystemDesktopServices : public DesktopServices {
  public:
    void OpenFolder(const std::filesystem::path& folder) override;
    bool OpenFile(const std::filesystem::path& file) override;
    bool HasApplicationFor(const std::filesystem::path& file) override;
    void OpenUrl(std::string_view url) override;
    void PlaySound(std::string_view name) override;
    std::string ReadClipboardText() override;
    void CopyTextToClipboard(std::string_view text) override;
    bool StartProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments) override;
    void EndProgram() override;

  private:
    SoundPlayer sounds_;
};

}  // namespace tovrin
