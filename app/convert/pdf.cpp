#include "pdf.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "common/text_helpers.h"
#include "gallery/image_file.h"
#include "gallery/pdf_picture.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;
using Handle = QPDFObjectHandle;

// Qt lays the pages out in device pixels of this many to the inch.
constexpr double kResolution = 300;

// The pages Qt writes into one part file before the next article starts another. The join holds
// one part's objects at a time (some 16 KB a page), and each part embeds a font subset of its
// own: parts this size keep both the memory and the file small.
constexpr int kPartPages = 200;

double Points(double points) {
    return points * kResolution / 72;
}

// Qt takes most lengths of a text document (pictures, indents, line spacing, the space above
// and below blocks, tables) in pixels of 96 to the inch and scales them to the device; only the
// page and blocks' left margins are the device's own pixels.
double Scaled(double points) {
    return points * 96 / 72;
}

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt draws a stand-in for each picture, its number told by its size; the finished file carries
// the picture's own bytes in its place (Qt would decode and compress every photograph anew).
constexpr int kStandInRow = 64;

QImage StandIn(int number) {
    QImage image(1 + number % kStandInRow, 1 + number / kStandInRow, QImage::Format_RGB32);
    image.fill(QColor(220, 220, 220));
    return image;
}

int StandInNumber(int width, int height) {
    return (height - 1) * kStandInRow + (width - 1);
}

// Fonts with TrueType outlines first: Qt's PDF writer embeds those as subsets.
QFont BodyFont() {
    QStringList families = {
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("Droid Sans Fallback"), QStringLiteral("AR PL UMing CN"),
        QStringLiteral("Noto Sans CJK SC"),    QStringLiteral("Source Han Sans SC")};
    for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
        if (!families.contains(family)) {
            families << family;
        }
    }
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(11);
    return font;
}

QFont CodeFont() {
    QFont font = BodyFont();
    QStringList families = font.families();
    families.prepend(QStringLiteral("DejaVu Sans Mono"));
    families.prepend(QStringLiteral("monospace"));
    font.setFamilies(families);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(9.5);
    return font;
}

// A link's target as Qt's PDF writer can carry it: ASCII, percent-encoded.
QString LinkTarget(std::string_view link) {
    return QString::fromLatin1(QUrl(Q(link)).toEncoded());
}

// Builds one article's document with a cursor, block after block.
class ArticleLayout {
  public:
    using Picture = std::function<int(const std::string& path)>;  // its number, or -1

    ArticleLayout(QTextDocument& document, const SavedArticle& article, double width, double height,
                  std::string linkBase, Picture picture)
        : document_(document),
          cursor_(&document),
          article_(article),
          width_(width),
          height_(height),
          linkBase_(std::move(linkBase)),
          picture_(std::move(picture)) {}

