#pragma once

// The download history: every saved article as a section of History.ini (named after the
// article folder, holding the time of saving, the folder, the address and, once its files have
// ended, whether they all arrived), and the model the history list shows, newest first.

#include <QAbstractTableModel>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace tovrin {

class DownloadHistory : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Files: whether the article's files all arrived ("1" or "0"; empty for entries written before
    // that was recorded).
    enum Column { Number, Time, Title, Folder, Link, Files };
    static constexpr int kColumns = 6;

    // The list is read from the file, once, when it is first asked for (a program that only
    // records articles never reads it): the section written last becomes the top row.
    explicit DownloadHistory(IniFile& file, QObject* parent = nullptr);

    // Records a saved article in the file, its keys in one replace — its files not yet all there
    // ("文件齐全=0" until SetFilesComplete) — and at the top of the list (a title seen before keeps
    // its place in the file, with new values). When the file cannot be written the list is
    // unchanged.
    Status AddHistory(const std::string& time, const std::string& title, const std::string& folder,
                      const std::string& link);

    // Records whether the files of the article saved under `title` all arrived, in its section
    // and its row.
    Status SetFilesComplete(const std::string& title, bool complete);

    const std::string& Cell(int row, Column column) const;
    // Whether the article at `link` (by ArticleAddressKey) is recorded with all its files.
    bool SavedWhole(const std::string& link) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    using Row = std::array<std::string, kColumns>;
    const std::vector<Row>& Rows() const;

    IniFile& file_;
    mutable std::optional<std::vector<Row>> rows_;
};

// Keys of a history section.
inline constexpr char kHistoryTime[] = "下载时间";
inline constexpr char kHistoryFolder[] = "保存文件夹";
inline constexpr char kHistoryLink[] = "原文链接";
inline constexpr char kHistoryFilesComplete[] = "文件齐全";

}  // namespace tovrin
