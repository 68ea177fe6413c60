/*
 * Tests HasApplicationFor, which tells whether an installed desktop application can open a MIME
 * type, given the user's and the system's configuration and data folders. UserDesktop builds such
 * folders inside a temporary folder and writes desktop entries and mimeapps.list files into them.
 * Each case arranges one desktop this way and then asks about a .docx.
 */
#include "platform/mime_applications.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

constexpr char kDocx[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// A desktop of its own in a folder: a user's and a system's configuration and data folders.
class UserDesktop {
  public:
    UserDesktop() {
        // User folders come before system ones in each list, which is how a user's file can hide
        // the system's.
        folders_.config = {folder_ / "home-config", folder_ / "etc-xdg"};
        folders_.data = {folder_ / "home-data", folder_ / "usr-share"};
    }

    void Write(const fs::path& relative, const std::string& text) {
        fs::create_directories((folder_ / relative).parent_path());
        std::ofstream(folder_ / relative) << text;
    }
    void Entry(const std::string& relative, const std::string& keys) {
        // Entries go in the system data folder with a runnable Exec line; the keys passed in add a
        // MimeType list or flags such as Hidden.
        Write("usr-share/applications/" + relative,
              "[Desktop Entry]\nType=Application\nName=A program\nExec=program %f\n" + keys);
    }

    // A mimeapps.list whose group names these desktop entries for a .docx.
    void List(const fs::path& where, const std::string& group, const std::string& ids) {
        Write(where, "[" + group + "]\n" + kDocx + "=" + ids + "\n");
    }

    bool Handles(const char* type = kDocx) const { return HasApplicationFor(type, folders_); }

  private:
    test::TempFolder folder_;
    XdgFolders folders_;
};

TEST(HasApplicationFor, AnInstalledApplicationOfTheTypeItself) {
    struct Case {
        const char* what;
        std::function<void(UserDesktop&)> arrange;
        bool handled;
    };
    const std::string lists = std::string("MimeType=text/plain;") + kDocx + ";\n";
    const Case cases[] = {
        {"nothing installed", [](UserDesktop&) {}, false},
        {"an entry listing the type", [&](UserDesktop& d) { d.Entry("writer.desktop", lists); },
         true},
        {"in a vendor folder", [&](UserDesktop& d) { d.Entry("kde4/words.desktop", lists); }, true},
        {"only the zip archive it is a kind of",
         [](UserDesktop& d) { d.Entry("ark.desktop", "MimeType=application/zip;\n"); }, false},
        {"a hidden entry",
         [&](UserDesktop& d) { d.Entry("writer.desktop", lists + "Hidden=true\n"); }, false},
        {"a program that is not installed",
         [&](UserDesktop& d) {
             // A TryExec naming a missing program marks the entry as not installed.
             d.Entry("writer.desktop", lists + "TryExec=/nonexistent/writer\n");
         },
         false},
        {"a user's own entry hides the system's",
         [&](UserDesktop& d) {
             d.Entry("writer.desktop", lists);
             // The user's entry has the same id as the system's, so its Hidden=true wins.
             d.Write("home-data/applications/writer.desktop", "[Desktop Entry]\nHidden=true\n");
         },
         false},
        {"a default naming an installed entry",
         [](UserDesktop& d) {
             d.Entry("viewer.desktop", "MimeType=image/png;\n");
             d.List("home-config/mimeapps.list", "Default Applications", "viewer.desktop");
         },
         true},
        {"a default naming nothing installed",
         [](UserDesktop& d) {
             // A default that points at an entry which does not exist does not count.
             d.List("home-config/mimeapps.list", "Default Applications", "gone.desktop;");
         },
         false},
        {"an association the user removed",
         [&](UserDesktop& d) {
             d.Entry("writer.desktop", lists);
             d.List("home-config/mimeapps.list", "Removed Associations", "writer.desktop;");
         },
         false},
        {"added in the system's list",
         [](UserDesktop& d) {
             // The entry itself lists no types; the association in the system's mimeapps.list
             // alone makes it handle .docx.
             d.Entry("viewer.desktop", "");
             d.List("usr-share/applications/mimeapps.list", "Added Associations",
                    "viewer.desktop;");
         },
         true},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh desktop, so nothing carries over between cases.
        UserDesktop desktop;
        c.arrange(desktop);
        EXPECT_EQ(desktop.Handles(), c.handled) << c.what;
    }
}

}  // namespace
}  // namespace tovrin