    void Build() {
        const ArticleInfo& info = article_.info;
        QTextCharFormat title;
        title.setFontPointSize(20);
        title.setFontWeight(QFont::Bold);
        QTextBlockFormat titleBlock;
        titleBlock.setBottomMargin(Scaled(6));
        titleBlock.setLineHeight(Scaled(6), QTextBlockFormat::LineDistanceHeight);
        Begin(titleBlock);
        cursor_.insertText(Q(info.title), title);

        QString meta;
        for (const std::string* part : {&info.account, &info.author}) {
            if (!part->empty()) {
                meta += (meta.isEmpty() ? QString() : QStringLiteral(" · ")) + Q(*part);
            }
        }
        if (!info.published.empty()) {
            meta += (meta.isEmpty() ? QString() : QStringLiteral(" · ")) +
                    Q(info.published.substr(0, 16)).replace(QLatin1Char('T'), QLatin1Char(' '));
        }
        QTextCharFormat grey;
        grey.setFontPointSize(9.5);
        grey.setForeground(QColor(110, 110, 110));
        QTextBlockFormat metaBlock;
        metaBlock.setBottomMargin(Scaled(2));
        if (!meta.isEmpty()) {
            Begin(metaBlock);
            cursor_.insertText(meta, grey);
        }
        if (info.source.starts_with("http")) {
            Begin(metaBlock);
            QTextCharFormat link = grey;
            link.setAnchor(true);
            link.setAnchorHref(LinkTarget(info.source));
            cursor_.insertText(QStringLiteral("原文链接"), link);
        }
        QTextBlockFormat rule;
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                         QTextLength(QTextLength::PercentageLength, 100));
        rule.setBottomMargin(Scaled(10));
        Begin(rule);
        Write(article_.body, {}, width_);
    }

  private:
    // The look of the blocks at a place: how far in, in what colour.
    struct Place {
        double indent = 0;  // points
        QColor colour;
        int listDepth = 0;
    };

    // Makes the next block (or takes the empty one a fresh document or a table leaves) with
    // these formats; a list item waiting for its first block becomes it.
    void Begin(const QTextBlockFormat& format, const QTextCharFormat& text = {}) {
        if (fresh_) {
            cursor_.setBlockFormat(format);
            cursor_.setBlockCharFormat(text);
            fresh_ = false;
        } else {
            cursor_.insertBlock(format, text);
        }
        if (list_) {
            QTextBlockFormat item = cursor_.blockFormat();
            item.setIndent(0);  // the list's own indent places it
            cursor_.setBlockFormat(item);
            if (*list_) {
                (*list_)->add(cursor_.block());
            } else {
                *list_ = cursor_.createList(listFormat_);
            }
            list_ = nullptr;
        }
    }

    QTextBlockFormat Paragraph(const Place& place) const {
        QTextBlockFormat format;
        format.setLineHeight(Scaled(7), QTextBlockFormat::LineDistanceHeight);
        format.setBottomMargin(Scaled(place.listDepth > 0 ? 3 : 7));
        format.setLeftMargin(Points(place.indent));
        format.setIndent(place.listDepth);
        return format;
    }

    QTextCharFormat Text(const Place& place) const {
        QTextCharFormat format;
        if (place.colour.isValid()) {
            format.setForeground(place.colour);
        }
        return format;
    }

    void Inlines_(const tovrin::Inlines& spans, const QTextCharFormat& base) {
        for (const Span& span : spans) {
            QTextCharFormat format = base;
            if (!span.link.empty()) {
                format.setAnchor(true);
                format.setAnchorHref(LinkTarget(span.link));
                format.setForeground(QColor(30, 90, 170));
            }
            if (!span.picture.empty()) {
                InlinePicture(span.picture, format);
                continue;
            }
            if (span.text == "\n") {
                cursor_.insertText(QString(QChar::LineSeparator), format);
                continue;
            }
            if (span.style & Span::Bold) {
                format.setFontWeight(QFont::Bold);
            }
            if (span.style & Span::Italic) {
                format.setFontItalic(true);
            }
            if (span.style & Span::Strike) {
                format.setFontStrikeOut(true);
            }
            if (span.style & Span::Code) {
                format.setFont(CodeFont(), QTextCharFormat::FontPropertiesSpecifiedOnly);
            }
            cursor_.insertText(Q(span.text), format);
        }
    }

    // A picture within a line, as tall as its letters.
    void InlinePicture(const std::string& path, const QTextCharFormat& format) {
        const fs::path file = article_.folder / fs::u8path(path);
        const int number = picture_(path);
        const ImageInfo info = number < 0 ? ImageInfo{} : ProbeImage(file);
        if (info.width <= 0 || info.height <= 0) {
            return;
        }
        const double shownWidth = info.turned ? info.height : info.width;
        const double shownHeight = info.turned ? info.width : info.height;
        QTextImageFormat image;
        image.merge(format);
        image.setName(Name(number));
        image.setHeight(Scaled(11 * 1.2));
        image.setWidth(Scaled(11 * 1.2) * shownWidth / shownHeight);
        image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cursor_.insertImage(image);
    }

    QString Name(int number) {
        const QString name = QStringLiteral("tovrin-picture:%1").arg(number);
        if (!document_.resource(QTextDocument::ImageResource, QUrl(name)).isValid()) {
            document_.addResource(QTextDocument::ImageResource, QUrl(name), StandIn(number));
        }
        return name;
    }

    void Missing(const Place& place) {
        Begin(Paragraph(place));
        QTextCharFormat grey;
        grey.setForeground(QColor(130, 130, 130));
        cursor_.insertText(QStringLiteral("（图片未保存）"), grey);
    }

    // A picture as wide as the text at most (never wider than its own size), and never taller
    // than a page, so that no page break cuts it.
    void BlockPicture(const Block& block, const Place& place, double width) {
        const int number = picture_(block.path);
        const ImageInfo info =
            number < 0 ? ImageInfo{} : ProbeImage(article_.folder / fs::u8path(block.path));
        if (info.width <= 0 || info.height <= 0) {
            Missing(place);
            return;
        }
        const double shownWidth = info.turned ? info.height : info.width;
        const double shownHeight = info.turned ? info.width : info.height;
        const double room = width - Points(place.indent);
        // A picture's own size at 96 pixels an inch, as a browser shows it.
        const double scale = std::min({Points(shownWidth * 0.75) / shownWidth, room / shownWidth,
                                       height_ * 0.96 / shownHeight});
        QTextBlockFormat format;
        format.setAlignment(Qt::AlignHCenter);
        format.setLeftMargin(Points(place.indent));
        format.setTopMargin(Scaled(4));
        format.setBottomMargin(Scaled(10));
        Begin(format);
        QTextImageFormat image;
        image.setName(Name(number));
        image.setWidth(shownWidth * scale * 96 / kResolution);
        image.setHeight(shownHeight * scale * 96 / kResolution);
        cursor_.insertImage(image);
    }

    void Media(const Block& block, const Place& place) {
        QString text = QString::fromUtf8(block.kind == Block::Video ? "▶ 视频" : "♪ 音频");
        if (!block.text.empty()) {
            text += QStringLiteral("：") + Q(block.text);
        }
        QTextCharFormat format;
        format.setForeground(QColor(110, 110, 110));
        if (block.path.empty()) {
            text += QStringLiteral("（未保存）");
        } else {
            format.setAnchor(true);
            format.setAnchorHref(LinkTarget(linkBase_ + EncodeUrlPath(block.path)));
            format.setForeground(QColor(30, 90, 170));
        }
        Begin(Paragraph(place));
        cursor_.insertText(text, format);
    }

    void Table(const Block& block, const Place& place, double width) {
        std::size_t columns = 0;
        for (const auto& row : block.rows) {
            columns = std::max(columns, row.size());
        }
        QTextTableFormat format;
        format.setBorder(Scaled(0.5));
        format.setBorderBrush(QColor(180, 180, 180));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(Scaled(3));
        format.setCellSpacing(0);
        format.setBorderCollapse(true);
        format.setLeftMargin(Points(place.indent));
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        if (fresh_) {  // a table needs a block before it to stand after
            fresh_ = false;
        }
        QTextTable* table = cursor_.insertTable(static_cast<int>(block.rows.size()),
                                                static_cast<int>(columns), format);
        const double cellWidth =
            (width - Points(place.indent)) / static_cast<double>(columns) - Points(7);
        for (std::size_t r = 0; r < block.rows.size(); ++r) {
            for (std::size_t c = 0; c < block.rows[r].size(); ++c) {
                cursor_ =
                    table->cellAt(static_cast<int>(r), static_cast<int>(c)).firstCursorPosition();
                fresh_ = true;
                Write(block.rows[r][c], {.colour = place.colour}, cellWidth);
            }
        }
        cursor_ = QTextCursor(&document_);
        cursor_.movePosition(QTextCursor::End);
        fresh_ = true;  // Qt keeps an empty block after a table
    }

    void Write(const Blocks& blocks, const Place& place, double width) {
        for (const Block& block : blocks) {
            switch (block.kind) {
                case Block::Paragraph:
                    Begin(Paragraph(place), Text(place));
                    Inlines_(block.inlines, Text(place));
                    break;
                case Block::Heading: {
                    QTextBlockFormat format = Paragraph(place);
                    format.setTopMargin(Scaled(8));
                    format.setLineHeight(Scaled(5), QTextBlockFormat::LineDistanceHeight);
                    QTextCharFormat text = Text(place);
                    text.setFontWeight(QFont::Bold);
                    static constexpr double kSizes[] = {16, 14.5, 13, 12, 11.5, 11};
                    text.setFontPointSize(kSizes[std::clamp(block.level, 1, 6) - 1]);
                    Begin(format, text);
                    Inlines_(block.inlines, text);
                    break;
                }
                case Block::Picture:
                    BlockPicture(block, place, width);
                    break;
                case Block::Video:
                case Block::Audio:
                    Media(block, place);
                    break;
                case Block::List: {
                    QTextList* list = nullptr;
                    QTextListFormat format;
                    format.setStyle(block.ordered ? QTextListFormat::ListDecimal
                                                  : QTextListFormat::ListDisc);
                    format.setIndent(place.listDepth + 1);
                    for (const Blocks& item : block.items) {
                        listFormat_ = format;
                        list_ = &list;
                        Write(item,
                              {.indent = place.indent,
                               .colour = place.colour,
                               .listDepth = place.listDepth + 1},
                              width);
                        list_ = nullptr;
                    }
                    break;
                }
                case Block::Quote:
                    Write(block.items.front(),
                          {.indent = place.indent + 14,
                           .colour = QColor(90, 90, 90),
                           .listDepth = place.listDepth},
                          width);
                    break;
                case Block::Code: {
                    QTextBlockFormat format = Paragraph(place);
                    format.setLineHeight(Scaled(3), QTextBlockFormat::LineDistanceHeight);
                    format.setBackground(QColor(244, 244, 244));
                    QTextCharFormat text = Text(place);
                    text.setFont(CodeFont(), QTextCharFormat::FontPropertiesSpecifiedOnly);
                    Begin(format, text);
                    std::string code = block.text;
                    code.erase(code.find_last_not_of('\n') + 1);
                    cursor_.insertText(Q(code).replace(QLatin1Char('\n'), QChar::LineSeparator),
                                       text);
                    break;
                }
                case Block::Table:
                    Table(block, place, width);
                    break;
                case Block::Rule: {
                    QTextBlockFormat format;
                    format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                                       QTextLength(QTextLength::PercentageLength, 100));
                    Begin(format);
                    break;
                }
            }
        }
    }

    QTextDocument& document_;
    QTextCursor cursor_;
    const SavedArticle& article_;
    double width_;
    double height_;
    std::string linkBase_;
    Picture picture_;
    bool fresh_ = true;           // the cursor's block is empty and waits for its formats
    QTextList** list_ = nullptr;  // the list whose item the next block begins
    QTextListFormat listFormat_;
};

