#include "article_command.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "article/article_page.h"
#include "article/page_fetch.h"
#include "article/unavailable_page.h"
#include "core/request_failure.h"
#include "media/media_context.h"
#include "media/tencent_video.h"
#include "media/voices_and_songs.h"
#include "media/wechat_video.h"
#include "platform/html_document.h"

namespace tovrin {

namespace {

// What the user reads when the page cannot be had, by why: an address no client can read is no
// article address; anything else names what went wrong on the way.
std::string PageFailureText(const HttpResponse& response) {
    switch (response.failure) {
        case HttpFailure::BadAddress:
            return "无效的网址！";
        case HttpFailure::TooLarge:
            return "文章页面超过 64 MB，不像是一篇文章，已停止读取。";
        default:
            return "无法读取文章页面：" + DescribeRequestFailure(response) + "。";
    }
}

}  // namespace

std::string HistoryTimeText(const QDateTime& moment) {
    const QString format = moment.time() == QTime(0, 0) ? QStringLiteral("yyyy/M/d")
                                                        : QStringLiteral("yyyy/M/d H:mm:ss");
    return moment.toString(format).toStdString();
}

ArticleCommand::ArticleCommand(Services services, std::filesystem::path downloadRoot,
                               QObject* parent)
    : QObject(parent), services_(services), downloadRoot_(std::move(downloadRoot)) {}

ArticleCommand::~ArticleCommand() {
    // Work still going may wait for this thread; only a cancelled one is sure to end.
    assert(!job_.IsRunning() || services_.cancel.IsCancelled());
    Wait();
}

void ArticleCommand::Wait() {
    job_.Wait();
    if (services_.cancel.IsCancelled()) {
        running_ = false;
        reading_ = false;
    }
}

void ArticleCommand::SetReading(bool reading) {
    reading_ = reading;
    services_.queue.DeferDrain(reading);
    services_.desktop.ShowBusy(reading);
}

void ArticleCommand::ThrowIfCancelled() const {
    if (services_.cancel.IsCancelled() || (stop_ && stop_->IsCancelled())) {
        throw Cancelled();
    }
}

void ArticleCommand::Post(std::function<void()> f) {
    job_.Post([this, f = std::move(f)] {
        if (!services_.cancel.IsCancelled()) {
            f();
        }
    });
}

void ArticleCommand::Call(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    struct Exchange {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;    // f has started on the owning thread
        bool done = false;       // ... and ended
        bool abandoned = false;  // the worker stopped waiting: f must not run
        bool cancelled = false;
    };
    const auto exchange = std::make_shared<Exchange>();
    job_.Post([this, exchange, &f] {
        if (services_.cancel.IsCancelled()) {
            return;
        }
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->abandoned) {
                return;
            }
            exchange->running = true;
        }
        struct Done {
            Exchange& e;
            ~Done() {
                std::lock_guard lock(e.mutex);
                e.done = true;
                e.changed.notify_all();
            }
        } done{*exchange};
        f();
    });
    // The token's lock is never taken while the exchange's is held.
    const CancelToken::Subscription wake(services_.cancel, [exchange] {
        std::lock_guard lock(exchange->mutex);
        exchange->cancelled = true;
        exchange->changed.notify_all();
    });
    std::unique_lock lock(exchange->mutex);
    exchange->changed.wait(
        lock, [&] { return exchange->done || (exchange->cancelled && !exchange->running); });
    if (!exchange->done) {
        exchange->abandoned = true;
        lock.unlock();
        throw Cancelled();
    }
}

Answer ArticleCommand::Message(std::string text, std::string caption, MessageIcon icon) {
    Answer answer = Answer::Ok;
    Call([&] { answer = services_.desktop.ShowMessage(text, caption, icon, MessageButtons::Ok); });
    return answer;
}

