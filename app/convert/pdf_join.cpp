#include "pdf_join.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "gallery/export_progress.h"
#include "gallery/pdf_picture.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;
using Handle = QPDFObjectHandle;

// A stand-in's width counts the picture's number within a row of this many, its height the row.
constexpr int kStandInRow = 64;

int StandInNumber(int width, int height) {
    return (height - 1) * kStandInRow + (width - 1);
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

QSize StandInSize(int number) {
    return {1 + number % kStandInRow, 1 + number / kStandInRow};
}

void JoinPdfParts(const PdfParts& parts, const std::string& title, const fs::path& file,
                  const CancelToken* cancel) {
    if (parts.files.empty() || parts.bookmarks.empty()) {
        throw std::invalid_argument("a PDF of no article");
    }
    const ExportProgress cancelOnly{.cancel = cancel};
    PdfPictureWriting writing{[&cancelOnly](int) { cancelOnly.Step(0, 0); }, {}};
    try {
        std::optional<BookFile> book;
        int catalog = 0, pageTree = 0, outline = 0, info = 0;
        std::vector<int> bookmarks;  // an entry per article
        std::string infoEntries;     // the first part's document information, but its title
        std::vector<int> pages;      // the book's number of each page
        std::map<int, int> pictureObjects;
        for (const fs::path& part : parts.files) {
            cancelOnly.Step(0, 0);
            QPDF source;
            source.processFile(part.c_str());
            const bool first = !book;
            if (first) {
                book.emplace(file, source.getPDFVersion());
                catalog = book->Reserve();
                pageTree = book->Reserve();
                outline = book->Reserve();
                info = book->Reserve();
                for (std::size_t i = 0; i < parts.bookmarks.size(); ++i) {
                    bookmarks.push_back(book->Reserve());
                }
            }
            PartCopy copy(*book, pageTree, parts.pictures, pictureObjects, writing);
            if (Handle dict = source.getTrailer().getKey("/Info"); first && dict.isDictionary()) {
                infoEntries = copy.Entries(dict, {"/Title"});
            }
            const std::vector<int> numbers = copy.CopyPages(source);
            pages.insert(pages.end(), numbers.begin(), numbers.end());
        }
        if (pages.size() != static_cast<std::size_t>(parts.pages)) {
            throw std::runtime_error("Qt wrote other pages than it was given");
        }

        std::string kids;
        for (const int page : pages) {
            kids += ' ' + std::to_string(page) + " 0 R";
        }
        book->Object(pageTree, "<< /Type /Pages /Kids [" + kids + " ] /Count " +
                                   std::to_string(pages.size()) + " >>");
        // A bookmark for each article, at its first page.
        const auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
        const std::vector<PdfBookmark>& marks = parts.bookmarks;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            std::string item = "<< /Title " + Handle::newUnicodeString(marks[i].title).unparse() +
                               " /Parent " + ref(outline) + " /Dest [" +
                               ref(pages[static_cast<std::size_t>(marks[i].page)]) + " /Fit]";
            if (i > 0) {
                item += " /Prev " + ref(bookmarks[i - 1]);
            }
            if (i + 1 < marks.size()) {
                item += " /Next " + ref(bookmarks[i + 1]);
            }
            book->Object(bookmarks[i], item + " >>");
        }
        book->Object(outline, "<< /Type /Outlines /First " + ref(bookmarks.front()) + " /Last " +
                                  ref(bookmarks.back()) + " /Count " +
                                  std::to_string(marks.size()) + " >>");
        book->Object(info, "<<" + infoEntries + " /Title " +
                               Handle::newUnicodeString(title).unparse() + " >>");
        book->Object(catalog, "<< /Type /Catalog /Pages " + ref(pageTree) + " /Outlines " +
                                  ref(outline) + " /PageMode /UseOutlines >>");
        if (!book->End(catalog, info)) {
            throw std::runtime_error("the joined PDF could not be written");
        }
    } catch (const ExportError&) {
        throw;
    } catch (const std::exception&) {
        // A picture's own failure while it was read is the one to tell.
        if (writing.failure) {
            throw ExportError(*writing.failure);
        }
        throw;
    }
}

}  // namespace tovrin