ExportError PdfFailure(const fs::path& target) {
    return ExportError("无法写入 PDF 文件：" + target.string());
}

// Subset fonts are named "ABCDEF+Name": readers (and pdffonts) tell by the name that the file
// holds only the glyphs it uses, which is what Qt's PDF writer embeds. The tag comes from `seed`,
// the font's number in the book, so that each article's subset has a name of its own.
void NameAsSubset(Handle font, int seed) {
    if (!font.isDictionary()) {
        return;
    }
    const auto tagged = [seed](Handle dict, const char* key) {
        Handle name = dict.getKey(key);
        if (!name.isName()) {
            return;
        }
        std::string text = name.getName().substr(1);
        const auto plus = text.find('+');
        if (plus != std::string::npos) {
            text.erase(0, plus + 1);  // Qt's own prefix is one letter short of a tag
        }
        std::string tag(6, 'A');
        long long rest = seed * 7919LL;
        for (char& c : tag) {
            c = static_cast<char>('A' + rest % 26);
            rest /= 26;
        }
        dict.replaceKey(key, Handle::newName("/" + tag + "+" + text));
    };
    tagged(font, "/BaseFont");
    Handle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray()) {
        for (int i = 0; i < descendants.getArrayNItems(); ++i) {
            Handle cid = descendants.getArrayItem(i);
            tagged(cid, "/BaseFont");
            if (cid.getKey("/FontDescriptor").isDictionary()) {
                tagged(cid.getKey("/FontDescriptor"), "/FontName");
            }
        }
    }
}

