/*
 * Tests WriteDocx and FreeFileName by writing .docx files from generated pictures and reading them
 * back. ReadDocx unzips every part with libzip and maps the relationship ids in
 * word/_rels/document.xml.rels to part names. It then walks word/document.xml with
 * QXmlStreamReader to collect, in document order, the media part each drawing embeds, the drawing
 * ids, and how many pictures sit in centred paragraphs; the footer is checked by plain text
 * search. Before each test the fixture makes three pictures of different formats and sizes in its
 * temporary folder. The LibreOffice test runs only where soffice and pdftotext are found.
 */
#include "gallery/docx_export.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <map>
#include <set>

#include "pictures.h"
#include "support/gui_application.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// A .docx read back: its parts, and what its document and footer say.
struct Docx {
    // Every zip entry by name, its bytes read whole; a part looked up here that the archive lacks
    // reads as an empty string through operator[].
    std::map<std::string, std::string> parts;
    std::map<std::string, bool> stored;  // a part kept uncompressed
    std::vector<std::string> pictures;   // the media part of each drawing, top to bottom
    std::vector<int> ids;                // the drawing ids
    // Counts pictures met while the enclosing paragraph had a jc of center.
    int centredPictureParagraphs = 0;
    // True when footer1.xml holds both a centred paragraph and a PAGE field instruction.
    bool footerCentredPage = false;
    // Set by a titlePg element, which gives the first page a footer of its own.
    bool firstPageFooterOfItsOwn = false;
};

