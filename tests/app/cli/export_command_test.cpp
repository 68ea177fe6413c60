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

// The exit code and the standard error of one export run.
struct ExportRun {
    int exitCode = -1;
    std::string err;
};

// Runs export with the inherited environment and waits up to 60 s; a crash gives -1.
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

// There are four inputs: a landscape and a portrait picture, a file that is no picture, and a
// sound file whose content begins with ID3.
TEST(ExportCommand, EachKindWritesItsFileAndBadCallsLeaveNothing) {
    test::TempFolder folder;
    const std::string a = (folder / "a.png").string();
    const std::string b = (folder / "b.jpg").string();
    const std::string bad = (folder / "bad.png").string();
    const std::string song = (folder / "song.mp3").string();
    const std::string out = (folder / "out").string();
    QImage(30, 20, QImage::Format_RGB32).save(QString::fromStdString(a));
    QImage(20, 30, QImage::Format_RGB32).save(QString::fromStdString(b));
    std::ofstream(bad) << "not a picture";
    std::ofstream(song) << "ID3 a voice clip";

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string magic;  // the written file's first bytes; empty: nothing is written
        std::string said;   // what standard error holds; empty: nothing at all when it worked
    };
    // The three cases that mix the sound file into the pictures still succeed, and each must say
    // this.
    const std::string skipped = "已跳过 1 个声音文件";
    // Arguments are the kind, an optional --descending, the target, then the inputs. Exit 2 is
    // kept for calls missing inputs or naming an unknown kind. Exit 1 is for runs that start but
    // cannot write: only sound, or an unreadable picture, which must be named.
    for (const auto& [arguments, exitCode, magic, said] : {
             Case{{"pdf", out, a, b}, 0, "%PDF", ""},
             Case{{"gif", out, a, b}, 0, "GIF89a", ""},
             Case{{"docx", "--descending", out, a, b}, 0, "PK", ""},
             Case{{"pdf", out, a, song, b}, 0, "%PDF", skipped},
             Case{{"gif", out, song, a}, 0, "GIF89a", skipped},
             Case{{"docx", out, a, song, b}, 0, "PK", skipped},
             Case{{"pdf", out, song}, 1, "", "没有可合成的图片"},
             Case{{"pdf", out, a, bad}, 1, "", "bad.png"},
             Case{{"gif", out, bad}, 1, "", "bad.png"},
             Case{{"pdf", "--descending", out, a}, 1, ""},  // a picture of that name
             Case{{"pdf", out}, 2, ""},
             Case{{"png", out, a}, 2, ""},
         }) {
        SCOPED_TRACE(arguments[0] + " with " + std::to_string(arguments.size() - 1) + " more");
        // The target is removed first, so the existence check below reflects this run alone.
        fs::remove(out);
        const ExportRun run = Export(arguments);
        EXPECT_EQ(run.exitCode, exitCode) << run.err;
        if (said.empty()) {
            // With no message expected, error output must be empty exactly when the run succeeded,
            // so a failing run always says something.
            EXPECT_EQ(run.err.empty(), exitCode == 0) << run.err;
        } else {
            EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        }
        EXPECT_EQ(fs::exists(out), !magic.empty());
        // When nothing is expected the prefix compared is empty, so this only constrains the runs
        // that write.
        EXPECT_EQ(test::ReadFile(out).substr(0, magic.size()), magic);
        // The folder holds the four inputs, plus the target when one was written; any further
        // entry is a leftover temporary file.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()),
                  4 + fs::exists(out))
            << "no temporary file is left";
    }
    // A Word document with an unreadable picture keeps the ones before it and names the culprit.
    const ExportRun run = Export({"docx", out, a, bad});
    // Unlike the PDF and GIF failures, this run fails and still leaves a Word document behind.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("bad.png"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadFile(out).substr(0, 2), "PK");
}

// A target that is one of the pictures, under any of its names, is refused before a byte is
// written: the picture stays as it was.
TEST(ExportCommand, RefusesToWriteOverOneOfItsPictures) {
    // The target is given as a.jpg itself, through sub/.., through ., and as a hard link. The link
    // is a different path to the same file, so comparing paths alone would not catch it.
    test::TempFolder folder;
    const fs::path a = folder / "a.jpg";
    const fs::path b = folder / "b.jpg";
    QImage(30, 20, QImage::Format_RGB32).save(QString::fromStdString(a.string()));
    QImage(20, 30, QImage::Format_RGB32).save(QString::fromStdString(b.string()));
    // The sub folder must exist for sub/../a.jpg to resolve.
    fs::create_directories(folder / "sub");
    fs::create_hard_link(a, folder / "linked.jpg");
    // The original bytes, compared after every refused run.
    const std::string photo = test::ReadFile(a);
    for (const std::string kind : {"pdf", "gif", "docx"}) {
        for (const fs::path& target :
             {a, folder / "sub" / ".." / "a.jpg", folder / "." / "a.jpg", folder / "linked.jpg"}) {
            SCOPED_TRACE(kind + " over " + target.string());
            const ExportRun run = Export({kind, target.string(), a.string(), b.string()});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("不能保存到要合成的图片上"), std::string::npos) << run.err;
            EXPECT_EQ(test::ReadFile(a), photo);
        }
    }
    // The four entries are a.jpg, b.jpg, sub and linked.jpg.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 4)
        << "nothing was written";
}

}  // namespace
}  // namespace tovrin
