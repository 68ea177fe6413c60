// The converters on every real page, checked by the tools a reader's software stands for:
// cmark-gfm reads the Markdown back, epubcheck judges the book, poppler's tools read the PDF
// (and qpdf checks how it is built). Their tests skip, saying so, where a tool is not installed
// (tools/install-deps.sh installs them).

#include <QProcess>
#include <QStandardPaths>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "common/text_helpers.h"
#include "convert/convert.h"
#include "convert/markdown.h"
#include "saved_fixture.h"
#include "support/gui_application.h"
#include "support/qpdf_check.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode = -1;
    std::string out;
};

// A tool's run; exit code -1 when it cannot be started.
ToolRun RunTool(const QString& program, const QStringList& arguments,
                const std::string& input = {}) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return {};
    }
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString() +
                process.readAllStandardError().toStdString()};
}

// The CID fonts pdffonts lists in a PDF: each one's name and whether it is embedded, as a
// subset, with a Unicode map; `listing` gets pdffonts' whole answer.
struct PdfFont {
    std::string name;
    bool embeddedSubsetWithUnicode = false;
};
std::vector<PdfFont> CidFonts(const fs::path& pdf, std::string& listing) {
    listing = RunTool(QStringLiteral("pdffonts"), {QString::fromStdString(pdf.string())}).out;
    std::vector<PdfFont> fonts;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // name, type (two words), encoding, then emb sub uni
        std::istringstream words(line);
        std::string name, cid, trueType, encoding, embedded, subset, unicode;
        if (words >> name >> cid >> trueType >> encoding >> embedded >> subset >> unicode &&
            cid == "CID") {
            fonts.push_back({name, embedded + subset + unicode == "yesyesyes"});
        }
    }
    return fonts;
}

bool Installed(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// Debian's epubcheck is a jar; its /usr/bin launcher needs binfmt support a container lacks.
std::optional<QStringList> EpubCheck() {
    const fs::path jar = "/usr/share/java/epubcheck.jar";
    if (!Installed("java") || !fs::exists(jar)) {
        return std::nullopt;
    }
    return QStringList{QStringLiteral("-jar"), QString::fromStdString(jar.string())};
}

// Text with every blank removed (spaces, line breaks, no-break and ideographic spaces), so that
// texts compare whatever each format does with lines.
std::string Squeezed(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            continue;
        }
        if (rest.starts_with("\xC2\xA0")) {
            ++i;
            continue;
        }
        if (rest.starts_with("\xE3\x80\x80") || rest.starts_with("\xE2\x80\x8B") ||
            rest.starts_with("\xEF\xBB\xBF")) {
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The text of HTML: tags removed, the usual references decoded.
std::string HtmlText(const std::string& html) {
    std::string text;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '<') {
            i = std::min(html.find('>', i), html.size());
            text += ' ';
        } else {
            text += html[i];
        }
    }
    return ReplaceMany(text, {"&lt;", "&gt;", "&quot;", "&#39;", "&amp;"},
                       {"<", ">", "\"", "'", "&"}, false);
}

// What a reader of the saved page sees of its body, a piece per paragraph (the text of each
// paragraph, heading, list item, cell and code block), in page order, with the pictures it shows.
struct PageBody {
    std::vector<std::string> paragraphs;  // squeezed
    std::set<std::string> pictures;       // paths in the article folder
};

PageBody ReadPageBody(const fs::path& page) {
    const std::string text = test::ReadFile(page);
    const auto document = HtmlDocument::Parse(text);
    HtmlDocument::Element root = document->ElementById("js_content");
    PageBody body;
    const std::set<std::string> unseen = {"script", "style", "svg", "iframe", "noscript"};
    const std::set<std::string> paragraphs = {"p",  "h1", "h2", "h3", "h4",
                                              "h5", "h6", "li", "td", "pre"};
    // Depth first; a paragraph's text is what is below it.
    std::function<std::string(HtmlDocument::Node)> walk = [&](HtmlDocument::Node node) {
        if (HtmlDocument::Kind(node) == HtmlDocument::NodeKind::Text) {
            return std::string(HtmlDocument::Text(node));
        }
        if (HtmlDocument::Kind(node) != HtmlDocument::NodeKind::Element) {
            return std::string();
        }
        const std::string tag = HtmlDocument::TagName(node);
        const std::string style = HtmlDocument::Attribute(node, "style").value_or("");
        if (unseen.contains(tag) || Squeezed(style).find("display:none") != std::string::npos) {
            return std::string();
        }
        if (tag == "img") {
            const std::string source = HtmlDocument::Attribute(node, "src").value_or("");
            if (source.starts_with("Images/")) {
                body.pictures.insert(source);
            }
        }
        const std::size_t slot = body.paragraphs.size();
        if (paragraphs.contains(tag)) {
            body.paragraphs.emplace_back();  // its place, before the paragraphs within it
        }
        std::string inner;
        for (std::size_t i = 0; i < HtmlDocument::ChildCount(node); ++i) {
            inner += walk(HtmlDocument::Child(node, i));
        }
        if (paragraphs.contains(tag)) {
            body.paragraphs[slot] = Squeezed(inner);
        }
        return inner;
    };
    walk(root);
    std::erase(body.paragraphs, std::string());
    return body;
}

