// The PDF reader, built as a library of its own that the application loads when it first reads
// a PDF: poppler and the twenty libraries it brings would otherwise be loaded at every launch.

#include "model/pdf/PdfTextModule.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>

extern "C" __attribute__((visibility("default"))) int halvern_pdf_page_texts(const char *path, HalvernPdfPageSink page,
                                                                              void *context)
{
    try {
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
        if (!document || document->is_locked())
            return 0;
        for (int i = 0; i < document->pages(); ++i) {
            std::unique_ptr<poppler::page> onePage(document->create_page(i));
            if (!onePage)
                continue;
            const poppler::byte_array utf8 = onePage->text().to_utf8();
            page(context, utf8.data(), utf8.size());
        }
        return 1;
    } catch (...) {
        // Nothing may unwind into the caller through a C function.
        return 0;
    }
}
