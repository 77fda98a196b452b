// Picture wrapping: any bytes are wrapped into a PDF whose first page opens and renders, or are
// refused with a `DocumentLoadException`.

#include "core/document_load_error.h"
#include "fuzz_support.h"
#include "pdf/picture_wrapper.h"

#include <cstdlib>

using namespace inkshade;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ensureApplication();
    try {
        const WrappedPicture wrapped = runTask(PictureWrapper::wrapImageInPdf(fuzzing::bytesOf(data, size)));
        PdfDocument document = runTask(PdfDocument::open(wrapped.pdf));
        if (document.pageCount() != wrapped.pageCount || wrapped.width <= 0 || wrapped.height <= 0) std::abort();
        try {
            runTask(document.page(0).render(QSize(64, 64)));
        } catch (const PdfEngineException& e) {
            // Drawing a large picture under the sanitizers can outlast the short work limit.
            if (e.reason() != PdfEngineException::Reason::tooMuchWork) throw;
        }
        runTask(document.release());
    } catch (const DocumentLoadException&) {
    }
    return 0;
}
