/*
 * Builds one program's state from its Options and tears it down again. Members are constructed in
 * the header's declaration order, so each one handed to a later member already exists by then.
 * Both settings files are opened through OpenIni before anything reads them. Shutdown, which the
 * destructor also calls, stops every worker while the members it touches still exist.
 */
#include "session.h"

#include <algorithm>

#include "core/download_root.h"
#include "core/program_folder.h"
#include "core/settings_keys.h"

namespace tovrin {

namespace {

IniFile OpenIni(const std::filesystem::path& path) {
    IniFile file(path);
    // Stale temporaries are removed on open, before any member reads or writes the file.
    file.RemoveStaleTemporaries();  // left by a copy killed mid-write
    return file;
}

}  // namespace

Session::Options Session::Options::ForThisProgram() {
    Options options;
    options.programFolder = ProgramFolder();
    options.defaultDownloadRoot = DefaultDownloadRoot();
    return options;
}

// Initialization follows declaration order, not the order written here; options_ is first, so
// every later initializer reads options_ and never the moved-from parameter.
Session::Session(Desktop& desktop, Options options)
    : options_(std::move(options)),
      setup_(OpenIni(options_.programFolder / "setup.ini")),
      historyFile_(OpenIni(options_.programFolder / "History.ini")),
      http_({.cancel = &shutdown_}),
      downloader_(options_.downloader),
      queue_(downloader_, setup_, desktop),
      history_(historyFile_),
      servicePace_(options_.servicePace),
      command_(
          {setup_, queue_, history_, desktop, http_, options_.endpoints, shutdown_, servicePace_},
          options_.downloadRoot ? *options_.downloadRoot
                                : StartDownloadRoot(setup_, options_.defaultDownloadRoot.empty()
                                                                ? options_.programFolder / "Tovrin"
                                                                : options_.defaultDownloadRoot)),
      outcome_(command_, queue_, history_),
      waiting_(command_, outcome_, downloader_,
               {options_.articlePace.value_or(ArticlePaceSetting()), options_.coolDown}),
      forms_(setup_, options_.programFolder / "History.ini", command_, outcome_, desktop) {}

// Three seconds unless set; a stored -5 gives 0 s and 7200 gives 3600 s, so at most an hour
// between page reads.
std::chrono::milliseconds Session::ArticlePaceSetting() {
    const int seconds = setup_.ReadInteger(setting::kSection, setting::kArticlePace, 3);
    return std::chrono::seconds(std::clamp(seconds, 0, 3600));
}

Session::~Session() {
    Shutdown();
}

bool Session::IsWorking() const {
    return command_.IsRunning() || downloader_.IsBusy();
}

void Session::Shutdown() {
    // The token is cancelled before the waits, so the command's thread sees it and ends rather
    // than being waited out.
    shutdown_.Cancel();
    command_.Wait();
    forms_.Stop();
    downloader_.Shutdown();
}

}  // namespace tovrin
