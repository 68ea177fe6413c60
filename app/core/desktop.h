#pragma once

// How the program's core reaches the user. The main window implements it with widgets,
// `Tovrin get` with the terminal, and the tests with a recorder that answers from a script; the
// core itself never opens a window.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovrin {

// The pages of the main window, by index.
enum class Page { Gallery = 0, Downloads = 1, History = 2, Feedback = 3 };

enum class MessageIcon { None, Information, Warning, Question, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

class Desktop {
  public:
    virtual ~Desktop() = default;

    // A message box kept on top; returns the button the user chose.
    virtual Answer ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                               MessageButtons buttons) = 0;
    // The busy overlay: shown while an article page is read (ArticleCommand::IsReading).
    virtual void ShowBusy(bool show) = 0;
    virtual void SetCaption(std::string_view caption) = 0;
    // A line the user reads without a message box: the window's status bar, the terminal's
    // standard error.
    virtual void ShowStatus(std::string_view text) = 0;
    virtual void ShowPage(Page page) = 0;
    virtual void PlaySound(std::string_view name) = 0;
    virtual void OpenFolder(const std::filesystem::path& folder) = 0;
    virtual void CopyText(std::string_view text) = 0;
    // A finished file joins the gallery at its place in the article (the order of its entry in
    // the queue, 0 first), so the gallery, and every export of it, follows the article whatever
    // order the files arrive in.
    virtual void AddToGallery(const std::filesystem::path& file, std::size_t place) = 0;
    virtual void ClearGallery() = 0;
};

// The program's report of an error that ended a command: the error's text with a full stop, the
// program's name as caption.
inline void ReportError(Desktop& desktop, std::string text) {
    if (!text.empty() && text.back() != '.' && !text.ends_with("。")) {
        text += '.';
    }
    desktop.ShowMessage(text, "Tovrin", MessageIcon::Error, MessageButtons::Ok);
}

}  // namespace tovrin
