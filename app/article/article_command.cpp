#include "article_command.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <future>
#include <optional>
#include <unordered_set>

#include "article_page.h"
#include "html_document.h"
#include "media_context.h"
#include "page_fetch.h"
#include "settings_keys.h"
#include "tencent_video.h"
#include "voices_and_songs.h"
#include "wait_pumping.h"
#include "wechat_video.h"

namespace tovrin {

std::string HistoryTimeText(const QDateTime& moment) {
    const QString format = moment.time() == QTime(0, 0) ? QStringLiteral("yyyy/M/d")
                                                        : QStringLiteral("yyyy/M/d H:mm:ss");
    return moment.toString(format).toStdString();
}

ArticleCommand::ArticleCommand(Services services, std::filesystem::path downloadRoot,
                               QObject* parent)
    : QObject(parent), services_(std::move(services)), downloadRoot_(std::move(downloadRoot)) {}

ArticleCommand::~ArticleCommand() {
    if (worker_.joinable()) {
        // The worker may wait on this thread for an answer: keep answering until it is gone.
        while (running_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        worker_.join();
    }
}

void ArticleCommand::Post(std::function<void()> f) {
    uiWork_.Post(std::move(f));
}

void ArticleCommand::Call(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    std::promise<void> done;
    Post([&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

Answer ArticleCommand::Message(std::string text, std::string caption, MessageIcon icon) {
    Answer answer = Answer::Ok;
    Call([&] { answer = services_.desktop.ShowMessage(text, caption, icon, MessageButtons::Ok); });
    return answer;
}

bool ArticleCommand::Run(std::string_view address) {
    // Steps 1 to 3: a command at work, files moving, or no address at all: do nothing.
    if (running_ || services_.desktop.IsBusyShowing() || services_.downloader.IsBusy() ||
        address.find("://") == std::string_view::npos) {
        return false;
    }
    services_.queue.ClearQueue();
    state_.articleUrl = ReplaceMany(address, {"#rd"}, {""}, true);
    running_ = true;
    if (worker_.joinable()) {
        worker_.join();  // the previous command's thread has ended its work already
    }
    worker_ = std::thread([this, url = state_.articleUrl, root = downloadRoot_] {
        try {
            Work(url, root);
        } catch (const SilentAbort&) {
            Post([this] { services_.desktop.ShowBusy(false); });
            End(false);
        } catch (const std::exception& error) {
            const std::string text = error.what();
            Call([&] {
                services_.desktop.ShowBusy(false);
                ReportError(services_.desktop, text);
            });
            End(false);
        }
    });
    return true;
}

void ArticleCommand::Work(std::string url, std::filesystem::path downloadRoot) {
    if (!ProbeUrl(http_, url)) {
        Message("无效的网址！", "注意", MessageIcon::Warning);
        End(false);
        return;
    }
    Post([this] { services_.desktop.ShowBusy(true); });
    std::string raw;
    FetchUrlText(url, raw);

    const std::string page = DecodeArticlePage(raw);
    raw.clear();
    raw.shrink_to_fit();
    WaitPumping(100);

    std::string folderName;
    std::optional<HtmlDocument> document;
    if (!page.empty()) {
        document.emplace(page);
        folderName = SafeFileName(PageTitle(*document));
    }
    if (folderName.empty()) {
        Call([&] {
            services_.desktop.ShowBusy(false);
            services_.desktop.ShowMessage("无法解析，请关注公众号后台留言。", "提示",
                                          MessageIcon::Warning, MessageButtons::Ok);
        });
        End(false);
        return;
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
    const auto queue = [this](const std::string& entry) {
        Post([this, entry] { services_.queue.AddtoLv(entry); });
    };

    const StringList memo4 = ImageEntries(page);
    for (const std::string& entry : memo4) {
        queue(entry);
    }

    const MediaContext media{http_, services_.endpoints,
                             [this] { Message("解析失败！", "注意", MessageIcon::Warning); },
                             queue};
    StringList memo2;
    if (url.find(std::string(kTencentVideoPageHost) + "/") != std::string::npos) {
        if (downTxvideo(media, page, memo2)) {
            Post([this] { services_.desktop.ShowBusy(false); });
        }
    } else {
        DownloadSongs(media, page);
        downVoice(media, page);

        // Video frames; the page text is searched for ids only when there is none.
        std::unordered_set<std::string> wechatIds;
        const auto resolve = [&](const std::string& id) {
            if (id.find("wxv_") == std::string::npos) {
                ResolveTencentVideo(media, id, memo2);
            } else if (wechatIds.insert(id).second) {  // one file per video, never two writers
                const std::string entry = jiexi_wxv(media, id);
                if (!entry.empty()) {
                    queue(entry);
                }
            }
        };
        const FrameVideos frames = VideoFrameIds(*document);
        for (const std::string& id : frames.ids) {
            resolve(id);
        }
        memo2.clear();
        if (!frames.found) {
            std::string vid;
            FindTencentPageVid(page, vid);
            if (!vid.empty()) {
                ResolveTencentVideo(media, vid, memo2);
            }
            StringList ids;
            CollectWxvIds(page, ids);
            for (const std::string& id : ids) {
                resolve(id);
            }
        }
    }

    // Save and record; a failure is reported, and the finish still runs.
    const std::filesystem::path pageFile = articleDir / (folderName + ".html");
    bool saved = false;
    std::string failure;
    try {
        SaveArticlePage(pageFile, page, memo4);
        std::string folderText = articleDir.string();
        folderText += std::filesystem::path::preferred_separator;
        const std::string time = HistoryTimeText(QDateTime::currentDateTime());
        Call([&] {
            try {
                services_.history.AddHistory(time, folderName, folderText, url);
                saved = true;
            } catch (const std::exception& error) {
                failure = error.what();
            }
        });
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        Call([&] {
            services_.desktop.ShowBusy(false);
            ReportError(services_.desktop, failure);
        });
    }
    Finish(saved);
}

void ArticleCommand::ResolveTencentVideo(const MediaContext& media, const std::string& vid,
                                         StringList& memo2) {
    StringList entries;
    jiexi_nwxv(media, vid, entries);
    for (const std::string& entry : entries) {
        const bool known = std::any_of(memo2.begin(), memo2.end(), [&](const std::string& line) {
            return EqualsIgnoreCase(line, entry);
        });
        if (!entry.empty() && !known) {
            memo2.push_back(entry);
            media.queue(entry);
        }
    }
}

void ArticleCommand::Finish(bool saved) {
    Post([this, saved] {
        services_.desktop.ShowBusy(false);
        if (services_.downloader.Count() == 0) {
            services_.queue.RunDrainActions();
        }
    });
    End(saved);
}

void ArticleCommand::End(bool saved) {
    Post([this, saved] {
        running_ = false;
        Q_EMIT finished(saved);
    });
}

}  // namespace tovrin