// Qt draws a block whole on each page it meets: hidden beyond the page by the clip, its lines
// there would still be read by text tools. Each block that runs over the end of a page is cut
// there in two (the second part no list item of its own, no space above it), which moves no line.
void CutBlocksAtPageEnds(QTextDocument& document, double pageHeight) {
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<int> cuts;  // where a line begins a page within a block
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (layout->lineCount() < 2) {
                continue;
            }
            const double origin = document.documentLayout()->blockBoundingRect(block).top() -
                                  layout->boundingRect().top();
            int page = -1;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const int on = static_cast<int>((origin + line.y() + 0.5) / pageHeight);
                if (i > 0 && on != page) {
                    cuts.push_back(block.position() + line.textStart());
                }
                page = on;
            }
        }
        if (cuts.empty()) {
            return;
        }
        QTextCursor cursor(&document);
        // One change for all the cuts: each on its own would lay out the rest of the article again.
        cursor.beginEditBlock();
        for (auto at = cuts.rbegin(); at != cuts.rend(); ++at) {
            cursor.setPosition(*at);
            QTextBlockFormat format = cursor.blockFormat();
            format.setTopMargin(0);
            if (const QTextList* list = cursor.currentList()) {
                format.setObjectIndex(-1);
                format.setIndent(list->format().indent());
            }
            cursor.insertBlock(format, cursor.charFormat());
        }
        cursor.endEditBlock();
    }
}

// A picture's data as its provider gives it; false when it could not be read.
bool RawData(Handle stream, Pipeline& out) {
    bool filtered = false;
    return stream.pipeStreamData(&out, &filtered, 0, qpdf_dl_none);
}

// The book's file, written object by object as they come: the streams in the file itself, the
// other objects packed a hundred at a time into compressed object streams, and at the end the
// table of where each is (a cross-reference stream). Every number handed out by Reserve must be
// written before End.
class BookFile {
  public:
    BookFile(const fs::path& path, const std::string& version)
        : out_(path, std::ios::binary | std::ios::trunc) {
        where_.emplace_back();  // object 0 heads the list of free ones
        // Object streams came with PDF 1.5.
        Write("%PDF-" + std::max(version, std::string("1.5")) + "\n%\xE2\xE3\xCF\xD3\n");
    }

