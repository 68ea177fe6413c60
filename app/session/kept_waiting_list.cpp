/*
 * Keeps the waiting addresses on disk. The constructor reads the last run's left-over addresses
 * and connects the waiting line's changes to a zero-interval single-shot timer. Several changes in
 * one turn therefore restart one timer and cause one Write. Each Write lists the line's unsaved
 * addresses, then the left-over ones, and replaces the file atomically.
 */
#include "kept_waiting_list.h"

#include <utility>

#include "common/text_helpers.h"
#include "platform/atomic_file.h"
#include "platform/file_bytes.h"

namespace tovrin {

// A last line without '\n' is still taken whole. Example: "a\n\n# x\nb" gives {"a", "b"}.
std::vector<std::string> AddressLines(std::string_view text) {
    std::vector<std::string> addresses;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimControls(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && !line.starts_with('#')) {
            addresses.emplace_back(line);
        }
    }
    return addresses;
}

KeptWaitingList::KeptWaitingList(WaitingArticles& waiting, const CancelToken& shutdown,
                                 std::filesystem::path file, Desktop& desktop, QObject* parent)
    : QObject(parent),
      waiting_(waiting),
      shutdown_(shutdown),
      file_(std::move(file)),
      desktop_(desktop),
      leftOver_(AddressLines(ReadFileBytes(file_).value_or(std::string()))) {
    // What a write cut off by a crash or a kill left beside the file (one window at a time).
    RemoveStaleTemporaries(file_);
    writeSoon_.setSingleShot(true);
    writeSoon_.setInterval(0);
    connect(&writeSoon_, &QTimer::timeout, this, &KeptWaitingList::Write);
    connect(&waiting_, &WaitingArticles::changed, &writeSoon_, qOverload<>(&QTimer::start));
}

void KeptWaitingList::Resume() {
    // leftOver_ is emptied first, so the following Write lists each address once, from the line.
    for (const std::string& address : std::exchange(leftOver_, {})) {
        waiting_.Give(address);  // a refused one is told by the command
    }
    Write();
}

void KeptWaitingList::Forget() {
    leftOver_.clear();
    Write();
}

void KeptWaitingList::Write() {
    // Stops a pending timer so a direct call is not followed by a second, identical write.
    writeSoon_.stop();
    if (shutdown_.IsCancelled()) {
        return;
    }
    std::string text;
    std::vector<std::string> addresses = waiting_.Unsaved();
    addresses.insert(addresses.end(), leftOver_.begin(), leftOver_.end());
    for (const std::string& address : addresses) {
        text += address;
        text += '\n';
    }
    const Status written = WriteFileAtomically(file_, text);
    // Only a change from success to failure is shown; a later success re-arms the message.
    if (!written.Ok() && !failed_) {
        desktop_.ShowStatus(written.Error() + "：等候下载的文章没有记下");
    }
    failed_ = !written.Ok();
}

}  // namespace tovrin
