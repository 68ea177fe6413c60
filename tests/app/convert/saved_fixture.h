#pragma once

// Real article pages saved as the program saves them, for the converters' tests and benchmarks:
// the page with its picture links made local, a picture in Images/ for each (a JPEG, PNG or GIF
// of its own size and colour), and the media files the test names.

#include <QImage>
#include <QImageWriter>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "article/article_page.h"
#include "article/page_fetch.h"
#include "queue/download_queue.h"
#include "support/wechat_fixture_server.h"

namespace tovrin::test {

// A picture of the program's kind for a saved file: its format from its name.
inline void WriteFixturePicture(const std::filesystem::path& file, int number) {
    const std::string extension = file.extension().string();
    QImage image(QSize(120 + 13 * (number % 9), 80 + 11 * (number % 7)), QImage::Format_RGB32);
    image.fill(QColor::fromHsv((number * 47) % 360, 160, 200));
    const char* format = extension == ".png" ? "png" : extension == ".gif" ? "gif" : "jpeg";
    if (std::string_view(format) == "gif") {
        format = "png";  // Qt writes no GIF; the content decides, as it does for the program
    }
    QImageWriter writer(QString::fromStdString(file.string()), format);
    writer.write(image);
}

// Saves `html` (a page as WeChat sends it) into `root`/<its folder>, with a file for each of
// `media` (whose placeholders the page then plays). The article folder; throws when the page
// cannot be written.
inline std::filesystem::path SaveFixturePage(const std::filesystem::path& root, std::string html,
                                             const std::string& fallbackTitle,
                                             const std::vector<QueueEntry>& media = {}) {
    const std::string page = DecodeArticlePage(html);
    const auto document = HtmlDocument::Parse(page);
    std::string title = PageTitle(*document);
    if (title.empty()) {
        title = fallbackTitle;
    }
    const std::string name = ArticleFolderName(title, "https://mp.weixin.qq.com/s/fixture");
    const std::filesystem::path folder = root / name;
    std::filesystem::create_directories(folder / "Images");
    const std::vector<QueueEntry> images = ImageEntries(page);
    int number = 0;
    for (const QueueEntry& image : images) {
        WriteFixturePicture(folder / "Images" / image.fileName, ++number);
    }
    for (const QueueEntry& file : media) {
        const std::filesystem::path sub = folder / PlaceFile(file.fileName).folder;
        std::filesystem::create_directories(sub);
        std::ofstream(sub / file.fileName) << "media";
    }
    // Saved as the program saves it: the page as it came.
    const Status saved =
        SaveArticlePage(folder / (name + ".html"), LinkMediaLocally(html, media), images);
    if (!saved.Ok()) {
        throw std::runtime_error(saved.Error());
    }
    return folder;
}

// Every real page of the fixtures (not the page WeChat sends for an expired link).
inline const std::vector<std::string>& FixtureArticles() {
    static const std::vector<std::string> pages = {
        "pages/goscraper_2018-01-03_images_only_raw.html",
        "pages/sogou_2018-03-19_mpvoice_reformatted.html",
        "pages/sogou_2018-03-20_video_iframe_reformatted.html",
        "pages/sogou_2018-04-06_qqmusic_bgimage_emoji_reformatted.html",
        "pages/sogou_2018-04-07_qqmusic_raw.html",
        "pages_rendered/gne_2020-02-11_ogtitle_RENDERED_DOM.html",
        "pages_rendered/omnivore_2023-01-10_ogtitle_wxv_video_RENDERED_REserialized.html",
    };
    return pages;
}

}  // namespace tovrin::test