// Each paragraph is found in the text, in order (one inside another where it begins).
void ExpectInOrder(const std::vector<std::string>& paragraphs, const std::string& squeezedText) {
    std::size_t at = 0;
    for (const std::string& paragraph : paragraphs) {
        const std::size_t found = squeezedText.find(paragraph, at);
        ASSERT_NE(found, std::string::npos)
            << "missing or out of order: " << paragraph.substr(0, 300)
            << "\nafter: " << squeezedText.substr(at, 300);
        at = found;
    }
}

class ConvertTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    // Every real page, saved as the program saves it.
    std::vector<fs::path> SaveEveryFixture() {
        std::vector<fs::path> folders;
        for (const std::string& fixture : test::FixtureArticles()) {
            folders.push_back(test::SaveFixturePage(folder_ / "articles",
                                                    test::WeChatFixtureServer::Fixture(fixture),
                                                    fs::path(fixture).stem().string()));
        }
        return folders;
    }

    test::TempFolder folder_;
};

// Read back as a note app reads it, each Markdown file holds its page's paragraphs in order and
// shows every picture the page shows, from the article's folder.
TEST_F(ConvertTest, MarkdownOfEveryRealPageReadsBackWithEveryParagraphAndPicture) {
    if (!Installed("cmark-gfm")) {
        GTEST_SKIP() << "cmark-gfm is not installed (tools/install-deps.sh)";
    }
    for (const fs::path& article : SaveEveryFixture()) {
        SCOPED_TRACE(article.filename().string());
        const auto written = ConvertArticles({article}, ConvertFormat::Markdown, {}, {});
        ASSERT_TRUE(written.Ok()) << written.Error();
        ASSERT_EQ(written->size(), 1u);
        const fs::path markdown = written->front();
        EXPECT_EQ(markdown, article / (article.filename().string() + ".md"));
        std::string text = test::ReadFile(markdown);
        ASSERT_TRUE(text.starts_with("---\n"));
        text.erase(0, text.find("\n---\n", 4) + 5);  // front matter, as note apps take it
        const ToolRun html =
            RunTool(QStringLiteral("cmark-gfm"),
                    {QStringLiteral("-e"), QStringLiteral("table"), QStringLiteral("-e"),
                     QStringLiteral("strikethrough"), QStringLiteral("--unsafe")},
                    text);
        ASSERT_EQ(html.exitCode, 0);
        const PageBody page = ReadPageBody(article / (article.filename().string() + ".html"));
        ExpectInOrder(page.paragraphs, Squeezed(HtmlText(html.out)));
        EXPECT_EQ(html.out.find("<span"), std::string::npos) << "no wrapper spans";
        std::set<std::string> shown;
        const std::string image = "<img src=\"";
        for (auto at = html.out.find(image); at != std::string::npos;
             at = html.out.find(image, at + 1)) {
            const auto from = at + image.size();
            const std::string path =
                QByteArray::fromPercentEncoding(QByteArray::fromStdString(html.out.substr(
                                                    from, html.out.find('"', from) - from)))
                    .toStdString();
            EXPECT_TRUE(fs::exists(markdown.parent_path() / fs::u8path(path))) << path;
            shown.insert(path);
        }
        EXPECT_EQ(shown, page.pictures);
    }
}

