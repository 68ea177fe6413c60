// `Tovrin export` end to end: what each kind writes, and what a bad call leaves behind.

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

struct ExportRun {
    int exitCode = -1;
    std::string err;
};

ExportRun Export(const std::vector<std::string>& arguments) {
    QStringList list{QStringLiteral("export")};
    for (const auto& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    QProcess process;
    process.start(QStringLiteral(TOVRIN_EXE), list);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString()};
}

TEST(ExportCommand, EachKindWritesItsFileAndBadCallsLeaveNothing) {
    test::TempFolder folder;
    const std::string a = (folder / "a.png").string();
    const std::string b = (folder / "b.jpg").string();
    const std::string bad = (folder / "bad.png").string();
    const std::string out = (folder / "out").string();
    QImage(30, 20, QImage::Format_RGB32).save(QString::fromStdString(a));
    QImage(20, 30, QImage::Format_RGB32).save(QString::fromStdString(b));
    std::ofstream(bad) << "not a picture";

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string magic;  // the written file's first bytes; empty: nothing is written
    };
    for (const auto& [arguments, exitCode, magic] : {
             Case{{"pdf", out, a, b}, 0, "%PDF"},
             Case{{"gif", out, a, b}, 0, "GIF89a"},
             Case{{"docx", "--descending", out, a, b}, 0, "PK"},
             Case{{"pdf", out, a, bad}, 1, ""},
             Case{{"gif", out, bad}, 1, ""},
             Case{{"pdf", "--descending", out, a}, 1, ""},  // a picture of that name
             Case{{"pdf", out}, 2, ""},
             Case{{"png", out, a}, 2, ""},
         }) {
        SCOPED_TRACE(arguments[0] + " with " + std::to_string(arguments.size() - 1) + " more");
        fs::remove(out);
        const ExportRun run = Export(arguments);
        EXPECT_EQ(run.exitCode, exitCode) << run.err;
        EXPECT_EQ(run.err.empty(), exitCode == 0) << run.err;
        EXPECT_EQ(fs::exists(out), !magic.empty());
        EXPECT_EQ(test::ReadFile(out).substr(0, magic.size()), magic);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()),
                  3 + fs::exists(out))
            << "no temporary file is left";
    }
    // A Word document with an unreadable picture keeps the ones before it and names the culprit.
    const ExportRun run = Export({"docx", out, a, bad});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("bad.png"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadFile(out).substr(0, 2), "PK");
}

}  // namespace
}  // namespace tovrin