bool ArticleCommand::Run(std::string_view address) {
    // Steps 1 to 3: a command at work, files moving, or no address at all: do nothing.
    if (running_ || services_.queue.Downloader().IsBusy() ||
        address.find("://") == std::string_view::npos || services_.cancel.IsCancelled()) {
        return false;
    }
    services_.queue.ClearQueue();
    // Nothing of the last article stays: its folder must not be opened or exported as this one's.
    state_ = {.articleUrl = ReplaceMany(address, {"#rd"}, {""}, true)};
    running_ = true;
    // The user sees at once that the article is being read, also while its address is tried.
    SetReading(true);
    Q_EMIT started();
    job_.Start([this, url = state_.articleUrl,
                root = downloadRoot_](const CancelToken& givenUp) -> BackgroundJob::Step {
        bool saved = false;
        try {
            saved = Work(url, root, givenUp);
        } catch (const Cancelled&) {
            if (services_.cancel.IsCancelled()) {
                return {};  // the program is closing: nothing more of this command runs
            }
            // The user gave the article up: it ends as any article not saved, quietly.
            try {
                Abandon("已取消读取文章", Telling::StatusLine);
            } catch (const Cancelled&) {
                return {};
            }
        } catch (const std::exception& error) {
            // A fault of ours: reported as any failure, and the command still ends.
            try {
                Abandon(error.what(), Telling::ErrorReport);
            } catch (const Cancelled&) {
                return {};
            }
        }
        // After everything the command posted.
        return [this, saved] {
            if (!services_.cancel.IsCancelled()) {
                running_ = false;
                Q_EMIT finished(saved);
            }
        };
    });
    return true;
}

bool ArticleCommand::Abandon(const std::string& why, Telling telling, const std::string& caption) {
    Call([&] {
        SetReading(false);
        state_.failure = why;
        switch (telling) {
            case Telling::Message:
                services_.desktop.ShowMessage(why, caption, MessageIcon::Warning,
                                              MessageButtons::Ok);
                break;
            case Telling::ErrorReport:
                ReportError(services_.desktop, why);
                break;
            case Telling::Verification:
                state_.verification = true;
                services_.desktop.ShowStatus(why);
                break;
            case Telling::StatusLine:
                services_.desktop.ShowStatus(why);
                break;
        }
    });
    return false;
}

void ArticleCommand::CancelReading() {
    if (reading_) {
        job_.Cancel();
    }
}

bool ArticleCommand::Work(std::string url, std::filesystem::path downloadRoot,
                          const CancelToken& givenUp) {
    // Every request of the article ends at once when the program closes or the user gives up.
    CancelToken stop;
    const CancelToken::Subscription closing(services_.cancel, [&stop] { stop.Cancel(); });
    const CancelToken::Subscription stopped(givenUp, [&stop] { stop.Cancel(); });
    stop_ = &stop;
    struct Forget {
        const CancelToken*& stop;
        ~Forget() { stop = nullptr; }
    } forget{stop_};
    const HttpClient http = services_.http.WithCancel(&stop);

    // Read once: every read counts against the reads WeChat tolerates.
    HttpResponse raw = FetchPage(http, url);
    ThrowIfCancelled();
    if (!raw.ok) {
        return Abandon(PageFailureText(raw), Telling::Message, "注意");
    }
    const long status = raw.status;
    const std::string page = DecodeArticlePage(raw.body);
    // Saved as it came: decoding "&lt;ok&gt;" would turn text into a tag.
    const std::string original = page.empty() ? std::string() : std::move(raw.body);
    raw = {};

    std::string folderName;
    std::unique_ptr<HtmlDocument> document;
    if (!page.empty()) {
        document = HtmlDocument::Parse(page);
        if (!document) {
            return Abandon("文章页面的结构过于复杂，无法解析。", Telling::Message, "注意");
        }
        // No title at all: not an article (said below); a title that names nothing: a name of
        // its own.
        if (const std::string title = PageTitle(*document); !title.empty()) {
            folderName = ArticleFolderName(title, url);
        }
    }
    ThrowIfCancelled();
    if (folderName.empty()) {
        if (AsksForVerification(page)) {
            // Said without a message box: a batch left running waits for it, unattended.
            return Abandon(*UnavailableReason(page), Telling::Verification);
        }
        // A page WeChat explains, else an error answer of the server, else a page of another
        // kind.
        std::optional<std::string> why = UnavailableReason(page);
        if (!why && status >= 400) {
            why = PageFailureText({.status = status});
        }
        return Abandon(why.value_or("无法解析，请关注公众号后台留言。"), Telling::Message, "提示");
    }
    const std::filesystem::path articleDir = downloadRoot / folderName;
    std::error_code ignored;
    std::filesystem::create_directories(articleDir, ignored);  // failures show as item states
    Post([this, page, folderName, articleDir, downloadRoot] {
        state_.pageHtml = page;
        state_.articleFolder = folderName;
        state_.articleDir = articleDir;
        services_.queue.SetArticleFolder(downloadRoot, folderName);
        services_.desktop.SetCaption("Tovrin[" + folderName + "]");
        services_.desktop.ShowPage(Page::Downloads);
        services_.desktop.ClearGallery();
    });
    const auto queue = [this](const QueueEntry& entry) {
        Post([this, entry] { services_.queue.Add(entry); });
    };

    const std::vector<QueueEntry> images = ImageEntries(page);
    for (const QueueEntry& entry : images) {
        queue(entry);
    }

    // The media files, also kept to play them where their placeholders stand in the saved page.
    std::vector<QueueEntry> mediaFiles;
    const MediaContext media{http, services_.endpoints,
                             [this] { Message("解析失败！", "注意", MessageIcon::Warning); },
                             [&](const QueueEntry& entry) {
                                 mediaFiles.push_back(entry);
                                 queue(entry);
                             },
                             &services_.servicePace};
    if (const Status resolved = QueueMedia(media, url, page, *document); !resolved.Ok()) {
        // The article is abandoned: with the program's error report, or, where no message box
        // is asked for, on the status line.
        return resolved.Error().empty()
                   ? Abandon("腾讯视频的信息中没有视频文件，这篇文章没有保存。",
                             Telling::StatusLine)
                   : Abandon(resolved.Error(), Telling::ErrorReport);
    }
    ThrowIfCancelled();

    // Save and record; a failure is reported, and the finish still runs.
    const std::filesystem::path pageFile = articleDir / (folderName + ".html");
    Status saved = SaveArticlePage(pageFile, LinkMediaLocally(original, mediaFiles), images);
    if (saved.Ok()) {
        std::string folderText = articleDir.string();
        folderText += std::filesystem::path::preferred_separator;
        const std::string time = HistoryTimeText(QDateTime::currentDateTime());
        Call([&] { saved = services_.history.AddHistory(time, folderName, folderText, url); });
    }
    if (!saved.Ok()) {
        Abandon(saved.Error(), Telling::ErrorReport);
    }
    Post([this] {
        SetReading(false);
        if (services_.queue.Downloader().Count() == 0) {
            services_.queue.RunDrainActions();
        }
    });
    return saved.Ok();
}