// Small pages for each thing Markdown says: the expected text after the title.
TEST_F(ConvertTest, MarkdownSaysEachPartOfAnArticleCleanly) {
    struct Case {
        const char* name;
        std::string body;  // the content of #js_content
        std::string markdown;
    };
    const std::vector<Case> cases = {
        {"wrappers and styles collapse, blank paragraphs go",
         "<section style=\"a\"><section><p><span style=\"color:red\"><span>一段</span>文字</span>"
         "</p></section><p>&nbsp;</p><p><br></p><p>\xC2\xA0 \xC2\xA0</p>"
         "<p><span style=\"font-weight: bold;\">粗</span>和<em>斜</em>和<del>删</del></p>"
         "</section>",
         "一段文字\n\n**粗**和*斜*和~~删~~"},
        {"emphasis that Markdown would not read stays as tags",
         "<p>中文<strong>“引号”</strong>中文<strong>。</strong></p>",
         "中文<strong>“引号”</strong>中文<strong>。</strong>"},
        {"headings, breaks, links, rule",
         "<h2>小标题</h2><p>第一行<br>第二行 <a href=\"https://a.cn/x y?q=1\">链接</a></p><hr>",
         "## 小标题\n\n第一行\\\n第二行 [链接](https://a.cn/x%20y?q=1)\n\n---"},
        {"marks that would be markup are escaped",
         "<p>1. 不是列表 *星* _x_ a_b [括号] &lt;b&gt; #不是标题</p><p># 标题?</p><p>&amp;amp;</p>",
         "1\\. 不是列表 \\*星\\* \\_x\\_ a_b \\[括号\\] \\<b\\> #不是标题\n\n\\# 标题?\n\n\\&amp;"},
        {"nested lists and a quote",
         "<ul><li>一<ol><li>甲</li><li>乙</li></ol></li><li><p>二</p><p>续</p></li></ul>"
         "<blockquote><p>引用</p><p>两段</p></blockquote>",
         "- 一\n\n  1. 甲\n  2. 乙\n\n- 二\n\n  续\n\n> 引用\n>\n> 两段"},
        {"code blocks keep their lines, WeChat's a code element each",
         "<pre><code>a = 1\n  b = \"```\"</code></pre>"
         "<pre class=\"code-snippet\"><code><span>x</span></code><code><span>  "
         "y</span></code></pre>",
         "````\na = 1\n  b = \"```\"\n````\n\n```\nx\n  y\n```"},
        {"tables with a head row",
         "<table><tbody><tr><th>名</th><th>值</th></tr><tr><td>a|b</td><td><p>一</p><p>二</p></td>"
         "</tr></tbody></table>",
         "| 名 | 值 |\n| --- | --- |\n| a\\|b | 一<br>二 |"},
        {"pictures, emoji within a line, and players of the saved page",
         "<p><img src=\"Images/00001.jpeg\" alt=\"图\"></p><p>笑<img class=\"emoji\" "
         "src=\"Images/00002.png\">了</p><video src=\"Videos/a%20b.mp4\"></video>"
         "<audio title=\"早安 武汉\" src=\"Musics/早安%20武汉.mp3\"></audio>"
         "<p><img src=\"https://mmbiz.qpic.cn/x.jpg\"></p>",
         "![图](Images/00001.jpeg)\n\n笑![](Images/00002.png)了\n\n[视频：a "
         "b.mp4](Videos/a%20b.mp4)"
         "\n\n[音频：早安 武汉](Musics/早安%20武汉.mp3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document =
            HtmlDocument::Parse("<html><body><div id=\"js_content\">" + c.body + "</div></body>");
        SavedArticle article{.folder = folder_.Path(), .info = {.title = "T"}};
        article.body = ReadArticleBody(*document, folder_.Path());
        EXPECT_EQ(ArticleMarkdown(article),
                  "---\ntitle: \"T\"\n---\n\n# T\n\n" + c.markdown + "\n");
    }
}

// Links to the article's files work from wherever the Markdown file is.
TEST_F(ConvertTest, MarkdownElsewhereLinksBackToTheArticleFolder) {
    const fs::path article = folder_ / "我的 文章";
    fs::create_directories(article / "Images");
    test::WriteFixturePicture(article / "Images" / "00001.jpeg", 1);
    std::ofstream(article / "我的 文章.html")
        << "<div id=\"js_content\"><img src=\"Images/00001.jpeg\"></div>";
    const fs::path out = folder_ / "notes" / "a.md";
    fs::create_directories(out.parent_path());
    ASSERT_TRUE(ConvertArticles({article}, ConvertFormat::Markdown, out, {}).Ok());
    EXPECT_NE(test::ReadFile(out).find("![](../我的%20文章/Images/00001.jpeg)"), std::string::npos)
        << test::ReadFile(out);
}

// What the page and the history say about the article, and the player of media a page saved
// before the page played them: the file the folder holds for each placeholder, and the files no
// placeholder names at the end.
TEST_F(ConvertTest, FrontMatterAndMediaOfAPageSavedLongAgo) {
    const fs::path article = test::SaveFixturePage(
        folder_ / "articles",
        test::WeChatFixtureServer::Fixture("pages/sogou_2018-03-19_mpvoice_reformatted.html"),
        "早安");
    fs::create_directories(article / "Musics");
    fs::create_directories(article / "Videos");
    std::ofstream(article / "Musics" / "早安武汉3月19日.mp3") << "ID3";
    std::ofstream(article / "Videos" / "wxv.f10002.mp4") << "mp4";
    const fs::path history = folder_ / "History.ini";
    std::ofstream(history) << "[早安]\n下载时间=2024/5/1 9:05:07\n保存文件夹=" << article.string()
                           << "/\n原文链接=https://mp.weixin.qq.com/s/abc\n";
    const auto written =
        ConvertArticles({article}, ConvertFormat::Markdown, {}, {.history = history});
    ASSERT_TRUE(written.Ok()) << written.Error();
    const std::string text = test::ReadFile(written->front());
    EXPECT_TRUE(
        text.starts_with("---\ntitle: \"语音 | 早安武汉〔2018.3.19 周一〕\"\n"
                         "account: \"长江日报\"\npublished: 2018-03-19T05:30:00+08:00\n"
                         "source: \"https://mp.weixin.qq.com/s/abc\"\n"
                         "saved: 2024-05-01T09:05:07\n---\n"))
        << text.substr(0, 400);
    const auto voice = text.find("[音频：早安武汉3月19日](Musics/早安武汉3月19日.mp3)");
    const auto rest =
        text.find("## 文中的视频和音频\n\n[视频：wxv.f10002.mp4](Videos/wxv.f10002.mp4)");
    EXPECT_NE(voice, std::string::npos);
    EXPECT_NE(rest, std::string::npos);
    EXPECT_LT(voice, rest);
}

TEST_F(ConvertTest, EveryRealPageInOneBookPassesEpubcheck) {
    const auto epubcheck = EpubCheck();
    if (!epubcheck) {
        GTEST_SKIP() << "epubcheck is not installed (tools/install-deps.sh)";
    }
    const std::vector<fs::path> articles = SaveEveryFixture();
    const fs::path book = folder_ / "book.epub";
    ASSERT_TRUE(ConvertArticles(articles, ConvertFormat::Epub, book, {}).Ok());
    const auto check = [&](const fs::path& file) {
        return RunTool(QStringLiteral("java"), QStringList(*epubcheck)
                                                   << QString::fromStdString(file.string()));
    };
    const ToolRun checked = check(book);
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_NE(checked.out.find("No errors or warnings detected"), std::string::npos) << checked.out;
    // One article alone goes beside its page.
    const auto one = ConvertArticles({articles.front()}, ConvertFormat::Epub, {}, {});
    ASSERT_TRUE(one.Ok());
    EXPECT_EQ(one->front(), articles.front() / (articles.front().filename().string() + ".epub"));
}

// The matrix of the transformations in force: a b c d e f, as PDF writes it.
using Matrix = std::array<double, 6>;

Matrix Times(const Matrix& m, const Matrix& n) {
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Where each picture of a page is drawn: its box in page space, by the image's object.
class PictureBoxes : public QPDFObjectHandle::ParserCallbacks {
  public:
    struct Drawn {
        QPDFObjGen image;
        double left, bottom, right, top;
    };
    explicit PictureBoxes(QPDFObjectHandle xobjects) : xobjects_(std::move(xobjects)) {}
    std::vector<Drawn> drawn;

    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator()) {
            const std::string op = object.getOperatorValue();
            if (op == "q") {
                stack_.push_back(ctm_);
            } else if (op == "Q" && !stack_.empty()) {
                ctm_ = stack_.back();
                stack_.pop_back();
            } else if (op == "cm" && operands_.size() == 6) {
                Matrix m;
                for (std::size_t i = 0; i < 6; ++i) {
                    m[i] = operands_[i].getNumericValue();
                }
                ctm_ = Times(m, ctm_);
            } else if (op == "Do" && operands_.size() == 1) {
                QPDFObjectHandle image = xobjects_.getKey(operands_[0].getName());
                if (image.isStream()) {
                    const double x[] = {ctm_[4], ctm_[0] + ctm_[4], ctm_[2] + ctm_[4]};
                    const double y[] = {ctm_[5], ctm_[1] + ctm_[5], ctm_[3] + ctm_[5]};
                    drawn.push_back({image.getObjGen(),
                                     std::min({x[0], x[1], x[2], ctm_[0] + ctm_[2] + ctm_[4]}),
                                     std::min({y[0], y[1], y[2], ctm_[1] + ctm_[3] + ctm_[5]}),
                                     std::max({x[0], x[1], x[2], ctm_[0] + ctm_[2] + ctm_[4]}),
                                     std::max({y[0], y[1], y[2], ctm_[1] + ctm_[3] + ctm_[5]})});
                }
            }
            operands_.clear();
        } else {
            operands_.push_back(object);
        }
    }
    void handleEOF() override {}

  private:
    QPDFObjectHandle xobjects_;
    Matrix ctm_{1, 0, 0, 1, 0, 0};
    std::vector<Matrix> stack_;
    std::vector<QPDFObjectHandle> operands_;
};