    int Reserve() {
        where_.emplace_back();
        return static_cast<int>(where_.size() - 1);
    }

    // An object other than a stream, as its text.
    void Object(int number, std::string_view body) {
        packedIndex_ += std::to_string(number) + ' ' + std::to_string(packedBodies_.size()) + ' ';
        packedBodies_ += body;
        packedBodies_ += '\n';
        packed_.push_back(number);
        if (packed_.size() == kPacked) {
            Pack();
        }
    }

    // A stream of the dictionary `entries` ("/Key value ...", no /Length) and `data`.
    void Stream(int number, std::string_view entries, std::string_view data) {
        Begin(number);
        Write("<<");
        Write(entries);
        Write(" /Length " + std::to_string(data.size()) + " >>\nstream\n");
        Write(data);
        Write("\nendstream\nendobj\n");
    }

    // A stream whose data `data` pipes in, compressed on the way when `compress`: a picture, which
    // is never held in memory whole. Its length follows as an object of its own. False when `data`
    // could not give it.
    bool PipedStream(int number, std::string_view entries, bool compress,
                     const std::function<bool(Pipeline&)>& data) {
        const int length = Reserve();
        Begin(number);
        Write("<<");
        Write(entries);
        Write(compress ? " /Filter /FlateDecode /Length " : " /Length ");
        Write(std::to_string(length) + " 0 R >>\nstream\n");
        const std::uint64_t from = at_;
        Sink sink(*this);
        bool given = false;
        if (compress) {
            Pl_Flate flate("compress", &sink, Pl_Flate::a_deflate);
            given = data(flate);
        } else {
            given = data(sink);
        }
        const std::uint64_t bytes = at_ - from;
        Write("\nendstream\nendobj\n");
        Object(length, std::to_string(bytes));
        return given;
    }

    // The table of the objects, with the trailer's entries; false when the file could not be
    // written.
    bool End(int catalog, int info) {
        Pack();
        const int number = Reserve();
        const std::uint64_t table = at_;
        // Each entry: its type, then the offset of an object in the file (or the object stream
        // that holds it), then its place in that stream, in 1 + 5 + 2 bytes.
        std::string entries;
        entries.reserve(where_.size() * 8);
        for (std::size_t i = 0; i < where_.size(); ++i) {
            const Where where = i == static_cast<std::size_t>(number) ? Where{table, 0} : where_[i];
            assert((i == 0 || where.at > 0 || where.stream > 0) &&
                   "a reserved object was never written");
            const bool packed = where.stream > 0;
            const std::uint64_t field =
                packed ? static_cast<std::uint64_t>(where.stream) : where.at;
            const unsigned index = i == 0 ? 0xFFFF : packed ? where.index : 0;
            entries += static_cast<char>(i == 0 ? 0 : packed ? 2 : 1);
            for (int shift = 32; shift >= 0; shift -= 8) {
                entries += static_cast<char>((field >> shift) & 0xFF);
            }
            entries += static_cast<char>(index >> 8);
            entries += static_cast<char>(index & 0xFF);
        }
        char id[40];
        std::random_device random;
        std::snprintf(id, sizeof id, "%08x%08x%08x%08x", random(), random(), random(), random());
        Stream(number,
               " /Type /XRef /Size " + std::to_string(where_.size()) + " /W [1 5 2] /Root " +
                   std::to_string(catalog) + " 0 R /Info " + std::to_string(info) + " 0 R /ID [<" +
                   id + "> <" + id + ">] /Filter /FlateDecode",
               Compressed(entries));
        Write("startxref\n" + std::to_string(table) + "\n%%EOF\n");
        out_.close();
        return !out_.fail();
    }

  private:
    static constexpr std::size_t kPacked = 100;

    struct Where {
        std::uint64_t at = 0;  // in the file
        int stream = 0;        // or the object stream that holds it
        unsigned index = 0;    // at this place
    };

    // Where a stream's data goes: on into the file, counted.
    class Sink : public Pipeline {
      public:
        explicit Sink(BookFile& file) : Pipeline("book", nullptr), file_(file) {}
        void write(unsigned char const* data, size_t length) override {
            file_.Write(std::string_view(reinterpret_cast<const char*>(data), length));
        }
        void finish() override {}

      private:
        BookFile& file_;
    };

