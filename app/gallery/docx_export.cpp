/*
 * Packs a list of picture files into a minimal DOCX package, one centred picture per paragraph on
 * A4 pages, with a page-number footer. WriteDocx measures each picture (from its JPEG header, or
 * through Qt for other formats) and reuses a media part when identical bytes were already stored.
 * It converts non-upright JPEGs and other formats to PNG in a scratch folder. It then writes the
 * XML parts built by the helpers and the media into a zip on a pending file, which is committed
 * only at the end. FreeFileName picks an unused name beside a wanted one.
 */
#include "docx_export.h"

#include <QImage>
#include <QXmlStreamWriter>

#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>

#include "gallery/image_file.h"
#include "gallery/jpeg_header.h"
#include "gallery/zip_sources.h"
#include "platform/atomic_file.h"
#include "platform/file_bytes.h"

namespace tovrin {

namespace {

// A4 with margins of one inch, in twentieths of a point; a picture fits the text area.
constexpr int kPageWidth = 11906;
constexpr int kPageHeight = 16838;
constexpr int kMargin = 1440;
constexpr int kFooter = 708;
// Twips to EMU: 914400 EMU an inch over 1440 twips an inch gives 635. Likewise 914400 / 96 gives
// the 9525 below.
constexpr std::int64_t kEmuPerTwip = 635;
constexpr std::int64_t kEmuPerPixel = 9525;  // at 96 pixels an inch
// A little less than the text height, so that a full-page picture and its paragraph fit a page.
constexpr std::int64_t kMaxWidth = (kPageWidth - 2 * kMargin) * kEmuPerTwip;
// Width: (11906 − 2880) × 635 = 5731510 EMU. Height: (16838 − 2880 − 400) = 13558 twips, which is
// 8609330 EMU.
constexpr std::int64_t kMaxHeight = (kPageHeight - 2 * kMargin - 400) * kEmuPerTwip;

// Namespace URIs of the wordprocessing, relationship, drawing and picture schemas; DocumentXml
// gives them their prefixes.
constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kWp[] = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr char kA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr char kPic[] = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr char kRelationshipsNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kImageType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Deleter for the archive handle. zip_discard frees it without writing, so an exception before
// CloseZip leaves no finished package. After a successful close, the handle is released instead.
struct ZipDiscard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};

// One stored picture (a media part), used by one or more drawings.
struct Media {
    std::string part;               // "media/image1.jpeg"
    std::string relation;           // "rId3"
    std::filesystem::path picture;  // the first picture of these bytes
    std::filesystem::path source;   // that picture stored as it is, or a PNG made for it
};

// Enough of a JPEG's start for its header (the EXIF block comes before the frame's size).
constexpr std::size_t kHeaderBytes = 64 * 1024;

// One placement of a picture: the shared media it shows, its size in EMU, and the source file name
// used as the picture's name.
struct Drawing {
    const Media* media;
    std::int64_t cx;
    std::int64_t cy;
    std::string name;
};

// Builds a QString from UTF-8 bytes of known length, so the view needs no terminating null.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs `write` between an XML 1.0 declaration marked standalone and the document's end, and
// returns the UTF-8 bytes written.
std::string Xml(const std::function<void(QXmlStreamWriter&)>& write) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    write(xml);
    xml.writeEndDocument();
    return bytes.toStdString();
}

// Writes the paragraph properties that centre a paragraph; they must come first inside a w:p,
// before any run.
void Centred(QXmlStreamWriter& xml) {
    xml.writeStartElement(Q(kW), QStringLiteral("pPr"));
    xml.writeEmptyElement(Q(kW), QStringLiteral("jc"));
    xml.writeAttribute(Q(kW), QStringLiteral("val"), QStringLiteral("center"));
    xml.writeEndElement();
}

