#include "pdf.h"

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
#include <functional>

#include "common/text_helpers.h"
#include "convert/pdf_join.h"
#include "gallery/image_file.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;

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

// The image Qt draws in place of a picture; the join puts the picture's own bytes there.
QImage StandIn(int number) {
    QImage image(StandInSize(number), QImage::Format_RGB32);
    image.fill(QColor(220, 220, 220));
    return image;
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
    for (const fs::path& part : parts_.files) {
        fs::remove(part, ignored);
    }
}

void PdfBook::StartPart(const std::string& title) {
    EndPart();
    // Named after the book's temporary file, so that what a killed conversion left is found.
    parts_.files.push_back(file_->Path().string() + ".part" + std::to_string(parts_.files.size()));
    writer_ = std::make_unique<QPdfWriter>(QString::fromStdString(parts_.files.back().string()));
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
        return parts_.pictures.Number(article.folder / fs::u8path(path));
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
    parts_.bookmarks.push_back({article.info.title, parts_.pages});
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
        ++parts_.pages;
    }
}

void PdfBook::Finish(const ExportProgress& progress) {
    if (parts_.bookmarks.empty()) {
        throw ExportError("没有可以写入 PDF 的文章。");
    }
    EndPart();
    const std::vector<PdfBookmark>& articles = parts_.bookmarks;
    // The title of the whole, not of its first article.
    const std::string title = articles.size() > 1 ? articles.front().title + " 等 " +
                                                        std::to_string(articles.size()) + " 篇文章"
                                                  : articles.front().title;
    try {
        JoinPdfParts(parts_, title, file_->Path(), progress.cancel);
    } catch (const ExportError&) {
        throw;
    } catch (const std::exception&) {
        throw PdfFailure(target_);  // a part's failure, or the file's
    }
    const ExportProgress cancelOnly{.cancel = progress.cancel};
    cancelOnly.Step(0, 0);  // a cancel up to the end leaves no book
    Require(file_->Commit());
}

}  // namespace tovrin
