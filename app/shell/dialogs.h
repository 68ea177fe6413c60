#pragma once

// What the window asks the user in dialogs of its own: message boxes, the save dialog and the
// picture folder picker. The program uses the real dialogs; tests hand in a script.

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/desktop.h"

namespace tovrin {

struct Dialogs {
    struct SaveRequest {
        QString filter;         // "PDF Files (*.PDF)"
        QString defaultSuffix;  // added when the user types a name without one
        QString proposedName;
        QString folder;
    };
    std::function<Answer(QWidget* parent, std::string_view text, std::string_view caption,
                         MessageIcon icon, MessageButtons buttons)>
        message;
    // The file chosen to save to; none when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const SaveRequest&)>
        saveFile;
    // The folder picker of the gallery's folder load; none when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> pickPictureFolder;

    // These, with the real dialog in place of each one not given.
    Dialogs WithSystemDialogs() const;
};

}  // namespace tovrin
