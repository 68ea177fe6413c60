/*
 * Implements Desktop for tests by storing every call in a public field, so a test runs the code
 * and then inspects what it showed, played, opened or copied. Questions asked through ShowMessage
 * take their answers from the answers queue, front first, and get a fixed default once it is
 * empty. Nothing reaches a real window, sound or clipboard.
 */
#pragma once

// A desktop that records what the program asked of it and answers questions from a script.

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/desktop.h"

namespace tovrin::test {

class RecordingDesktop : public Desktop {
  public:
    struct Message {
        std::string text;
        std::string caption;
        MessageIcon icon;
        MessageButtons buttons;
    };

    Answer ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                       MessageButtons buttons) override {
        // Each message is recorded before its answer is chosen, scripted or not.
        messages.push_back({std::string(text), std::string(caption), icon, buttons});
        if (answers.empty()) {
            // With no scripted answer left, YesNo gives No, Ok gives Ok, and every other button
            // set gives Cancel.
            return buttons == MessageButtons::YesNo
                       ? Answer::No
                       : (buttons == MessageButtons::Ok ? Answer::Ok : Answer::Cancel);
        }
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowBusy(bool show) override {
        // busy holds only the latest state, while busyChanges keeps every call in order, repeats
        // included, so a test can check show and hide pairs.
        busy = show;
        busyChanges.push_back(show);
    }
    void SetCaption(std::string_view text) override { windowCaption = text; }
    void ShowStatus(std::string_view text) override { statusLines.emplace_back(text); }
    // Both gallery lists are cleared together so that gallery[i] and galleryPlaces[i] keep
    // describing the same file.
    void ClearGallery() override {
        gallery.clear();
        galleryPlaces.clear();
    }
    void ShowPage(Page page) override { pages.push_back(page); }
    void PlaySound(std::string_view name) override { sounds.emplace_back(name); }
    void OpenFolder(const std::filesystem::path& folder) override { folders.push_back(folder); }
    void CopyText(std::string_view text) override { clipboard = text; }
    void AddToGallery(const std::filesystem::path& file, std::size_t place) override {
        gallery.push_back(file);
        galleryPlaces.push_back(place);
    }

    // Consumed by ShowMessage only; extra answers left over are simply never read.
    std::deque<Answer> answers;  // the next answers to questions, in order
    bool busy = false;
    std::vector<bool> busyChanges;
    std::string windowCaption;
    std::vector<std::string> statusLines;
    std::vector<Message> messages;
    std::vector<Page> pages;
    std::vector<std::string> sounds;
    std::vector<std::filesystem::path> folders;
    std::string clipboard;
    std::vector<std::filesystem::path> gallery;  // in the order the files were added
    std::vector<std::size_t> galleryPlaces;      // the place each was given
};

}  // namespace tovrin::test