    static std::string Compressed(std::string_view text) {
        std::string out;
        Pl_String to("packed", nullptr, out);
        Pl_Flate flate("compress", &to, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        flate.finish();
        return out;
    }

    // Writes the objects packed so far as one object stream.
    void Pack() {
        if (packed_.empty()) {
            return;
        }
        const int number = Reserve();
        for (std::size_t i = 0; i < packed_.size(); ++i) {
            where_[static_cast<std::size_t>(packed_[i])] = {0, number, static_cast<unsigned>(i)};
        }
        Stream(number,
               " /Type /ObjStm /N " + std::to_string(packed_.size()) + " /First " +
                   std::to_string(packedIndex_.size()) + " /Filter /FlateDecode",
               Compressed(packedIndex_ + packedBodies_));
        packed_.clear();
        packedIndex_.clear();
        packedBodies_.clear();
    }

    void Begin(int number) {
        where_[static_cast<std::size_t>(number)] = {at_, 0, 0};
        Write(std::to_string(number) + " 0 obj\n");
    }

    void Write(std::string_view text) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        at_ += text.size();
    }

    std::ofstream out_;
    std::uint64_t at_ = 0;
    std::vector<Where> where_;  // by object number
    std::vector<int> packed_;   // the objects waiting for their object stream
    std::string packedIndex_;   // their numbers and offsets
    std::string packedBodies_;
};

// Copies the pages of one part (the PDF Qt wrote of some of the articles) into the book: every
// object they reach, numbered anew, the stand-ins replaced by the pictures' own bytes (each picture
// written once in the whole book), the fonts named as the subsets they are. Only this part's
// objects are held meanwhile, so that the book's memory does not grow with its articles.
class PartCopy {
  public:
    PartCopy(BookFile& book, int pageTree, const PictureFiles& pictures,
             std::map<int, int>& pictureObjects, PdfPictureWriting& writing)
        : book_(book),
          pageTree_(pageTree),
          pictures_(pictures),
          pictureObjects_(pictureObjects),
          writing_(writing) {}

    // The numbers of the part's pages in the book, in order; they and all they reach are written.
    std::vector<int> CopyPages(QPDF& part) {
        part.pushInheritedAttributesToPage();
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(part).getAllPages();
        for (QPDFPageObjectHelper& page : pages) {
            Handle resources = page.getAttribute("/Resources", false);
            Handle fonts = resources.isDictionary() ? resources.getKey("/Font") : Handle();
            if (fonts.isDictionary()) {
                for (const std::string& key : fonts.getKeys()) {
                    Handle font = fonts.getKey(key);
                    if (font.isIndirect() && !numbers_.contains(font.getObjGen())) {
                        NameAsSubset(font, Number(font));  // before it is written
                    }
                }
            }
        }
        std::vector<int> numbers;
        for (QPDFPageObjectHelper& page : pages) {
            numbers.push_back(Number(page.getObjectHandle()));
        }
        Drain();
        return numbers;
    }

    // A dictionary's entries but those in `left`, as "/Key value ..."; what they reach is numbered
    // and written by Drain.
    std::string Entries(Handle dict, const std::set<std::string>& left) {
        std::string out;
        for (const std::string& key : dict.getKeys()) {
            if (!left.contains(key)) {
                out += ' ';
                out += Handle::newName(key).unparse();
                out += ' ';
                Value(dict.getKey(key), out);
            }
        }
        return out;
    }

    // Writes what the entries made so far reach.
    void Drain() {
        while (!due_.empty() || !duePictures_.empty()) {
            if (!duePictures_.empty()) {
                const int picture = duePictures_.back();
                duePictures_.pop_back();
                WritePicture(picture);
                continue;
            }
            auto [object, number] = due_.back();
            due_.pop_back();
            if (object.isStream()) {
                // Qt's streams are small (a page's drawing, a font subset): read whole, measured.
                const std::string entries = Entries(object.getDict(), {"/Length"});
                const std::shared_ptr<Buffer> data = object.getRawStreamData();
                book_.Stream(number, entries,
                             std::string_view(reinterpret_cast<const char*>(data->getBuffer()),
                                              data->getSize()));
            } else {
                std::string body;
                Contents(object, body);
                book_.Object(number, body);
            }
        }
    }