Docx ReadDocx(const fs::path& file) {
    Docx docx;
    int error = 0;
    // The cause in error is not read; a null archive fails the check and an empty Docx is
    // returned.
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr);
    if (!zip) {
        return docx;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        // Sized from the entry's uncompressed size, so zip_fread can fill it whole.
        std::string bytes(stat.size, '\0');
        zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(entry, bytes.data(), stat.size);
        zip_fclose(entry);
        docx.parts[stat.name] = bytes;
        // ZIP_CM_STORE marks an entry kept without compression.
        docx.stored[stat.name] = stat.comp_method == ZIP_CM_STORE;
    }
    zip_close(zip);
    std::map<std::string, std::string> targets;  // relation id -> part
    // Relationship ids are resolved before the document is read, so each blip found later can be
    // turned into a part name.
    QXmlStreamReader rels(QByteArray::fromStdString(docx.parts["word/_rels/document.xml.rels"]));
    while (!rels.atEnd()) {
        rels.readNext();
        if (rels.isStartElement() && rels.name() == QStringLiteral("Relationship")) {
            // Targets are relative to word/, hence the prefix, so they match the keys of parts.
            targets[rels.attributes().value(QStringLiteral("Id")).toString().toStdString()] =
                "word/" +
                rels.attributes().value(QStringLiteral("Target")).toString().toStdString();
        }
    }
    QXmlStreamReader document(QByteArray::fromStdString(docx.parts["word/document.xml"]));
    // Reset at each paragraph start, so a centring never carries into the next paragraph.
    bool centred = false;
    while (!document.atEnd()) {
        document.readNext();
        if (!document.isStartElement()) {
            continue;
        }
        const auto name = document.name();
        const auto attributes = document.attributes();
        if (name == QStringLiteral("p")) {
            centred = false;
        } else if (name == QStringLiteral("jc")) {
            // The alignment is matched either by the literal qualified name w:val or by a val
            // attribute in the jc element's own namespace.
            centred = attributes.value(QStringLiteral("w:val")) == QStringLiteral("center") ||
                      attributes.value(document.namespaceUri().toString(), QStringLiteral("val")) ==
                          QStringLiteral("center");
        } else if (name == QStringLiteral("blip")) {
            // The embed attribute in the relationships namespace holds the relationship id of the
            // picture's media part.
            const std::string id =
                attributes
                    .value(
                        QStringLiteral(
                            "http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                        QStringLiteral("embed"))
                    .toString()
                    .toStdString();
            // An id not in targets gives an empty part name here.
            docx.pictures.push_back(targets[id]);
            // Adds one when the paragraph is centred, zero otherwise.
            docx.centredPictureParagraphs += centred;
        } else if (name == QStringLiteral("docPr")) {
            docx.ids.push_back(attributes.value(QStringLiteral("id")).toInt());
        } else if (name == QStringLiteral("titlePg")) {
            docx.firstPageFooterOfItsOwn = true;
        }
    }
    const std::string& footer = docx.parts["word/footer1.xml"];
    // A plain text search: it needs the footer to write the jc element in exactly this form and
    // the PAGE instruction with spaces round it.
    docx.footerCentredPage = footer.find("<w:jc w:val=\"center\"/>") != std::string::npos &&
                             footer.find(" PAGE ") != std::string::npos;
    return docx;
}

class DocxExportTest : public ::testing::Test {
  protected:
    // A GUI application is made once for the whole suite.
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    void SetUp() override {
        a_ = test::MakePicture(folder_ / "a.jpg", QSize(2000, 1000), Qt::red, "jpeg");
        b_ = test::MakePicture(folder_ / "b.png", QSize(300, 200), Qt::green, "png");
        c_ = test::MakePicture(folder_ / "c.webp", QSize(50, 80), Qt::blue, "webp");
    }

    test::TempFolder folder_;
    fs::path a_, b_, c_;
};

TEST_F(DocxExportTest, PicturesInOrderCentredEmbeddedWithPageNumbers) {
    // The result's pictures field counts the pictures written; all three went in.
    EXPECT_EQ(WriteDocx({a_, b_, c_}, folder_ / "up.docx")->pictures, 3);
    Docx up = ReadDocx(folder_ / "up.docx");
    ASSERT_EQ(up.pictures.size(), 3u);
    EXPECT_EQ(up.parts[up.pictures[0]], test::ReadFile(a_)) << "the JPEG byte for byte";
    EXPECT_EQ(up.parts[up.pictures[1]], test::ReadFile(b_)) << "the PNG byte for byte";
    // The WebP's bytes cannot match the source once converted, so only the part name's extension
    // is checked.
    EXPECT_TRUE(up.pictures[2].ends_with(".png")) << "WebP becomes PNG";
    // The JPEG and PNG parts are stored, not deflated again.
    EXPECT_TRUE(up.stored[up.pictures[0]] && up.stored[up.pictures[1]]) << "not compressed again";
    EXPECT_EQ(up.centredPictureParagraphs, 3);
    EXPECT_TRUE(up.footerCentredPage);
    EXPECT_FALSE(up.firstPageFooterOfItsOwn) << "the first page shows the number too";
    EXPECT_NE(up.parts["word/document.xml"].find("footerReference"), std::string::npos);
    EXPECT_NE(up.parts["[Content_Types].xml"].find("footer+xml"), std::string::npos);

    // The same pictures in reverse order must come out reversed, so the writer keeps the order it
    // is handed.
    EXPECT_TRUE(WriteDocx({c_, b_, a_}, folder_ / "down.docx")
                    .Ok());  // what the descending command hands over
    Docx down = ReadDocx(folder_ / "down.docx");
    ASSERT_EQ(down.pictures.size(), 3u);
    EXPECT_EQ(down.parts[down.pictures[2]], test::ReadFile(a_));
    EXPECT_EQ(down.parts[down.pictures[1]], test::ReadFile(b_));
}

TEST_F(DocxExportTest, SizesFitThePageAndARepeatedPictureIsStoredOnce) {
    // a_ is given twice, at positions 0 and 2.
    EXPECT_TRUE(WriteDocx({a_, b_, a_, c_}, folder_ / "twice.docx").Ok());
    Docx docx = ReadDocx(folder_ / "twice.docx");
    ASSERT_EQ(docx.pictures.size(), 4u);
    // Both drawings of a_ point at one media part.
    EXPECT_EQ(docx.pictures[0], docx.pictures[2]);
    std::size_t media = 0;
    for (const auto& [name, bytes] : docx.parts) {
        media += name.starts_with("word/media/");
    }
    // Three distinct pictures give three media parts, though four drawings refer to them.
    EXPECT_EQ(media, 3u);
    EXPECT_EQ(std::set<int>(docx.ids.begin(), docx.ids.end()).size(), docx.ids.size())
        << "every drawing id is its own";
    const std::string& xml = docx.parts["word/document.xml"];
    // 2000 x 1000 pixels: wider than the text (6.27 in), scaled to it, aspect kept; 300 x 200
    // at its own size (9525 EMU a pixel).
    EXPECT_NE(xml.find("cx=\"5731510\" cy=\"2865755\""), std::string::npos);
    // At 9525 EMU a pixel, 300 x 200 gives 2857500 x 1905000; the 2000 x 1000 picture keeps its
    // 2:1 ratio, 5731510 / 2 = 2865755.
    EXPECT_NE(xml.find("cx=\"2857500\" cy=\"1905000\""), std::string::npos);
}

TEST_F(DocxExportTest, AnUnreadablePictureStopsWithTheOnesBeforeItKept) {
    const fs::path bad = test::MakeFile(folder_ / "bad.png", "not a picture");
    // Dereferenced directly: a stop part way through must come back as a result, with stopped
    // naming the file, not as an error.
    const DocxResult result = *WriteDocx({a_, bad, b_}, folder_ / "part.docx");
    // Only a_, the picture before the bad one, was written; b_, after it, is not in the document.
    EXPECT_EQ(result.pictures, 1);
    ASSERT_TRUE(result.stopped);
    EXPECT_NE(result.stopped->find("bad.png"), std::string::npos);
    EXPECT_EQ(ReadDocx(folder_ / "part.docx").pictures.size(), 1u);
}

TEST_F(DocxExportTest, NamesThatOverwriteNothing) {
    // No file of that name exists yet, so the name comes back unchanged.
    EXPECT_EQ(FreeFileName(folder_ / "文章.docx"), folder_ / "文章.docx");
    test::MakeFile(folder_ / "文章.docx", "x");
    // With the name taken, a number in brackets goes before the extension: 2 first, then 3 once 2
    // is taken too.
    EXPECT_EQ(FreeFileName(folder_ / "文章.docx"), folder_ / "文章 (2).docx");
    test::MakeFile(folder_ / "文章 (2).docx", "x");
    EXPECT_EQ(FreeFileName(folder_ / "文章.docx"), folder_ / "文章 (3).docx");
}

// Where LibreOffice is installed, it reads the document as a word processor would: one picture a
// page here, page numbers in every footer.
TEST_F(DocxExportTest, LibreOfficeLaysItOutWithPageNumbers) {
    // Both tools are looked up through the shell; either one missing skips the test.
    if (std::system("command -v soffice > /dev/null && command -v pdftotext > /dev/null") != 0) {
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed";
    }
    const fs::path tall =
        test::MakePicture(folder_ / "tall.jpg", QSize(600, 900), Qt::gray, "jpeg");
    EXPECT_TRUE(WriteDocx({tall, tall, tall}, folder_ / "three.docx").Ok());
    // HOME points into the temporary folder, so whatever soffice keeps under the home folder goes
    // there; timeout bounds each tool.
    const std::string convert =
        "cd '" + folder_.Path().string() + "' && HOME='" + folder_.Path().string() +
        "' timeout 120 soffice --headless --convert-to pdf three.docx"
        " > /dev/null 2>&1 && timeout 60 pdftotext -layout three.pdf three.txt";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const std::string text = test::ReadFile(folder_ / "three.txt");
    // pdftotext ends each page with a form feed, so counting from 1 over-counts by one when the
    // text ends with one: three pages give 1 + 3 - 1 = 3.
    std::size_t pages = 1;
    for (const char c : text) {
        pages += c == '\f';
    }
    EXPECT_EQ(pages - (text.ends_with('\f') ? 1 : 0), 3u) << text;
    // Each number only has to appear somewhere in the text, not on a given page.
    for (const char* number : {"1", "2", "3"}) {
        EXPECT_NE(text.find(number), std::string::npos) << "page number " << number;
    }
}

}  // namespace
}  // namespace tovrin
