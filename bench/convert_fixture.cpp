// Saved articles for the conversion benchmark (bench/convert_bench.py), made as the program saves
// them from the real fixture pages, with the benchmark photographs as their pictures.
//
// usage: bench_convert_fixture large OUT PHOTOS   one article of a 5 MB page: a real article's
//                                                 body repeated, a photograph per picture
//        bench_convert_fixture many OUT PHOTOS N  N articles, the real pages in turn, each its
//                                                 own title

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/convert/saved_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every picture a JPEG, as most of an article's are, so that each tool gets photographs.
std::string AllJpeg(std::string html) {
    for (const char* format : {"wx_fmt=png", "wx_fmt=gif", "mmbiz_png", "mmbiz_gif"}) {
        html = ReplaceAll(std::move(html), format,
                          std::string(format).starts_with("wx") ? "wx_fmt=jpeg" : "mmbiz_jpg");
    }
    return html;
}

// The saved pictures replaced by the photographs, in turn from `first`, each copy made a file of
// its own by a comment (as photographs of different articles are).
void UsePhotographs(const fs::path& article, const std::vector<fs::path>& photos,
                    std::size_t first) {
    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(article / "Images")) {
        pictures.push_back(entry.path());
    }
    std::sort(pictures.begin(), pictures.end());
    static int copies = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::ifstream in(photos[(first + i) % photos.size()], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string note = "tovrin bench " + std::to_string(++copies);
        const std::size_t length = note.size() + 2;
        bytes.insert(2, "\xFF\xFE" + std::string(1, static_cast<char>(length >> 8)) +
                            std::string(1, static_cast<char>(length & 0xFF)) + note);
        std::ofstream(pictures[i], std::ios::binary) << bytes;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 4 || (mode != "large" && mode != "many") || (mode == "many" && argc < 5)) {
        std::fputs("usage: bench_convert_fixture large|many OUT PHOTOS [N]\n", stderr);
        return 2;
    }
    const fs::path out = argv[2];
    std::vector<fs::path> photos;
    for (const auto& entry : fs::directory_iterator(argv[3])) {
        if (entry.path().extension() == ".jpg") {
            photos.push_back(entry.path());
        }
    }
    std::sort(photos.begin(), photos.end());
    if (photos.empty()) {
        std::fputs("no photographs (../shared/bench-images/make.sh)\n", stderr);
        return 1;
    }
    using tovrin::test::WeChatFixtureServer;
    if (mode == "large") {
        const std::string page = AllJpeg(WeChatFixtureServer::Fixture(
            "pages/sogou_2018-04-06_qqmusic_bgimage_emoji_reformatted.html"));
        // The article's content repeated inside its one content element, to 5 MB.
        const auto open = page.find('>', page.find("id=\"js_content\"")) + 1;
        const auto close = page.find("<script", open);
        const std::string content = page.substr(open, page.rfind("</div>", close) - open);
        std::string large = page.substr(0, open);
        while (large.size() + page.size() - open < 5 * 1024 * 1024) {
            large += content;
        }
        large += page.substr(open);
        const fs::path article = tovrin::test::SaveFixturePage(
            out, WeChatFixtureServer::WithTitle(large, "基准长文"), "基准长文");
        UsePhotographs(article, photos, 0);
        std::printf("%s\n", article.c_str());
        return 0;
    }
    const int count = std::stoi(argv[4]);
    const auto& fixtures = tovrin::test::FixtureArticles();
    for (int i = 0; i < count; ++i) {
        // Its own title, before any the page has: the one read first.
        const std::string title = "基准文章 " + std::to_string(1000 + i).substr(1);
        const fs::path article = tovrin::test::SaveFixturePage(
            out,
            WeChatFixtureServer::WithTitle(
                AllJpeg(WeChatFixtureServer::Fixture(
                    fixtures[static_cast<std::size_t>(i) % fixtures.size()])),
                title),
            title);
        UsePhotographs(article, photos, static_cast<std::size_t>(i) * 7);
        std::printf("%s\n", article.c_str());
    }
    return 0;
}
