#pragma once

#include <filesystem>

namespace tovrin {

// A folder of the updater's own, made with a random name under `parent` (readable by this user
// only) and removed with everything in it when the object goes. Throws UpdateError when it
// cannot be made.
class WorkFolder {
  public:
    WorkFolder(const std::filesystem::path& parent, const char* prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace tovrin