  private:
    // The number in the book of an object of the part, given when first met.
    int Number(Handle object) {
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Pages")) {
            return pageTree_;  // the part's pages go into the book's one tree
        }
        auto [known, fresh] = numbers_.try_emplace(object.getObjGen());
        if (fresh) {
            if (const int picture = StandIn(object); picture >= 0) {
                auto [written, first] = pictureObjects_.try_emplace(picture);
                if (first) {
                    written->second = book_.Reserve();
                    duePictures_.push_back(picture);
                }
                known->second = written->second;
            } else {
                known->second = book_.Reserve();
                due_.emplace_back(object, known->second);
            }
        }
        return known->second;
    }

    // The picture a stand-in drawn by Qt stands for; -1 for any other object.
    int StandIn(Handle object) const {
        if (!object.isStream()) {
            return -1;
        }
        Handle dict = object.getDict();
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image") ||
            !dict.getKey("/Width").isInteger() || !dict.getKey("/Height").isInteger()) {
            return -1;
        }
        const int number = StandInNumber(dict.getKey("/Width").getIntValueAsInt(),
                                         dict.getKey("/Height").getIntValueAsInt());
        return number >= 0 && number < pictures_.Count() ? number : -1;
    }

    void Value(Handle value, std::string& out) {
        if (value.isIndirect()) {
            out += std::to_string(Number(value));
            out += " 0 R";
        } else {
            Contents(value, out);
        }
    }

    void Contents(Handle object, std::string& out) {
        if (object.isArray()) {
            out += '[';
            for (int i = 0; i < object.getArrayNItems(); ++i) {
                out += ' ';
                Value(object.getArrayItem(i), out);
            }
            out += " ]";
        } else if (object.isDictionary()) {
            out += "<<";
            out += Entries(object, {});
            out += " >>";
        } else {
            out += object.unparseResolved();
        }
    }

    void WritePicture(int picture) {
        QPDF scratch;  // the picture's object, only until it is written
        scratch.emptyPDF();
        Handle image =
            MakePdfPicture(scratch, pictures_.File(picture), false, writing_, picture).image;
        Handle dict = image.getDict();
        // Decoded pixels are compressed losslessly; a JPEG or PNG's data goes in as it is.
        if (!book_.PipedStream(pictureObjects_.at(picture), Entries(dict, {"/Length"}),
                               !dict.hasKey("/Filter"),
                               [&](Pipeline& out) { return RawData(image, out); })) {
            throw ExportError(
                writing_.failure.value_or("无法读取图片：" + pictures_.File(picture).string()));
        }
    }

    BookFile& book_;
    int pageTree_;
    const PictureFiles& pictures_;
    std::map<int, int>& pictureObjects_;  // the book's number of each picture met so far
    PdfPictureWriting& writing_;
    std::map<QPDFObjGen, int> numbers_;
    std::vector<std::pair<Handle, int>> due_;  // numbered, not yet written
    std::vector<int> duePictures_;
};

}  // namespace

PdfBook::PdfBook(const fs::path& target) : target_(target) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        assert(false && "a PDF needs the GUI application's fonts");
        throw PdfFailure(target);
    }
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
        throw ExportError(
            "没有可用的中文字体，无法写入 PDF：请先安装中文字体（例如 fonts-wqy-microhei）。");
    }
    RemoveStaleTemporaries(target_);  // what a conversion to this file killed midway left
    file_ = std::make_unique<PendingFile>(Require(PendingFile::Create(target_)));
}

PdfBook::~PdfBook() {
    if (painter_ && painter_->isActive()) {
        painter_->end();
    }
    painter_.reset();
    writer_.reset();
    std::error_code ignored;
    for (const fs::path& part : parts_) {
        fs::remove(part, ignored);
    }
}

void PdfBook::StartPart(const std::string& title) {
    EndPart();
    // Named after the book's temporary file, so that what a killed conversion left is found.
    parts_.push_back(file_->Path().string() + ".part" + std::to_string(parts_.size()));
    writer_ = std::make_unique<QPdfWriter>(QString::fromStdString(parts_.back().string()));
    writer_->setResolution(static_cast<int>(kResolution));
    writer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                       QMarginsF(20, 20, 20, 22), QPageLayout::Millimeter));
    writer_->setTitle(Q(title));
    writer_->setCreator(QStringLiteral("Tovrin"));
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(writer_.get())) {
        throw PdfFailure(target_);
    }
    partPages_ = 0;
}

void PdfBook::EndPart() {
    if (painter_ && !painter_->end()) {
        throw PdfFailure(target_);
    }
    painter_.reset();
    writer_.reset();
}

void PdfBook::Add(const SavedArticle& article, const ExportProgress& progress) {
    if (!writer_ || partPages_ >= kPartPages) {
        StartPart(article.info.title);
    }
    const double width = writer_->width();
    const double height = writer_->height();
    const auto picture = [&](const std::string& path) {
        return pictures_.Number(article.folder / fs::u8path(path));
    };
    QTextDocument document;
    document.documentLayout()->setPaintDevice(writer_.get());
    document.setDefaultFont(BodyFont());
    document.setDocumentMargin(0);
    document.setIndentWidth(Scaled(18));
    document.setPageSize(QSizeF(width, height));
    ArticleLayout(document, article, width, height,
                  FolderLink(fs::absolute(target_).parent_path(), fs::absolute(article.folder)),
                  picture)
        .Build();

    CutBlocksAtPageEnds(document, height);
    articles_.push_back({article.info.title, pages_});
    QAbstractTextDocumentLayout::PaintContext context;
    const int count = document.pageCount();
    const ExportProgress cancelOnly{.cancel = progress.cancel};
    for (int i = 0; i < count; ++i) {
        cancelOnly.Step(0, 0);  // a cancel is looked at between pages
        if (partPages_ > 0 && !writer_->newPage()) {
            throw PdfFailure(target_);
        }
        painter_->save();
        painter_->translate(0, -i * height);
        painter_->setClipRect(QRectF(0, i * height, width, height));
        // A block that ends right where the page does belongs to it alone.
        context.clip = QRectF(0, i * height + 1, width, height - 2);
        document.documentLayout()->draw(painter_.get(), context);
        painter_->restore();
        ++partPages_;
        ++pages_;
    }
}

