#pragma once

// A saved article read back from its folder: the page the program wrote (`<title>.html`, its
// pictures in Images/, its media in Videos/ and Musics/), what the page says about the article,
// and what the history recorded when it was saved.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/result.h"
#include "convert/article_body.h"
#include "platform/ini_file.h"

namespace tovrin {

struct ArticleInfo {
    std::string title;
    std::string account;  // the official account's name
    std::string author;
    std::string published;  // "2018-03-19T05:30:00+08:00", or a date alone; empty when unknown
    std::string source;     // the article's address
    std::string saved;      // "2024-05-01T10:00:00" (the saving machine's time); empty when unknown
    std::string cover;  // the cover picture's path in the folder ("Images/00031.jpeg"), or empty
};

// What History.ini says of the articles it lists: the address and the time of saving, by article
// folder. Read once for a whole conversion.
class SavedRecords {
  public:
    struct Record {
        std::string link;
        std::string time;  // as the history writes it: "2024/5/1 10:00:00"
    };
    SavedRecords() = default;
    explicit SavedRecords(const IniFile& history);

    // The record of the article in `folder`: the entry whose folder is this one, or whose name
    // is the folder's name.
    std::optional<Record> Find(const std::filesystem::path& folder) const;

  private:
    std::map<std::string, Record> byFolder_;
    std::map<std::string, Record> byName_;
};

struct SavedArticle {
    std::filesystem::path folder;
    std::filesystem::path page;  // the saved page in it
    ArticleInfo info;
    Blocks body;
};

// Reads the article saved in `folder`. Fails, saying why, when the folder holds no saved page or
// the page cannot be read.
Result<SavedArticle> ReadSavedArticle(const std::filesystem::path& folder,
                                      const SavedRecords& records);

// The saved page of an article folder: "<folder name>.html", or the one page the folder holds.
std::optional<std::filesystem::path> SavedPageOf(const std::filesystem::path& folder);

// The way from a folder to an article folder as the start of a relative URL path ("../文章/"),
// for links to its files from a file written elsewhere; empty for the folder itself.
std::string FolderLink(const std::filesystem::path& from, const std::filesystem::path& to);

// What the page says about the article (its meta elements and the values of its scripts); the
// title falls back on `fallbackTitle` (the folder's name).
ArticleInfo ReadArticleInfo(std::string_view page, const HtmlDocument& document,
                            std::string_view fallbackTitle);

}  // namespace tovrin