// Every real page in one PDF: each article's text in reading order, its pictures drawn whole
// on one page within the margins (the JPEGs byte for byte), the fonts embedded as subsets, a
// bookmark per article, the source link clickable.
TEST_F(ConvertTest, EveryRealPageInOnePdfReadsInOrderWithWholePictures) {
    if (!Installed("pdftotext") || !Installed("pdffonts")) {
        GTEST_SKIP() << "poppler-utils is not installed (tools/install-deps.sh)";
    }
    const std::vector<fs::path> articles = SaveEveryFixture();
    // A picture taller than a page, and one that is a JPEG, in the first article.
    const fs::path first = articles.front();
    QImage tall(300, 3000, QImage::Format_RGB32);
    tall.fill(Qt::darkCyan);
    tall.save(QString::fromStdString((first / "Images" / "00001.png").string()), "png");
    const fs::path pdf = folder_ / "all.pdf";
    std::vector<int> steps;
    const auto written = ConvertArticles(articles, ConvertFormat::Pdf, pdf, {},
                                         {.step = [&](int done, int) { steps.push_back(done); }});
    ASSERT_TRUE(written.Ok()) << written.Error();
    EXPECT_EQ(steps.back(), static_cast<int>(articles.size()));
    EXPECT_TRUE(test::PassesQpdfCheck(pdf));

    const ToolRun text = RunTool(QStringLiteral("pdftotext"),
                                 {QString::fromStdString(pdf.string()), QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0);
    std::vector<std::string> all;
    std::set<std::string> pictures;  // their bytes: a picture met again is stored once
    std::set<std::string> jpegs;
    for (const fs::path& article : articles) {
        const PageBody body = ReadPageBody(article / (article.filename().string() + ".html"));
        all.insert(all.end(), body.paragraphs.begin(), body.paragraphs.end());
        for (const std::string& picture : body.pictures) {
            pictures.insert(test::ReadFile(article / picture));
            if (picture.ends_with(".jpeg")) {
                jpegs.insert(test::ReadFile(article / picture));
            }
        }
    }
    // Emoji show only where a font has them (Debian's CJK fonts have none): a glyph no font has
    // is no text of the PDF.
    for (std::string& paragraph : all) {
        std::string kept;
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            if (static_cast<unsigned char>(paragraph[i]) >= 0xF0) {
                i += 3;  // a character beyond the Basic Multilingual Plane: four bytes
            } else {
                kept += paragraph[i];
            }
        }
        paragraph = kept;
    }
    ExpectInOrder(all, Squeezed(text.out));

    std::string listing;
    const std::vector<PdfFont> fonts = CidFonts(pdf, listing);
    for (const PdfFont& font : fonts) {
        EXPECT_TRUE(font.embeddedSubsetWithUnicode) << font.name;
    }
    EXPECT_FALSE(fonts.empty()) << listing;
    EXPECT_NE(listing.find("WenQuanYi"), std::string::npos) << "a CJK font: " << listing;

    QPDF file;
    file.processFile(pdf.c_str());
    std::set<QPDFObjGen> images;
    std::set<std::string> jpegsInside;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(file).getAllPages()) {
        QPDFObjectHandle box = page.getMediaBox();
        PictureBoxes boxes(page.getAttribute("/Resources", false).getKey("/XObject"));
        QPDFObjectHandle::parseContentStream(page.getObjectHandle().getKey("/Contents"), &boxes);
        for (const auto& drawn : boxes.drawn) {
            // Within the page's text area (2 cm margins), none cut by the page's edge.
            EXPECT_GE(drawn.left, 56) << drawn.left;
            EXPECT_GE(drawn.bottom, 56) << drawn.bottom;
            EXPECT_LE(drawn.right, box.getArrayItem(2).getNumericValue() - 56);
            EXPECT_LE(drawn.top, box.getArrayItem(3).getNumericValue() - 56);
            images.insert(drawn.image);
            QPDFObjectHandle image = file.getObjectByObjGen(drawn.image);
            if (image.getDict().getKey("/Filter").isName() &&
                image.getDict().getKey("/Filter").getName() == "/DCTDecode") {
                const auto raw = image.getRawStreamData();
                jpegsInside.insert(
                    std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()));
            }
        }
    }
    EXPECT_EQ(images.size(), pictures.size()) << "each picture drawn, on one page only";
    EXPECT_EQ(jpegsInside, jpegs) << "JPEGs byte for byte";

    QPDFOutlineDocumentHelper outlines(file);
    std::vector<std::string> titles;
    for (auto& item : outlines.getTopLevelOutlines()) {
        titles.push_back(item.getTitle());
    }
    ASSERT_EQ(titles.size(), articles.size());
    EXPECT_EQ(titles.front(), "一分钟了解互联网动静分离架构");
    EXPECT_EQ(titles.back(), "全平台开源免费稍后读利器，且可与Obsidian联用！");
    bool linked = false;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(file).getAllPages()) {
        for (auto& annotation : page.getAnnotations("/Link")) {
            QPDFObjectHandle action = annotation.getObjectHandle().getKey("/A");
            linked = linked || (action.isDictionary() &&
                                action.getKey("/URI").getStringValue().starts_with(
                                    "http://mp.weixin.qq.com/s?__biz=MjM5ODYxMDA5OQ=="));
        }
    }
    EXPECT_TRUE(linked) << "the first article's source address is a link";
}

