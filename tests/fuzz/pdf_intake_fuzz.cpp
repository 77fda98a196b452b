// PDF intake: any bytes are loaded (OCR answering with nothing), checked for text in annotations,
// or refused with the intake's own failures.

#include "core/document_load_error.h"
#include "fuzz_support.h"
#include "pdf/pdf_loader.h"

using namespace inkshade;

namespace {

// OCR that reads nothing. (Coroutines of their own: GCC cannot name a lambda coroutine inside an
// extern "C" function.)
QCoro::Task<PageText> readNothing(PdfPage) { co_return PageText(); }
QCoro::Task<std::optional<PageText>> readNoPictures(PdfPage, PageText) { co_return std::nullopt; }

void load(const QByteArray& bytes) {
    ReadByOcr readByOcr = &readNothing;
    ReadEmbedded readEmbedded = &readNoPictures;
    try {
        PdfLoadResult loaded = runTask(PdfLoader::loadPdf(bytes, readEmbedded, readByOcr, Progress()));
        try {
            runTask(PdfLoader::hasTextBearingAnnotations(bytes, loaded.document));
        } catch (const PdfEngineException&) {
        }
        runTask(loaded.document.release());
    } catch (const DocumentLoadException&) {
    } catch (const PdfEngineException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ensureApplication();
    load(fuzzing::bytesOf(data, size));
    return 0;
}
