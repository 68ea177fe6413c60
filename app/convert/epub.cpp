#include "epub.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QUrl>
#include <QUuid>

#include <zip.h>

#include <algorithm>
#include <fstream>

#include "common/text_helpers.h"
#include "gallery/image_file.h"
#include "gallery/zip_sources.h"
#include "platform/file_bytes.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;

// Text for XHTML: markup escaped, and characters XML cannot hold left out.
std::string Xml(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 || c == '\n' || c == '\t') {
            clean += c;
        }
    }
    return EscapeMarkup(clean);
}

// An address a book may link to, written as a URL must be; empty when it is not one.
std::string Href(std::string_view link) {
    const QUrl url(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())));
    if (!url.isValid() || url.isRelative()) {
        return {};
    }
    return url.toEncoded().toStdString();
}

std::string Document(std::string_view title, std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"zh\" lang=\"zh\">\n"
           "<head>\n<meta charset=\"UTF-8\"/>\n<title>" +
           Xml(title) +
           "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n"
           "<body>\n" +
           std::string(body) + "</body>\n</html>\n";
}

// Comfortable in e-readers set for Chinese: the reader's own font and size, generous lines,
// paragraphs apart rather than indented (as the articles are written), pictures within the page.
constexpr char kStyle[] =
    R"(body { margin: 0 0.5em; line-height: 1.75; text-align: justify; word-wrap: break-word; }