Status ArticleCommand::QueueMedia(const MediaContext& media, const std::string& url,
                                  const std::string& page, const HtmlDocument& document) {
    if (url.find(std::string(kTencentVideoPageHost) + "/") != std::string::npos) {
        const Result<bool> video = QueueTencentVideoPage(media, page);
        if (video.Ok() && *video) {
            Post([this] { SetReading(false); });
        }
        return video.GetStatus();
    }
    if (Status songs = QueueSongs(media, page); !songs.Ok()) {
        return songs;
    }
    QueueVoiceClips(media, page);

    // Video frames; the page text is searched for ids only when there is none. A Tencent video
    // met again in one search is queued once.
    std::vector<QueueEntry> queuedVideos;
    const auto queueTencentVideo = [&](const std::string& vid) {
        const Result<std::vector<QueueEntry>> entries = ResolveTencentVideo(media, vid);
        if (!entries.Ok()) {
            return entries.GetStatus();
        }
        for (const QueueEntry& entry : *entries) {
            const bool known =
                std::any_of(queuedVideos.begin(), queuedVideos.end(), [&](const QueueEntry& other) {
                    return EqualsIgnoreCase(other.url, entry.url) &&
                           EqualsIgnoreCase(other.fileName, entry.fileName);
                });
            if (!known) {
                queuedVideos.push_back(entry);
                media.queue(entry);
            }
        }
        return Status();
    };
    std::unordered_set<std::string> wechatIds;
    const auto resolve = [&](const std::string& id) {
        ThrowIfCancelled();
        if (id.find("wxv_") == std::string::npos) {
            return queueTencentVideo(id);
        }
        if (wechatIds.insert(id).second) {  // one file per video, never two writers
            if (const auto entry = ResolveWeChatVideo(media, id)) {
                media.queue(*entry);
            }
        }
        return Status();
    };
    const FrameVideos frames = VideoFrameIds(document);
    for (const std::string& id : frames.ids) {
        if (Status resolved = resolve(id); !resolved.Ok()) {
            return resolved;
        }
    }
    if (frames.found) {
        return {};
    }
    queuedVideos.clear();
    if (const std::string vid = FindTencentPageVid(page); !vid.empty()) {
        if (Status resolved = queueTencentVideo(vid); !resolved.Ok()) {
            return resolved;
        }
    }
    for (const std::string& id : CollectVideoIds(page)) {
        if (Status resolved = resolve(id); !resolved.Ok()) {
            return resolved;
        }
    }
    return {};
}

}  // namespace tovrin
