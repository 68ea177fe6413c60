#pragma once

#include <string>

class QWidget;

namespace tovrin {

// The program's folder dialog, opening on `path` when it names a folder. True when the user chose
// one; `path` then holds it. On a cancel `path` keeps a preset that exists and is emptied
// otherwise. `editBox` lets the user type a path; without `newFolderButton` no folder can be made.
bool PickFolder(QWidget* parent, const std::string& title, std::string& path, bool editBox,
                bool newFolderButton);

}  // namespace tovrin