h1.title { font-size: 1.5em; line-height: 1.4; text-align: left; margin: 0.5em 0 0.3em; }
p.meta { color: #777; font-size: 0.85em; margin: 0 0 1.5em; text-indent: 0; }
h2, h3, h4, h5, h6 { line-height: 1.4; margin: 1.2em 0 0.5em; }
h2 { font-size: 1.25em; } h3 { font-size: 1.15em; } h4, h5, h6 { font-size: 1em; }
p { margin: 0.6em 0; }
div.picture { text-align: center; margin: 1em 0; page-break-inside: avoid; }
div.picture img { max-width: 100%; height: auto; }
img.inline { height: 1.2em; vertical-align: middle; }
p.media, p.missing { color: #777; font-size: 0.9em; }
blockquote { margin: 1em 0; padding: 0 0 0 1em; border-left: 0.2em solid #ccc; color: #555; }
pre { white-space: pre-wrap; font-family: monospace; font-size: 0.85em; line-height: 1.5; background: #f5f5f5; padding: 0.6em; }
code { font-family: monospace; }
table { border-collapse: collapse; margin: 1em 0; }
td { border: 1px solid #ccc; padding: 0.3em 0.5em; vertical-align: top; }
section.cover { text-align: center; }
section.cover img { max-width: 100%; max-height: 95%; }
nav ol { list-style: none; padding: 0; }
nav li { margin: 0.5em 0; }
)";

class ChapterWriter {
  public:
    using PictureName = std::function<std::string(const std::string& path)>;
    explicit ChapterWriter(PictureName picture) : picture_(std::move(picture)) {}

    std::string Blocks_(const Blocks& blocks) {
        std::string out;
        for (const Block& block : blocks) {
            out += One(block);
        }
        return out;
    }

  private:
    std::string Inline(const Inlines& spans) {
        std::string out;
        for (std::size_t i = 0; i < spans.size();) {
            const std::string href = spans[i].link.empty() ? "" : Href(spans[i].link);
            std::size_t end = i + 1;
            while (end < spans.size() && spans[end].link == spans[i].link) {
                ++end;
            }
            std::string inner;
            for (std::size_t k = i; k < end; ++k) {
                inner += Item(spans[k]);
            }
            out += href.empty() ? inner : "<a href=\"" + Xml(href) + "\">" + inner + "</a>";
            i = end;
        }
        return out;
    }

    std::string Item(const Span& span) {
        if (!span.picture.empty()) {
            const std::string name = picture_(span.picture);
            return name.empty() ? "" : "<img class=\"inline\" src=\"" + Xml(name) + "\" alt=\"\"/>";
        }
        if (span.text == "\n") {
            return "<br/>";
        }
        std::string open;
        std::string close;
        for (const auto& [flag, tag] : {std::pair{Span::Strike, "del"},
                                        {Span::Bold, "strong"},
                                        {Span::Italic, "em"},
                                        {Span::Code, "code"}}) {
            if (span.style & flag) {
                open += std::string("<") + tag + ">";
                close.insert(0, std::string("</") + tag + ">");
            }
        }
        return open + Xml(span.text) + close;
    }

    std::string One(const Block& block) {
        switch (block.kind) {
            case Block::Paragraph:
                return "<p>" + Inline(block.inlines) + "</p>\n";
            case Block::Heading: {
                // The chapter's title is its h1; the article's own headings come below it.
                const std::string tag = "h" + std::to_string(std::clamp(block.level + 1, 2, 6));
                return "<" + tag + ">" + Inline(block.inlines) + "</" + tag + ">\n";
            }
            case Block::Picture: {
                const std::string name = picture_(block.path);
                if (name.empty()) {
                    return "<p class=\"missing\">（图片未保存）</p>\n";
                }
                return "<div class=\"picture\"><img src=\"" + Xml(name) + "\" alt=\"" +
                       Xml(block.text) + "\"/></div>\n";
            }
            case Block::Video:
            case Block::Audio: {
                // Media stay in the article folder: a book carries its text and pictures.
                std::string text = block.kind == Block::Video ? "视频" : "音频";
                if (!block.text.empty()) {
                    text += "：" + block.text;
                }
                return "<p class=\"media\">" + Xml(text) + "</p>\n";
            }
            case Block::List: {
                const std::string tag = block.ordered ? "ol" : "ul";
                std::string out = "<" + tag + ">\n";
                for (const Blocks& item : block.items) {
                    out += "<li>" + Blocks_(item) + "</li>\n";
                }
                return out + "</" + tag + ">\n";
            }
            case Block::Quote:
                return "<blockquote>\n" + Blocks_(block.items.front()) + "</blockquote>\n";
            case Block::Code:
                return "<pre><code>" + Xml(block.text) + "</code></pre>\n";
            case Block::Table: {
                std::string out = "<table>\n";
                for (const auto& row : block.rows) {
                    out += "<tr>";
                    for (const Blocks& cell : row) {
                        out += "<td>" + Blocks_(cell) + "</td>";
                    }
                    out += "</tr>\n";
                }
                return out + "</table>\n";
            }
            case Block::Rule:
                return "<hr/>\n";
        }
        return {};
    }

    PictureName picture_;
};

std::string MetaLine(const ArticleInfo& info) {
    std::vector<std::string> parts;
    for (const std::string* part : {&info.account, &info.author}) {
        if (!part->empty()) {
            parts.push_back(*part);
        }
    }
    if (!info.published.empty()) {
        std::string shown = info.published.substr(0, 16);
        std::replace(shown.begin(), shown.end(), 'T', ' ');
        parts.push_back(shown);
    }
    std::string line;
    for (const std::string& part : parts) {
        line += (line.empty() ? "" : " · ") + part;
    }
    return line;
}

struct ZipDiscard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};

}  // namespace

EpubBook::EpubBook(const fs::path& target) : target_(target) {
    RemoveStaleTemporaries(target_);  // what a conversion to this file killed midway left
    file_ = std::make_unique<PendingFile>(Require(PendingFile::Create(target_)));
    scratch_ = file_->Path().string() + ".parts";
    std::error_code made;
    fs::create_directories(scratch_, made);
    if (made) {
        throw ExportError("无法写入电子书：" + target_.string());
    }
}

EpubBook::~EpubBook() {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

const EpubBook::Picture* EpubBook::PictureOf(const fs::path& file) {
    const int bytes = files_.Number(file);
    if (bytes < 0) {
        return nullptr;  // missing: the chapter says so
    }
    if (const auto known = pictures_.find(bytes); known != pictures_.end()) {
        return known->second.source.empty() ? nullptr : &known->second;
    }
    Picture& picture = pictures_[bytes];
    const int number = static_cast<int>(pictureOrder_.size()) + 1;
    char stem[32];
    std::snprintf(stem, sizeof stem, "images/%04d", number);
    // EPUB readers must show JPEG, PNG and GIF; anything else (WebP) goes in as PNG.
    const std::string head = ReadFileBytes(file, 8).value_or(std::string());
    if (head.starts_with("\xFF\xD8\xFF")) {
        picture = {std::string(stem) + ".jpeg", "image/jpeg", file};
    } else if (head.starts_with("\x89PNG")) {
        picture = {std::string(stem) + ".png", "image/png", file};
    } else if (head.starts_with("GIF8")) {
        picture = {std::string(stem) + ".gif", "image/gif", file};
    } else if (const QImage image = DecodeImage(file); !image.isNull()) {
        const fs::path made = scratch_ / (std::to_string(number) + ".png");
        if (!image.save(QString::fromStdString(made.string()), "png")) {
            throw ExportError("无法写入电子书：" + target_.string());
        }
        picture = {std::string(stem) + ".png", "image/png", made};
    } else {
        return nullptr;  // no picture a reader can show: the chapter says it is missing
    }
    pictureOrder_.push_back(&picture);
    return &picture;
}

void EpubBook::Add(const SavedArticle& article) {
    const int number = static_cast<int>(chapters_.size()) + 1;
    char name[32];
    std::snprintf(name, sizeof name, "chapter-%03d.xhtml", number);
    const auto pictureName = [&](const std::string& path) {
        const Picture* picture = PictureOf(article.folder / fs::u8path(path));
        return picture ? picture->name : std::string();
    };
    if (chapters_.empty()) {
        std::string cover = article.info.cover;
        for (const Block& block : article.body) {
            if (cover.empty() && block.kind == Block::Picture) {
                cover = block.path;
            }
        }
        cover_ = cover.empty() ? "" : pictureName(cover);
        date_ = article.info.published.substr(0, 10);
    }
    const ArticleInfo& info = article.info;
    std::string body =
        "<section epub:type=\"chapter\">\n<h1 class=\"title\">" + Xml(info.title) + "</h1>\n";
    if (const std::string meta = MetaLine(info); !meta.empty()) {
        body += "<p class=\"meta\">" + Xml(meta) + "</p>\n";
    }
    body += ChapterWriter(pictureName).Blocks_(article.body);
    if (const std::string source = Href(info.source); !source.empty()) {
        body += "<p class=\"meta\"><a href=\"" + Xml(source) + "\">原文链接</a></p>\n";
    }
    body += "</section>\n";
    std::ofstream out(scratch_ / name, std::ios::binary);
    out << Document(info.title, body);
    out.close();
    if (!out) {
        throw ExportError("无法写入电子书：" + target_.string());
    }
    chapters_.push_back({name, info.title});
    if (!info.account.empty() &&
        std::find(accounts_.begin(), accounts_.end(), info.account) == accounts_.end()) {
        accounts_.push_back(info.account);
    }
    identity_ += info.source + "\n" + info.title + "\n";
}

void EpubBook::Finish(const ExportProgress& progress) {
    if (chapters_.empty()) {
        throw ExportError("没有可以写入电子书的文章。");
    }
    const std::string title =
        chapters_.size() == 1
            ? chapters_.front().title
            : chapters_.front().title + " 等 " + std::to_string(chapters_.size()) + " 篇文章";
    // The same articles make a book of the same identifier.
    const std::string uuid = QUuid::createUuidV5(QUuid(), QByteArray::fromStdString(identity_))
                                 .toString(QUuid::WithoutBraces)
                                 .toStdString();
    const std::string modified = QDateTime::currentDateTimeUtc()
                                     .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
                                     .toStdString();

    std::string manifest =
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"nav\"/>\n"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
        "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n";
    std::string spine;
    if (!cover_.empty()) {
        manifest +=
            "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"cover\"/>\n";
    }
    if (chapters_.size() > 1) {
        spine += "<itemref idref=\"nav\"/>\n";
    }
    std::string navList;
    std::string navPoints;
    for (std::size_t i = 0; i < chapters_.size(); ++i) {
        const Chapter& chapter = chapters_[i];
        const std::string id = "c" + std::to_string(i + 1);
        manifest += "<item id=\"" + id + "\" href=\"" + chapter.file +
                    "\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"" + id + "\"/>\n";
        navList += "<li><a href=\"" + chapter.file + "\">" + Xml(chapter.title) + "</a></li>\n";
        navPoints += "<navPoint id=\"n" + std::to_string(i + 1) + "\" playOrder=\"" +
                     std::to_string(i + 1) + "\"><navLabel><text>" + Xml(chapter.title) +
                     "</text></navLabel><content src=\"" + chapter.file + "\"/></navPoint>\n";
    }
    for (std::size_t i = 0; i < pictureOrder_.size(); ++i) {
        const Picture& picture = *pictureOrder_[i];
        manifest += "<item id=\"p" + std::to_string(i + 1) + "\" href=\"" + picture.name +
                    "\" media-type=\"" + picture.mediaType + "\"" +
                    (picture.name == cover_ ? " properties=\"cover-image\"" : "") + "/>\n";
    }
    std::string metadata = "<dc:identifier id=\"book-id\">urn:uuid:" + uuid +
                           "</dc:identifier>\n<dc:title>" + Xml(title) +
                           "</dc:title>\n<dc:language>zh</dc:language>\n";
    for (const std::string& account : accounts_) {
        metadata += "<dc:creator>" + Xml(account) + "</dc:creator>\n";
    }
    if (date_.size() == 10) {
        metadata += "<dc:date>" + date_ + "</dc:date>\n";
    }
    metadata += "<meta property=\"dcterms:modified\">" + modified + "</meta>\n";
    if (!cover_.empty()) {
        const auto cover = std::find_if(pictureOrder_.begin(), pictureOrder_.end(),
                                        [&](const Picture* p) { return p->name == cover_; });
        metadata += "<meta name=\"cover\" content=\"p" +
                    std::to_string(cover - pictureOrder_.begin() + 1) + "\"/>\n";
    }

    std::vector<std::pair<std::string, std::string>> texts = {
        {"META-INF/container.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
         "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
         "media-type=\"application/oebps-package+xml\"/></rootfiles>\n</container>\n"},
        {"OEBPS/content.opf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
         "unique-identifier=\"book-id\" xml:lang=\"zh\">\n"
         "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n" +
             metadata + "</metadata>\n<manifest>\n" + manifest +
             "</manifest>\n<spine toc=\"ncx\">\n" + spine + "</spine>\n</package>\n"},
        {"OEBPS/nav.xhtml",
         Document("目录",
                  "<nav epub:type=\"toc\" id=\"toc\">\n<h1 class=\"title\">目录</h1>\n<ol>\n" +
                      navList + "</ol>\n</nav>\n")},
        {"OEBPS/toc.ncx",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"zh\">\n"
         "<head>\n<meta name=\"dtb:uid\" content=\"urn:uuid:" +
             uuid +
             "\"/>\n<meta name=\"dtb:depth\" content=\"1\"/>\n"
             "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
             "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n<docTitle><text>" +
             Xml(title) + "</text></docTitle>\n<navMap>\n" + navPoints + "</navMap>\n</ncx>\n"},
        {"OEBPS/style.css", kStyle},
    };
    if (!cover_.empty()) {
        texts.emplace_back(
            "OEBPS/cover.xhtml",
            Document(title, "<section epub:type=\"cover\" class=\"cover\"><img src=\"" + cover_ +
                                "\" alt=\"封面\"/></section>\n"));
    }

    const auto failed = [&] { return ExportError("无法写入电子书：" + target_.string()); };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = ZipArchiveSink(file_->Path(), &error);
    std::unique_ptr<zip_t, ZipDiscard> zip(sink ? zip_open_from_source(sink, ZIP_TRUNCATE, &error)
                                                : nullptr);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(sink);  // still ours when the archive could not be made
        throw failed();
    }
    const auto add = [&](const std::string& name, zip_source_t* source, bool store) {
        const zip_int64_t index =
            source ? zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            throw failed();
        }
        if (store) {
            zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
    };
    // The first entry, stored, names the format (readers look at its bytes).
    static constexpr char kMimetype[] = "application/epub+zip";
    add("mimetype", zip_source_buffer(zip.get(), kMimetype, sizeof kMimetype - 1, 0), true);
    for (const auto& [name, text] : texts) {
        add(name, zip_source_buffer(zip.get(), text.data(), text.size(), 0), false);
    }
    for (const Chapter& chapter : chapters_) {
        add("OEBPS/" + chapter.file, ZipSourceOfFile(zip.get(), scratch_ / chapter.file), false);
    }
    for (const Picture* picture : pictureOrder_) {
        // Read from the file while the book is written; pictures are compressed already.
        add("OEBPS/" + picture->name, ZipSourceOfFile(zip.get(), picture->source), true);
    }
    if (!CloseZip(zip.get(), progress.cancel)) {
        throw failed();
    }
    zip.release();  // closed: written and freed
    Require(file_->Commit());
}

}  // namespace tovrin
