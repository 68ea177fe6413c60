// `Tovrin convert` end to end: what each format writes where, and what a bad call says.

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

#include "../convert/saved_fixture.h"
#include "support/qpdf_check.h"
#include "support/test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when the process crashed or did not end normally.
struct ConvertRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program's convert command with TOVRIN_HOME pointed at `home`. It waits up to 120 s; a
// timeout fails the test, but the run still returns whatever output was read.
ConvertRun Convert(const fs::path& home, const std::vector<std::string>& arguments) {
    QStringList list{QStringLiteral("convert")};
    for (const auto& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVRIN_HOME"), QString::fromStdString(home.string()));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOVRIN_EXE), list);
    EXPECT_TRUE(process.waitForFinished(120000));
    // A crash becomes -1, which no case expects, so it always fails the exit check.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// Two articles are saved from real pages under articles/. The empty folder holds no saved article,
// so a PDF asked of it must fail.
TEST(ConvertCommand, WritesEachFormatWhereItBelongsAndRefusesBadCalls) {
    test::EnsureCoreApplication();
    test::TempFolder folder;
    const fs::path a = test::SaveFixturePage(
        folder / "articles",
        test::WeChatFixtureServer::Fixture("pages/goscraper_2018-01-03_images_only_raw.html"),
        "甲");
    const fs::path b = test::SaveFixturePage(
        folder / "articles",
        test::WeChatFixtureServer::Fixture("pages/sogou_2018-04-07_qqmusic_raw.html"), "乙");
    const fs::path empty = folder / "empty";
    fs::create_directories(empty);
    const std::string book = (folder / "book.epub").string();

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        fs::path written;  // printed and there, beginning with `magic`
        std::string magic;
        std::string message;  // in the error output
    };
    // Markdown goes inside the article's folder under its name. A PDF of two articles without -o
    // goes beside them, named after the first with a count. -o with md and two folders is refused,
    // since md takes one article.
    const std::vector<Case> cases = {
        {{"--format", "md", a.string()}, 0, a / "甲.md", "---\n", ""},
        {{"--format=epub", "-o", book, a.string(), b.string()}, 0, book, "PK", ""},
        {{"--format", "pdf", a.string(), b.string()},
         0,
         folder / "articles" / "甲 等 2 篇.pdf",
         "%PDF",
         ""},
        {{"--format", "pdf", a.string(), empty.string()}, 1, {}, "", "这里没有保存的文章"},
        {{a.string()}, 2, {}, "", "缺少 --format"},
        {{"--format", "doc", a.string()}, 2, {}, "", "未知的格式“doc”"},
        {{"--format", "md"}, 2, {}, "", "没有给出文章文件夹"},
        {{"--format", "md", "-o", book, a.string(), b.string()}, 2, {}, "", "一篇文章"},
    };
    for (const Case& c : cases) {
        // The first and last arguments are enough to tell the cases apart.
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const ConvertRun run = Convert(folder.Path(), c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // An empty expected message is found at position 0, so this check passes for the cases
        // that expect none.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (!c.written.empty()) {
            // Standard output holds exactly the written path and one newline.
            EXPECT_EQ(run.out, c.written.string() + "\n");
            EXPECT_TRUE(test::ReadFile(c.written).starts_with(c.magic)) << c.written;
            if (c.written.extension() == ".pdf") {
                EXPECT_TRUE(test::PassesQpdfCheck(c.written));
            }
        }
    }
    // The epub went to the -o target, so no epub bearing the default name may appear beside the
    // articles.
    EXPECT_FALSE(fs::exists(folder / "articles" / "甲 等 2 篇.epub"));
}

}  // namespace
}  // namespace tovrin
