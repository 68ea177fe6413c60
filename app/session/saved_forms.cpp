/*
 * Converts each saved article into the chosen forms in the background, one article at a time.
 * ArticleOutcome's ended signal queues the article's folder with its forms. StartNext runs a job
 * that converts the forms in order. The callable the job returns shows any failure, emits settled
 * and starts the next waiting article. The forms come from given_ when set and otherwise from the
 * setting.
 */
#include "saved_forms.h"

#include <algorithm>

#include "common/text_helpers.h"
#include "core/settings_keys.h"

namespace tovrin {

// Lowercases each comma-separated name and skips empty names and "html". A repeated form is kept
// once, in first-seen order. One unknown name makes the whole result nullopt, but an empty list
// gives an empty vector.
std::optional<std::vector<ConvertFormat>> ParseFormList(std::string_view list) {
    std::vector<ConvertFormat> forms;
    std::size_t at = 0;
    // The <= lets the segment after a final comma be visited, so "md," ends on an empty name that
    // is skipped.
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string name = LowerAscii(TrimControls(list.substr(at, end - at)));
        at = end + 1;
        if (name.empty() || name == "html") {
            continue;
        }
        const std::optional<ConvertFormat> form = ParseConvertFormat(name);
        if (!form) {
            return std::nullopt;
        }
        if (std::find(forms.begin(), forms.end(), *form) == forms.end()) {
            forms.push_back(*form);
        }
    }
    return forms;
}

std::string FormListText(const std::vector<ConvertFormat>& forms) {
    std::string text;
    for (const ConvertFormat form : forms) {
        text += text.empty() ? "" : ",";
        // Any form other than Markdown or Epub is written as "pdf".
        text += form == ConvertFormat::Markdown ? "md"
                : form == ConvertFormat::Epub   ? "epub"
                                                : "pdf";
    }
    return text;
}

SavedForms::SavedForms(IniFile& setup, std::filesystem::path history, ArticleCommand& command,
                       ArticleOutcome& outcome, Desktop& desktop, QObject* parent)
    : QObject(parent),
      setup_(setup),
      history_(std::move(history)),
      command_(command),
      desktop_(desktop) {
    // Direct: the article's folder is still the command's until the next article starts.
    connect(&outcome, &ArticleOutcome::ended, this, [this](bool saved) { Saved(saved); });
}

std::vector<ConvertFormat> SavedFormsOf(const IniFile& setup) {
    // A list written by hand with a name it does not know still writes the forms it names.
    std::vector<ConvertFormat> forms;
    const std::string list = setup.ReadString(setting::kSection, setting::kSavedForms, "");
    std::size_t at = 0;
    // Each comma segment is parsed on its own: with "pdf,foo,epub" and foo unknown, ParseFormList
    // rejects the whole list, but here only foo drops.
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        if (const auto known = ParseFormList(std::string_view(list).substr(at, end - at))) {
            for (const ConvertFormat form : *known) {
                if (std::find(forms.begin(), forms.end(), form) == forms.end()) {
                    forms.push_back(form);
                }
            }
        }
        at = end + 1;
    }
    return forms;
}

std::vector<ConvertFormat> SavedForms::Forms() const {
    return given_ ? *given_ : SavedFormsOf(setup_);
}

// Nothing is queued when the page was not saved, the command has no folder, or no form is chosen.
void SavedForms::Saved(bool saved) {
    const std::filesystem::path folder = command_.State().articleDir;
    std::vector<ConvertFormat> forms = Forms();
    if (!saved || folder.empty() || forms.empty()) {
        return;
    }
    waiting_.push_back({folder, std::move(forms)});
    StartNext();
}

void SavedForms::StartNext() {
    // At most one job runs. Each job's completion calls StartNext again, which chains through
    // waiting_.
    if (job_.IsRunning() || waiting_.empty()) {
        return;
    }
    Article article = std::move(waiting_.front());
    waiting_.pop_front();
    job_.Start(
        [this, article = std::move(article)](const CancelToken& cancel) -> BackgroundJob::Step {
            std::vector<std::filesystem::path> written;
            Status failed;
            try {
                // Files written by earlier forms are kept, and the first failing form stops the
                // remaining ones for this article.
                for (const ConvertFormat form : article.forms) {
                    Result<std::vector<std::filesystem::path>> files = ConvertArticles(
                        {article.folder}, form, {}, {.history = history_}, {.cancel = &cancel});
                    if (!files.Ok()) {
                        failed = files.GetStatus();
                        break;
                    }
                    written.insert(written.end(), files->begin(), files->end());
                }
            } catch (const Cancelled&) {
                // The empty step emits no settled and starts no further article.
                return {};  // the session is closing
            }
            return [this, written = std::move(written), failed] {
                if (!failed.Ok()) {
                    desktop_.ShowStatus("没有转换：" + failed.Error());  // the forms before it stay
                }
                Q_EMIT settled(written, failed.Ok());
                StartNext();
            };
        });
}

// waiting_ is cleared before cancelling so nothing new starts. Wait blocks until the running job
// has returned.
void SavedForms::Stop() {
    waiting_.clear();
    job_.Cancel();
    job_.Wait();
}

}  // namespace tovrin