// Writes one inline picture. The extent and the picture's own transform carry the same cx/cy, and
// docPr and cNvPr share `id`. The blip refers to the media's relation id, so several drawings can
// show one media part. Zero distances leave no gap around the picture, and noChangeAspect locks
// its proportions.
void WriteDrawing(QXmlStreamWriter& xml, const Drawing& drawing, int id) {
    const QString cx = QString::number(drawing.cx);
    const QString cy = QString::number(drawing.cy);
    const QString idText = QString::number(id);
    xml.writeStartElement(Q(kW), QStringLiteral("drawing"));
    xml.writeStartElement(Q(kWp), QStringLiteral("inline"));
    for (const char* side : {"distT", "distB", "distL", "distR"}) {
        xml.writeAttribute(QString::fromLatin1(side), QStringLiteral("0"));
    }
    xml.writeEmptyElement(Q(kWp), QStringLiteral("extent"));
    xml.writeAttribute(QStringLiteral("cx"), cx);
    xml.writeAttribute(QStringLiteral("cy"), cy);
    xml.writeEmptyElement(Q(kWp), QStringLiteral("docPr"));
    xml.writeAttribute(QStringLiteral("id"), idText);
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture ") + idText);
    xml.writeStartElement(Q(kWp), QStringLiteral("cNvGraphicFramePr"));
    xml.writeEmptyElement(Q(kA), QStringLiteral("graphicFrameLocks"));
    xml.writeAttribute(QStringLiteral("noChangeAspect"), QStringLiteral("1"));
    xml.writeEndElement();
    xml.writeStartElement(Q(kA), QStringLiteral("graphic"));
    xml.writeStartElement(Q(kA), QStringLiteral("graphicData"));
    xml.writeAttribute(QStringLiteral("uri"), Q(kPic));
    xml.writeStartElement(Q(kPic), QStringLiteral("pic"));
    xml.writeStartElement(Q(kPic), QStringLiteral("nvPicPr"));
    xml.writeEmptyElement(Q(kPic), QStringLiteral("cNvPr"));
    xml.writeAttribute(QStringLiteral("id"), idText);
    xml.writeAttribute(QStringLiteral("name"), Q(drawing.name));
    xml.writeEmptyElement(Q(kPic), QStringLiteral("cNvPicPr"));
    xml.writeEndElement();
    xml.writeStartElement(Q(kPic), QStringLiteral("blipFill"));
    xml.writeEmptyElement(Q(kA), QStringLiteral("blip"));
    xml.writeAttribute(Q(kR), QStringLiteral("embed"), Q(drawing.media->relation));
    xml.writeStartElement(Q(kA), QStringLiteral("stretch"));
    xml.writeEmptyElement(Q(kA), QStringLiteral("fillRect"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(Q(kPic), QStringLiteral("spPr"));
    xml.writeStartElement(Q(kA), QStringLiteral("xfrm"));
    xml.writeEmptyElement(Q(kA), QStringLiteral("off"));
    xml.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    xml.writeEmptyElement(Q(kA), QStringLiteral("ext"));
    xml.writeAttribute(QStringLiteral("cx"), cx);
    xml.writeAttribute(QStringLiteral("cy"), cy);
    xml.writeEndElement();
    xml.writeStartElement(Q(kA), QStringLiteral("prstGeom"));
    xml.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
    xml.writeEmptyElement(Q(kA), QStringLiteral("avLst"));
    xml.writeEndElement();
    xml.writeEndElement();  // spPr
    xml.writeEndElement();  // pic
    xml.writeEndElement();  // graphicData
    xml.writeEndElement();  // graphic
    xml.writeEndElement();  // inline
    xml.writeEndElement();  // drawing
}

// The body holds one centred paragraph per drawing, with ids counted from 1, then an empty centred
// paragraph. The section properties follow: A4 size, one-inch margins, and the footer through
// "rIdFooter". That id must match the one WriteDocx writes into document.xml.rels.
std::string DocumentXml(const std::vector<Drawing>& drawings) {
    return Xml([&](QXmlStreamWriter& xml) {
        // Namespaces declared before the root start tag are declared on it, so the writer uses the
        // w, r, wp, a and pic prefixes rather than generated ones.
        for (const auto& [prefix, uri] :
             {std::pair{"w", kW}, {"r", kR}, {"wp", kWp}, {"a", kA}, {"pic", kPic}}) {
            xml.writeNamespace(Q(uri), QString::fromLatin1(prefix));
        }
        xml.writeStartElement(Q(kW), QStringLiteral("document"));
        xml.writeStartElement(Q(kW), QStringLiteral("body"));
        int id = 1;
        for (const Drawing& drawing : drawings) {
            xml.writeStartElement(Q(kW), QStringLiteral("p"));
            Centred(xml);
            xml.writeStartElement(Q(kW), QStringLiteral("r"));
            WriteDrawing(xml, drawing, id++);  // every drawing its own id
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeStartElement(Q(kW), QStringLiteral("p"));  // the paragraph after the last
        Centred(xml);
        xml.writeEndElement();
        xml.writeStartElement(Q(kW), QStringLiteral("sectPr"));
        xml.writeEmptyElement(Q(kW), QStringLiteral("footerReference"));
        xml.writeAttribute(Q(kW), QStringLiteral("type"), QStringLiteral("default"));
        xml.writeAttribute(Q(kR), QStringLiteral("id"), QStringLiteral("rIdFooter"));
        xml.writeEmptyElement(Q(kW), QStringLiteral("pgSz"));
        xml.writeAttribute(Q(kW), QStringLiteral("w"), QString::number(kPageWidth));
        xml.writeAttribute(Q(kW), QStringLiteral("h"), QString::number(kPageHeight));
        xml.writeEmptyElement(Q(kW), QStringLiteral("pgMar"));
        for (const char* side : {"top", "right", "bottom", "left"}) {
            xml.writeAttribute(Q(kW), QString::fromLatin1(side), QString::number(kMargin));
        }
        xml.writeAttribute(Q(kW), QStringLiteral("header"), QString::number(kFooter));
        xml.writeAttribute(Q(kW), QStringLiteral("footer"), QString::number(kFooter));
        xml.writeAttribute(Q(kW), QStringLiteral("gutter"), QStringLiteral("0"));
        xml.writeEndElement();  // sectPr
        xml.writeEndElement();  // body
        xml.writeEndElement();  // document
    });
}

// The page number, centred, in the footer every page uses (no other footer for the first page).
std::string FooterXml() {
    return Xml([](QXmlStreamWriter& xml) {
        xml.writeNamespace(Q(kW), QStringLiteral("w"));
        xml.writeStartElement(Q(kW), QStringLiteral("ftr"));
        xml.writeStartElement(Q(kW), QStringLiteral("p"));
        Centred(xml);
        // Each field character sits in a run of its own. Begin, the PAGE instruction, separate,
        // the shown value and end together make one field.
        const auto field = [&](const char* type) {
            xml.writeStartElement(Q(kW), QStringLiteral("r"));
            xml.writeEmptyElement(Q(kW), QStringLiteral("fldChar"));
            xml.writeAttribute(Q(kW), QStringLiteral("fldCharType"), QString::fromLatin1(type));
            xml.writeEndElement();
        };
        field("begin");
        xml.writeStartElement(Q(kW), QStringLiteral("r"));
        xml.writeStartElement(Q(kW), QStringLiteral("instrText"));
        xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        // xml:space keeps the spaces around PAGE. The "1" after separate is only the value shown
        // until the reader updates the field.
        xml.writeCharacters(QStringLiteral(" PAGE "));
        xml.writeEndElement();
        xml.writeEndElement();
        field("separate");
        xml.writeStartElement(Q(kW), QStringLiteral("r"));
        xml.writeTextElement(Q(kW), QStringLiteral("t"), QStringLiteral("1"));
        xml.writeEndElement();
        field("end");
        xml.writeEndElement();  // p
        xml.writeEndElement();  // ftr
    });
}

// Writes a relationships part from (Id, Type, Target) tuples, in the order given; targets are
// relative to the part's folder.
std::string RelationshipsXml(
    const std::vector<std::tuple<std::string, std::string, std::string>>& relations) {
    return Xml([&](QXmlStreamWriter& xml) {
        xml.writeDefaultNamespace(Q(kRelationshipsNs));
        xml.writeStartElement(QStringLiteral("Relationships"));
        for (const auto& [id, type, target] : relations) {
            xml.writeEmptyElement(QStringLiteral("Relationship"));
            xml.writeAttribute(QStringLiteral("Id"), Q(id));
            xml.writeAttribute(QStringLiteral("Type"), Q(type));
            xml.writeAttribute(QStringLiteral("Target"), Q(target));
        }
        xml.writeEndElement();
    });
}

// Defaults cover every extension the package uses: rels, xml and the three picture kinds WriteDocx
// stores. The document and footer parts end in .xml too, so they need Overrides to get their own
// content types.
std::string ContentTypesXml() {
    return Xml([](QXmlStreamWriter& xml) {
        xml.writeDefaultNamespace(
            QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types"));
        xml.writeStartElement(QStringLiteral("Types"));
        for (const auto& [extension, type] :
             {std::pair{"rels", "application/vnd.openxmlformats-package.relationships+xml"},
              {"xml", "application/xml"},
              {"jpeg", "image/jpeg"},
              {"png", "image/png"},
              {"gif", "image/gif"}}) {
            xml.writeEmptyElement(QStringLiteral("Default"));
            xml.writeAttribute(QStringLiteral("Extension"), QString::fromLatin1(extension));
            xml.writeAttribute(QStringLiteral("ContentType"), QString::fromLatin1(type));
        }
        for (const auto& [part, type] :
             {std::pair{"/word/document.xml",
                        "application/vnd.openxmlformats-officedocument.wordprocessingml."
                        "document.main+xml"},
              {"/word/footer1.xml",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"}}) {
            xml.writeEmptyElement(QStringLiteral("Override"));
            xml.writeAttribute(QStringLiteral("PartName"), QString::fromLatin1(part));
            xml.writeAttribute(QStringLiteral("ContentType"), QString::fromLatin1(type));
        }
        xml.writeEndElement();
    });
}

// The picture's size on the page: its own at 96 pixels an inch, scaled down (never up) to fit.
std::pair<std::int64_t, std::int64_t> Extent(int width, int height) {
    // Example: 1200×800 pixels is 11430000×7620000 EMU. The width ratio 5731510/11430000 ≈ 0.5014
    // is the smallest, giving about 5731510×3821006. A picture within the area keeps scale 1. The
    // max with 1 stops a tiny result from truncating to 0.
    std::int64_t cx = width * kEmuPerPixel;
    std::int64_t cy = height * kEmuPerPixel;
    const double scale = std::min({1.0, static_cast<double>(kMaxWidth) / static_cast<double>(cx),
                                   static_cast<double>(kMaxHeight) / static_cast<double>(cy)});
    return {std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(cx) * scale)),
            std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(cy) * scale))};
}

// Adds `text` as a zip entry without copying it. The buffer lives in `keep`, and it must stay
// where it is until the archive is closed. On failure the source is freed and the export fails,
// naming the target.
void AddText(zip_t* zip, const char* name, std::string text, std::vector<std::string>& keep,
             const std::filesystem::path& target) {
    keep.push_back(std::move(text));
    zip_source_t* source = zip_source_buffer(zip, keep.back().data(), keep.back().size(), 0);
    if (!source || zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        throw ExportError("无法写入 Word 文档：" + target.string());
    }
}

}  // namespace

// Returns `wanted` when nothing exists there; otherwise it returns the first free "stem
// (n)extension" counting from 2. If "a.docx" is taken it gives "a (2).docx", then "a (3).docx". An
// error while checking counts as free.
std::filesystem::path FreeFileName(const std::filesystem::path& wanted) {
    std::error_code ec;
    std::filesystem::path name = wanted;
    for (int n = 2; std::filesystem::exists(name, ec); ++n) {
        name = wanted.parent_path() / (wanted.stem().string() + " (" + std::to_string(n) + ")" +
                                       wanted.extension().string());
    }
    return name;
}

// An unreadable picture stops the loop with result.stopped set. The pictures before it are counted
// in result.pictures, and the package is still written with them. Write failures throw ExportError
// inside the lambda given to Exporting, and a failed Status is returned in place of the result.
Result<DocxResult> WriteDocx(const std::vector<std::filesystem::path>& pictures,
                             const std::filesystem::path& target, const ExportProgress& progress) {
    DocxResult result;
    const Status written = Exporting([&] {
        const int total = static_cast<int>(pictures.size());
        RemoveStaleTemporaries(target);  // what an export of this file killed midway left
        // Everything below writes to file.Path(); Commit is the last step, after the archive is
        // closed.
        PendingFile file = Require(PendingFile::Create(target));
        // Pictures made anew (PNG) wait in a folder of their own until the package is written.
        const std::filesystem::path scratch = file.Path().string() + ".media";
        std::error_code scratchMade;
        std::filesystem::create_directories(scratch, scratchMade);
        // Failing to make the scratch folder ends the export at once; a folder that already exists
        // is not an error.
        if (scratchMade) {
            throw ExportError("无法写入 Word 文档：" + target.string());
        }
        // Removes the scratch folder and its PNGs on every way out, including exceptions. It is
        // declared before the zip handle, so the removal happens after the archive is closed or
        // discarded.
        struct RemoveScratch {
            std::filesystem::path folder;
            ~RemoveScratch() {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        } removeScratch{scratch};

        // Each Media lives behind its own pointer, so the pointers held by bySize and by each
        // Drawing stay valid as the vector grows.
        std::vector<std::unique_ptr<Media>> stored;          // in the order first met
        std::multimap<std::uintmax_t, const Media*> bySize;  // a picture met twice is stored once
        std::vector<Drawing> drawings;
        // The loop ends once result.stopped is set; progress is reported before each picture is
        // handled.
        for (int i = 0; i < total && !result.stopped; ++i) {
            progress.Step(i, total);
            const std::filesystem::path& picture = pictures[static_cast<std::size_t>(i)];
            std::error_code ec;
            // A failed size read sets ec. It is checked after probing, together with the other
            // reasons to stop.
            const std::uintmax_t size = std::filesystem::file_size(picture, ec);
            // JPEGs, nearly all an article has, are known from their header; the rest through Qt.
            const std::string head = ReadFileBytes(picture, kHeaderBytes).value_or(std::string());
            std::optional<JpegHeader> jpeg = ReadJpegHeader(head);
            // A header that didn't parse within the first 64 KiB but starts like a JPEG is parsed
            // again from the whole file. A file that fitted entirely in the first read is not read
            // again.
            if (!jpeg && head.starts_with("\xFF\xD8") && size > head.size()) {
                jpeg = ReadJpegHeader(ReadFileBytes(picture).value_or(std::string()));
            }
            // EXIF orientations 5 to 8 swap width and height.
            const ImageInfo info = jpeg ? ImageInfo{.format = ImageFormat::Jpeg,
                                                    .width = jpeg->width,
                                                    .height = jpeg->height,
                                                    .turned = jpeg->orientation >= 5}
                                        : ProbeImage(picture);
            if (ec || size == 0 || info.format == ImageFormat::NotImage || info.width <= 0) {
                result.stopped = "无法读取图片：" + picture.string();
                break;
            }
            // Upright JPEGs (orientation 1), PNGs and GIFs are stored byte for byte. A JPEG with
            // any other orientation goes through DecodeImage and is stored as PNG.
            const bool asIs = (jpeg && jpeg->orientation == 1) || info.format == ImageFormat::Png ||
                              info.format == ImageFormat::Gif;
            int width = info.turned ? info.height : info.width;
            int height = info.turned ? info.width : info.height;
            const Media* media = nullptr;
            // Candidates share the byte size, and SameFileBytes confirms equal content. So two
            // different pictures of equal size each get their own media.
            for (auto [it, end] = bySize.equal_range(size); it != end && !media; ++it) {
                if (SameFileBytes(it->second->picture, picture)) {
                    media = it->second;
                }
            }
            if (!media) {
                // Numbers follow the stored order from 1, so relation rIdN matches part
                // media/imageN; "rIdFooter" can't clash with them.
                const int number = static_cast<int>(stored.size()) + 1;
                auto made = std::make_unique<Media>();
                made->relation = "rId" + std::to_string(number);
                made->picture = picture;
                if (asIs) {
                    made->part = "media/image" + std::to_string(number) +
                                 (info.format == ImageFormat::Jpeg  ? ".jpeg"
                                  : info.format == ImageFormat::Png ? ".png"
                                                                    : ".gif");
                    made->source = picture;
                } else {
                    // WebP and the rest, and turned JPEGs, as PNG: what every word processor shows.
                    const QImage image = DecodeImage(picture);
                    made->part = "media/image" + std::to_string(number) + ".png";
                    made->source = scratch / (std::to_string(number) + ".png");
                    if (image.isNull()) {
                        result.stopped = "无法读取图片：" + picture.string();
                        break;
                    }
                    if (!image.save(QString::fromStdString(made->source.string()), "png")) {
                        throw ExportError("无法写入 Word 文档：" + target.string());
                    }
                    // The drawing's size follows the PNG actually stored, not the probed size.
                    width = image.width();
                    height = image.height();
                }
                // The media is registered only after it was made. On a failed decode, the break
                // drops `made`, and nothing refers to it.
                media = made.get();
                bySize.emplace(size, media);
                stored.push_back(std::move(made));
            }
            const auto [cx, cy] = Extent(width, height);
            // Every occurrence gets its own drawing, even when it shares media with an earlier
            // one.
            drawings.push_back({media, cx, cy, picture.filename().string()});
            ++result.pictures;
        }

        zip_error_t error;
        zip_error_init(&error);
        // The archive is built on a sink over the pending path and opened with truncation.
        zip_source_t* sink = ZipArchiveSink(file.Path(), &error);
        std::unique_ptr<zip_t, ZipDiscard> zip(
            sink ? zip_open_from_source(sink, ZIP_TRUNCATE, &error) : nullptr);
        zip_error_fini(&error);
        if (!zip) {
            zip_source_free(sink);  // still ours when the archive could not be made
            throw ExportError("无法写入 Word 文档：" + target.string());
        }
        std::vector<std::string> texts;
        texts.reserve(6);  // their buffers must stay put until the package is written
        std::vector<std::tuple<std::string, std::string, std::string>> relations;
        // Pictures take rId1 upward in document.xml.rels. The package-level .rels has its own rId1
        // for the document; ids are scoped to their relationships part.
        for (const auto& media : stored) {
            relations.emplace_back(media->relation, kImageType, media->part);
        }
        relations.emplace_back(
            "rIdFooter",
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer",
            "footer1.xml");
        // Content types first, then the package and document relationships, the document and the
        // footer. Each text stays in `texts` until CloseZip has written it.
        AddText(zip.get(), "[Content_Types].xml", ContentTypesXml(), texts, target);
        AddText(zip.get(), "_rels/.rels",
                RelationshipsXml({{"rId1",
                                   "http://schemas.openxmlformats.org/officeDocument/2006/"
                                   "relationships/officeDocument",
                                   "word/document.xml"}}),
                texts, target);
        AddText(zip.get(), "word/_rels/document.xml.rels", RelationshipsXml(relations), texts,
                target);
        AddText(zip.get(), "word/document.xml", DocumentXml(drawings), texts, target);
        AddText(zip.get(), "word/footer1.xml", FooterXml(), texts, target);
        for (const auto& media : stored) {
            // Read from the file while the package is written; pictures are compressed already.
            zip_source_t* source = ZipSourceOfFile(zip.get(), media->source);
            const zip_int64_t index =
                source ? zip_file_add(zip.get(), ("word/" + media->part).c_str(), source, 0) : -1;
            if (index < 0) {
                zip_source_free(source);
                throw ExportError("无法写入 Word 文档：" + target.string());
            }
            // `index` is the entry just added, so only picture entries are set to store; the XML
            // parts keep the default method.
            zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        // CloseZip does the actual writing and is given progress.cancel. A failed or cancelled
        // close ends in ExportError while the handle is still held by the deleter.
        if (!CloseZip(zip.get(), progress.cancel)) {
            throw ExportError("无法写入 Word 文档：" + target.string());
        }
        zip.release();  // closed: written and freed
        // Progress is reported complete only once the archive is closed, before Commit.
        progress.Step(total, total);
        // Commit is what brings the package to `target`; a failure there fails the export through
        // Require.
        Require(file.Commit());
    });
    // A failed export returns its Status. Otherwise the result is returned, which may carry
    // `stopped` and a partial count.
    if (!written.Ok()) {
        return written;
    }
    return result;
}

}  // namespace tovrin