// A book of more pages than Qt's PDF writer is given at a time is joined from several part files:
// each article's bookmark opens its own first page, a picture met in every part is stored once,
// each part's font subset has a name of its own, and no part file is left beside the book.
TEST_F(ConvertTest, APdfJoinedFromSeveralPartsKeepsBookmarksPicturesAndFontsApart) {
    if (!Installed("pdftotext") || !Installed("pdffonts")) {
        GTEST_SKIP() << "poppler-utils is not installed (tools/install-deps.sh)";
    }
    // Six articles of some forty pages of text, each showing the same photograph (a file of its
    // own): more pages together than Qt's writer is given at a time.
    std::string paragraph;
    for (int i = 0; i < 12; ++i) {
        paragraph += "这是一段用来占满页面的正文，它没有别的意思。";
    }
    std::vector<fs::path> articles;
    std::vector<std::string> titles;
    for (int i = 0; i < 6; ++i) {
        titles.push_back("长文第" + std::to_string(i + 1) + "篇");
        const fs::path folder = folder_ / "articles" / titles.back();
        fs::create_directories(folder / "Images");
        test::WriteFixturePicture(folder / "Images" / "00001.jpeg", 1);
        std::ofstream page(folder / (titles.back() + ".html"));
        page << "<div id=\"js_content\"><p>开头" << i + 1 << "</p><img src=\"Images/00001.jpeg\">";
        for (int p = 0; p < 210; ++p) {
            page << "<p>" << paragraph << "</p>";
        }
        page << "</div>";
        articles.push_back(folder);
    }
    const fs::path pdf = folder_ / "book.pdf";
    const auto written = ConvertArticles(articles, ConvertFormat::Pdf, pdf, {});
    ASSERT_TRUE(written.Ok()) << written.Error();
    EXPECT_TRUE(test::PassesQpdfCheck(pdf));

    // Pages as pdftotext reads them, a form feed after each.
    const ToolRun text = RunTool(QStringLiteral("pdftotext"),
                                 {QString::fromStdString(pdf.string()), QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0);
    std::vector<std::string> pages;
    std::istringstream pageTexts(text.out);
    for (std::string page; std::getline(pageTexts, page, '\f');) {
        pages.push_back(Squeezed(page));
    }
    QPDF file;
    file.processFile(pdf.c_str());
    const std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(file).getAllPages();
    ASSERT_GE(pages.size(), all.size());
    ASSERT_GT(all.size(), 250u) << "more pages than one part holds";
    QPDFOutlineDocumentHelper outlines(file);
    std::vector<std::string> marked;
    int previous = -1;
    for (auto& item : outlines.getTopLevelOutlines()) {
        marked.push_back(item.getTitle());
        const QPDFObjGen target = item.getDestPage().getObjGen();
        const auto at = std::find_if(all.begin(), all.end(), [&](const QPDFPageObjectHelper& page) {
            return page.getObjectHandle().getObjGen() == target;
        });
        ASSERT_NE(at, all.end()) << item.getTitle();
        const int page = static_cast<int>(at - all.begin());
        const std::string opening = "开头" + std::to_string(marked.size());
        EXPECT_TRUE(pages[static_cast<std::size_t>(page)].starts_with(item.getTitle()))
            << item.getTitle() << " on page " << page;
        EXPECT_NE(pages[static_cast<std::size_t>(page)].find(opening), std::string::npos)
            << item.getTitle() << " on page " << page;
        if (page > 0) {
            EXPECT_EQ(pages[static_cast<std::size_t>(page - 1)].find(opening), std::string::npos)
                << "the page before " << item.getTitle() << "'s";
        }
        EXPECT_GT(page, previous);
        previous = page;
    }
    EXPECT_EQ(marked, titles);

    std::set<QPDFObjGen> images;
    int drawn = 0;
    for (const QPDFPageObjectHelper& constPage : all) {
        QPDFPageObjectHelper page = constPage;
        PictureBoxes boxes(page.getAttribute("/Resources", false).getKey("/XObject"));
        QPDFObjectHandle::parseContentStream(page.getObjectHandle().getKey("/Contents"), &boxes);
        for (const auto& box : boxes.drawn) {
            images.insert(box.image);
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, 6);
    ASSERT_EQ(images.size(), 1u) << "one picture, stored once";
    const auto raw = file.getObjectByObjGen(*images.begin()).getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
              test::ReadFile(articles.front() / "Images" / "00001.jpeg"));

    std::string listing;
    std::set<std::string> names;
    int bodyFonts = 0;
    for (const PdfFont& font : CidFonts(pdf, listing)) {
        EXPECT_TRUE(font.embeddedSubsetWithUnicode) << font.name;
        EXPECT_TRUE(names.insert(font.name).second) << "two subsets named " << font.name;
        bodyFonts += font.name.find("WenQuanYi") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(bodyFonts, 2) << "a subset of the body font in each part: " << listing;

    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tovrin-")) << entry.path();
    }
}

// The check of qpdf's that every PDF here passes finds the faults a writer of its own can make:
// objects elsewhere than the table says, a stream of another length than its dictionary says, a
// file that ends early.
TEST_F(ConvertTest, QpdfCheckFindsAMisplacedObjectAWrongLengthAndAnEarlyEnd) {
    const fs::path article = folder_ / "短文";
    fs::create_directories(article);
    std::ofstream(article / "短文.html") << "<div id=\"js_content\"><p>一段正文</p></div>";
    const fs::path pdf = folder_ / "short.pdf";
    ASSERT_TRUE(ConvertArticles({article}, ConvertFormat::Pdf, pdf, {}).Ok());
    ASSERT_TRUE(test::PassesQpdfCheck(pdf));
    const std::string whole = test::ReadFile(pdf);

    // `bytes` with the first number between `before` and `after` made `by` more.
    const auto changed = [](std::string bytes, std::string_view before, std::string_view after,
                            unsigned long by) {
        for (std::size_t at = bytes.find(before); at != std::string::npos;
             at = bytes.find(before, at + 1)) {
            const std::size_t from = at + before.size();
            const std::size_t end = bytes.find_first_not_of("0123456789", from);
            if (end != std::string::npos && end > from &&
                bytes.compare(end, after.size(), after) == 0) {
                return bytes.replace(
                    from, end - from,
                    std::to_string(std::stoul(bytes.substr(from, end - from)) + by));
            }
        }
        ADD_FAILURE() << "no number between " << before << " and " << after;
        return bytes;
    };
    // Four bytes after the header: every object four bytes on, the table's own place told anew.
    std::string moved = changed(whole, "startxref\n", "\n", 4);
    moved.insert(moved.find('\n', moved.find('\n') + 1) + 1, "XXXX");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"an object moved", moved},
        {"a stream's length", changed(whole, "/Length ", " >>\nstream\n", 2)},
        {"an early end", whole.substr(0, whole.rfind("startxref"))},
    };
    for (const auto& [name, bytes] : cases) {
        std::ofstream(folder_ / "broken.pdf", std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_FALSE(test::PassesQpdfCheck(folder_ / "broken.pdf")) << name;
    }
}

