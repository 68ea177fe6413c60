#pragma once

#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace tovrin {

// The program's folder dialog, opening on `preset` when it names a folder: the folder the user
// chose, nothing on a cancel. `editBox` lets the user type a path; without `newFolderButton` no
// folder can be made.
std::optional<std::filesystem::path> PickFolder(QWidget* parent, const std::string& title,
                                                const std::string& preset, bool editBox,
                                                bool newFolderButton);

}  // namespace tovrin
