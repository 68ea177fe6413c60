// What the PDF's layout engine costs: Qt's text document (what `Tovrin convert --format pdf`
// uses) against a layout of our own on QPainter, on the same saved article.
//
// - "text document": PdfBook, the whole conversion (layout, Qt's PDF, libqpdf's finish).
// - "own layout": the article's blocks laid out line by line with QTextLayout, a page break
//   wherever the next line or picture does not fit, drawn on QPainter into QPdfWriter. It lays
//   paragraphs, headings and pictures only (lists, quotes, code and tables as paragraphs of their
//   text) and has no finish, so it is a lower bound of what such an engine would cost.
//
// usage: bench_pdf_layout ARTICLE_FOLDER [ROUNDS]

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "convert/convert.h"
#include "convert/saved_article.h"
#include "gallery/image_file.h"
#include "median_time.h"

namespace {

namespace fs = std::filesystem;

using tovrin::bench::MedianMs;

class OwnLayout {
  public:
    OwnLayout(const fs::path& file, const tovrin::SavedArticle& article)
        : writer_(QString::fromStdString(file.string())), article_(article) {
        writer_.setResolution(300);
        writer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(20, 20, 20, 22), QPageLayout::Millimeter));
        painter_.begin(&writer_);
        width_ = writer_.width();
        height_ = writer_.height();
        font_.setFamilies({QStringLiteral("WenQuanYi Micro Hei")});
        font_.setPointSizeF(11);
    }

    void Write(const tovrin::Blocks& blocks) {
        for (const tovrin::Block& block : blocks) {
            switch (block.kind) {
                case tovrin::Block::Picture:
                    Picture(block.path);
                    break;
                case tovrin::Block::List:
                case tovrin::Block::Quote:
                    for (const tovrin::Blocks& item : block.items) {
                        Write(item);
                    }
                    break;
                case tovrin::Block::Table:
                    for (const auto& row : block.rows) {
                        for (const tovrin::Blocks& cell : row) {
                            Write(cell);
                        }
                    }
                    break;
                case tovrin::Block::Code:
                    Text(QString::fromStdString(block.text), {});
                    break;
                default:
                    Paragraph(block.inlines, block.kind == tovrin::Block::Heading);
            }
        }
    }

    void End() { painter_.end(); }

  private:
    void Paragraph(const tovrin::Inlines& spans, bool heading) {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const tovrin::Span& span : spans) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(text.size());
            text += span.text == "\n" ? QString(QChar::LineSeparator)
                                      : QString::fromStdString(span.text);
            range.length = static_cast<int>(text.size()) - range.start;
            if (heading || (span.style & tovrin::Span::Bold)) {
                range.format.setFontWeight(QFont::Bold);
            }
            if (!span.link.empty()) {
                range.format.setAnchor(true);
                range.format.setAnchorHref(QString::fromStdString(span.link));
            }
            formats.append(range);
        }
        Text(text, formats);
    }

    // Lays the paragraph out, a line on the next page wherever it does not fit, then draws it.
    void Text(const QString& text, const QList<QTextLayout::FormatRange>& formats) {
        QTextLayout layout(text, font_, &writer_);
        layout.setFormats(formats);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<int> breaks;  // lines that begin a page
        int index = 0;
        for (QTextLine line = layout.createLine(); line.isValid();
             line = layout.createLine(), ++index) {
            line.setLineWidth(width_);
            if (y_ + line.height() > height_) {
                breaks.push_back(index);
                y_ = 0;
            }
            line.setPosition(QPointF(0, y_));
            y_ += line.height() * 1.6;
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            if (std::find(breaks.begin(), breaks.end(), i) != breaks.end()) {
                writer_.newPage();
            }
            layout.lineAt(i).draw(&painter_, QPointF());
        }
        y_ += 7 * 300 / 72.0;
    }

    void Picture(const std::string& path) {
        const tovrin::ImageInfo info = tovrin::ProbeImage(article_.folder / path);
        if (info.width <= 0) {
            return;
        }
        const double scale = std::min(width_ / info.width, height_ * 0.96 / info.height);
        const double w = info.width * scale;
        const double h = info.height * scale;
        if (y_ + h > height_) {
            Break();
        }
        QImage standIn(2, 2, QImage::Format_RGB32);
        standIn.fill(Qt::lightGray);
        painter_.drawImage(QRectF((width_ - w) / 2, y_, w, h), standIn);
        y_ += h + 10 * 300 / 72.0;
    }

    void Break() {
        writer_.newPage();
        y_ = 0;
    }

    QPdfWriter writer_;
    QPainter painter_;
    const tovrin::SavedArticle& article_;
    QFont font_;
    double width_ = 0;
    double height_ = 0;
    double y_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_pdf_layout ARTICLE_FOLDER [ROUNDS]\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const fs::path out = fs::temp_directory_path() / "tovrin-pdf-layout-bench.pdf";
    const double document = MedianMs(
        [&] {
            if (!tovrin::ConvertArticles({folder}, tovrin::ConvertFormat::Pdf, out, {}).Ok()) {
                std::fputs("conversion failed\n", stderr);
            }
        },
        rounds);
    const std::uintmax_t documentSize = fs::file_size(out);
    const auto article = tovrin::ReadSavedArticle(folder, {});
    const double read = MedianMs([&] { (void)tovrin::ReadSavedArticle(folder, {}); }, rounds);
    const double own = MedianMs(
        [&] {
            OwnLayout layout(out, *article);
            layout.Write(article->body);
            layout.End();
        },
        rounds);
    std::printf("reading the saved article: %.0f ms\n", read);
    std::printf("text document, the whole conversion: %.0f ms, %.2f MB\n", document,
                static_cast<double>(documentSize) / 1e6);
    std::printf("own layout on QPainter (reading not included, no finish): %.0f ms, %.2f MB\n", own,
                static_cast<double>(fs::file_size(out)) / 1e6);
    fs::remove(out);
    return 0;
}