// A folder without a saved page, or a cancel, ends the conversion with nothing written: no book,
// no Markdown of the articles before, no temporary or part file.
TEST_F(ConvertTest, AFailureOrACancelLeavesNothing) {
    const std::vector<fs::path> articles = SaveEveryFixture();
    const fs::path empty = folder_ / "empty";
    fs::create_directories(empty);
    const auto filesNow = [&] {
        std::set<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
            files.insert(entry.path());
        }
        return files;
    };
    const std::set<fs::path> before = filesNow();
    for (const ConvertFormat format :
         {ConvertFormat::Markdown, ConvertFormat::Epub, ConvertFormat::Pdf}) {
        const auto failed =
            ConvertArticles({articles[0], articles[1], empty}, format,
                            format == ConvertFormat::Markdown ? fs::path() : folder_ / "out", {});
        ASSERT_FALSE(failed.Ok());
        EXPECT_EQ(failed.Error(), "这里没有保存的文章：" + empty.string());
        CancelToken cancel;
        cancel.Cancel();
        EXPECT_THROW(
            (void)ConvertArticles(articles, format,
                                  format == ConvertFormat::Markdown ? fs::path() : folder_ / "out",
                                  {}, {.cancel = &cancel}),
            Cancelled);
        EXPECT_EQ(filesNow(), before);
    }

    // Midway through a PDF, once Qt has written pages: a cancel after two articles are read, and
    // a picture found cut short only when the book is joined.
    CancelToken cancel;
    const ExportProgress cancelAtTwo{.step =
                                         [&](int done, int) {
                                             if (done == 2) {
                                                 cancel.Cancel();
                                             }
                                         },
                                     .cancel = &cancel};
    EXPECT_THROW(
        (void)ConvertArticles(articles, ConvertFormat::Pdf, folder_ / "out", {}, cancelAtTwo),
        Cancelled);
    EXPECT_EQ(filesNow(), before);
    // Once every article is read: the cancel stops the writing of the book itself.
    for (const ConvertFormat format : {ConvertFormat::Epub, ConvertFormat::Pdf}) {
        CancelToken late;
        const ExportProgress cancelAtEnd{.step =
                                             [&](int done, int total) {
                                                 if (done == total) {
                                                     late.Cancel();
                                                 }
                                             },
                                         .cancel = &late};
        EXPECT_THROW((void)ConvertArticles(articles, format, folder_ / "out", {}, cancelAtEnd),
                     Cancelled);
        EXPECT_EQ(filesNow(), before);
    }
    std::optional<fs::path> jpeg;
    for (const auto& entry : fs::recursive_directory_iterator(articles.back())) {
        if (!jpeg && entry.path().extension() == ".jpeg") {
            jpeg = entry.path();
        }
    }
    ASSERT_TRUE(jpeg);
    const std::string whole = test::ReadFile(*jpeg);
    std::ofstream(*jpeg, std::ios::binary) << whole.substr(0, whole.size() - 16);  // header whole
    const auto cut = ConvertArticles(articles, ConvertFormat::Pdf, folder_ / "out", {});
    ASSERT_FALSE(cut.Ok());
    EXPECT_EQ(cut.Error(), "图片不完整：" + jpeg->string());
    EXPECT_EQ(filesNow(), before);
}

}  // namespace
}  // namespace tovrin
