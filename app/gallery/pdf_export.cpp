/*
 * Builds a PDF in memory with one page per picture. MakePdfPicture gives each page an image object
 * whose pixels qpdf pulls only during write, so files are read again and decoded while the file is
 * written. Progress reports 0 while pages are laid out, each picture as its data is first asked
 * for, and the total once writing has finished; the pending file is committed last.
 */
#include "pdf_export.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>

#include "gallery/pdf_picture.h"
#include "platform/atomic_file.h"

namespace tovrin {

namespace {

using Handle = QPDFObjectHandle;

Handle Name(const char* name) {
    return Handle::newName(name);
}

}  // namespace

Status WritePdf(const std::vector<std::filesystem::path>& pictures,
                const std::filesystem::path& target, const ExportProgress& progress) {
    return Exporting([&] {
        const int total = static_cast<int>(pictures.size());
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        PdfPictureWriting writing{
            [&progress, total](int picture) { progress.Step(picture, total); }, {}};
        for (int i = 0; i < total; ++i) {
            progress.Step(0, total);  // cancelled while the pages are laid out
            const PdfPicture made =
                MakePdfPicture(pdf, pictures[static_cast<std::size_t>(i)], true, writing, i);
            // 96 pixels an inch, as browsers and most tools show a picture.
            const double width = made.width * 0.75;
            // 72 points an inch over 96 pixels gives 0.75: a 1600 × 1200 picture gets a 1200 × 900
            // point page.
            const double height = made.height * 0.75;
            Handle resources = Handle::newDictionary();
            Handle objects = Handle::newDictionary();
            objects.replaceKey("/Im0", made.image);
            resources.replaceKey("/XObject", objects);
            char drawing[96];
            // The image is drawn in a unit square, so the cm matrix stretches it over the whole
            // page; q and Q save and restore the graphics state around it.
            std::snprintf(drawing, sizeof drawing, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", width,
                          height);
            Handle page = Handle::newDictionary();
            page.replaceKey("/Type", Name("/Page"));
            page.replaceKey("/MediaBox", Handle::newArray(Handle::Rectangle(0, 0, width, height)));
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", Handle::newStream(&pdf, drawing));
            if (made.rotate != 0) {
                // Only a JPEG carried byte for byte asks for a turn; width and height are before
                // it, so the MediaBox stays unturned and the viewer turns the page.
                page.replaceKey("/Rotate", Handle::newInteger(made.rotate));
            }
            // Appended after the pages before it, which keeps the order given.
            pages.addPage(pdf.makeIndirectObject(page), false);
        }
        RemoveStaleTemporaries(target);  // what an export of this file killed midway left
        PendingFile file = Require(PendingFile::Create(target));
        try {
            QPDFWriter writer(pdf, file.Path().c_str());
            writer.setStaticID(false);
            writer.setStreamDataMode(
                qpdf_s_compress);  // lossless Flate for what is not yet filtered
            // Each provider runs inside write, so a picture found cut short throws through qpdf
            // here; the catch prefers the message the provider recorded.
            writer.write();
        } catch (const std::exception&) {
            // A picture's own failure, or the file's.
            throw ExportError(writing.failure.value_or("无法写入 PDF 文件：" + target.string()));
        }
        progress.Step(total, total);
        // Comes last, after write has returned and progress has reached the total.
        Require(file.Commit());
    });
}

}  // namespace tovrin