void PdfBook::Finish(const ExportProgress& progress) {
    if (articles_.empty()) {
        throw ExportError("没有可以写入 PDF 的文章。");
    }
    EndPart();
    const ExportProgress cancelOnly{.cancel = progress.cancel};
    PdfPictureWriting writing{[&cancelOnly](int) { cancelOnly.Step(0, 0); }, {}};
    try {
        std::optional<BookFile> book;
        int catalog = 0, pageTree = 0, outline = 0, info = 0;
        std::vector<int> bookmarks;  // an entry per article
        std::string infoEntries;     // the first part's document information, but its title
        std::vector<int> pages;      // the book's number of each page
        std::map<int, int> pictureObjects;
        for (const fs::path& part : parts_) {
            cancelOnly.Step(0, 0);
            QPDF source;
            source.processFile(part.c_str());
            const bool first = !book;
            if (first) {
                book.emplace(file_->Path(), source.getPDFVersion());
                catalog = book->Reserve();
                pageTree = book->Reserve();
                outline = book->Reserve();
                info = book->Reserve();
                for (std::size_t i = 0; i < articles_.size(); ++i) {
                    bookmarks.push_back(book->Reserve());
                }
            }
            PartCopy copy(*book, pageTree, pictures_, pictureObjects, writing);
            if (Handle dict = source.getTrailer().getKey("/Info"); first && dict.isDictionary()) {
                infoEntries = copy.Entries(dict, {"/Title"});
            }
            const std::vector<int> numbers = copy.CopyPages(source);
            pages.insert(pages.end(), numbers.begin(), numbers.end());
        }
        if (pages.size() != static_cast<std::size_t>(pages_)) {
            throw PdfFailure(target_);  // Qt wrote other pages than it was given
        }

        std::string kids;
        for (const int page : pages) {
            kids += ' ' + std::to_string(page) + " 0 R";
        }
        book->Object(pageTree, "<< /Type /Pages /Kids [" + kids + " ] /Count " +
                                   std::to_string(pages.size()) + " >>");
        // A bookmark for each article, at its first page.
        const auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
        for (std::size_t i = 0; i < articles_.size(); ++i) {
            std::string item = "<< /Title " +
                               Handle::newUnicodeString(articles_[i].title).unparse() +
                               " /Parent " + ref(outline) + " /Dest [" +
                               ref(pages[static_cast<std::size_t>(articles_[i].page)]) + " /Fit]";
            if (i > 0) {
                item += " /Prev " + ref(bookmarks[i - 1]);
            }
            if (i + 1 < articles_.size()) {
                item += " /Next " + ref(bookmarks[i + 1]);
            }
            book->Object(bookmarks[i], item + " >>");
        }
        book->Object(outline, "<< /Type /Outlines /First " + ref(bookmarks.front()) + " /Last " +
                                  ref(bookmarks.back()) + " /Count " +
                                  std::to_string(articles_.size()) + " >>");
        // The title of the whole, not of its first article.
        const std::string title =
            articles_.size() > 1
                ? articles_.front().title + " 等 " + std::to_string(articles_.size()) + " 篇文章"
                : articles_.front().title;
        book->Object(info, "<<" + infoEntries + " /Title " +
                               Handle::newUnicodeString(title).unparse() + " >>");
        book->Object(catalog, "<< /Type /Catalog /Pages " + ref(pageTree) + " /Outlines " +
                                  ref(outline) + " /PageMode /UseOutlines >>");
        if (!book->End(catalog, info)) {
            throw PdfFailure(target_);
        }
    } catch (const ExportError&) {
        throw;
    } catch (const std::exception&) {
        // A picture's own failure while it was read, or a part's, or the file's.
        if (writing.failure) {
            throw ExportError(*writing.failure);
        }
        throw PdfFailure(target_);
    }
    cancelOnly.Step(0, 0);  // a cancel up to the end leaves no book
    Require(file_->Commit());
}

}  // namespace tovrin
