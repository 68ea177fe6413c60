#pragma once

// The forms written with every saved article beside its page (Markdown, an EPUB, a PDF): once an
// article has ended saved, with every file it was going to get, its folder is converted off the
// owner's thread, one article after the other, while the next article is already at work.
// Which forms: setup.ini's choice, or those given for this run (`Tovrin get --format`).

#include <QObject>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "article/article_command.h"
#include "convert/convert.h"
#include "core/desktop.h"
#include "platform/background_job.h"
#include "platform/ini_file.h"
#include "session/article_outcome.h"

namespace tovrin {

class SavedForms : public QObject {
    Q_OBJECT
  public:
    SavedForms(IniFile& setup, std::filesystem::path history, ArticleCommand& command,
               ArticleOutcome& outcome, Desktop& desktop, QObject* parent = nullptr);

    // This run writes these forms, whatever setup.ini says.
    void SetForms(std::vector<ConvertFormat> forms) { given_ = std::move(forms); }
    // The forms written with the next article saved.
    std::vector<ConvertFormat> Forms() const;

    // No conversion runs or waits.
    bool Idle() const { return waiting_.empty() && !job_.IsRunning(); }
    // Cancels what runs and drops what waits; nothing of them runs afterwards.
    void Stop();

  Q_SIGNALS:
    // One article's forms have ended: `written` the files made; `complete` false when a failure,
    // which the status line names, ended them early.
    void settled(const std::vector<std::filesystem::path>& written, bool complete);

  private:
    struct Article {
        std::filesystem::path folder;
        std::vector<ConvertFormat> forms;
    };
    void Saved(bool saved);
    void StartNext();

    IniFile& setup_;
    std::filesystem::path history_;
    ArticleCommand& command_;
    Desktop& desktop_;
    std::optional<std::vector<ConvertFormat>> given_;
    std::deque<Article> waiting_;
    BackgroundJob job_;
};

// The forms of a list such as "md,pdf" ("html", the saved page itself, is always written and
// names no form here); none when a name is no form.
std::optional<std::vector<ConvertFormat>> ParseFormList(std::string_view list);
// The forms setup.ini chooses.
std::vector<ConvertFormat> SavedFormsOf(const IniFile& setup);
// The list setup.ini keeps: "md,epub,pdf".
std::string FormListText(const std::vector<ConvertFormat>& forms);

}  // namespace tovrin
