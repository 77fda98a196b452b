// Redaction: any PDF the engine opens is redacted (its first page's first characters masked) into
// a PDF without text, or refused with the redactor's, the engine's or the writer's failure.

#include "fuzz_support.h"
#include "pdf/pdf_redactor.h"
#include "pdf/pdf_writer.h"

using namespace inkshade;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ensureApplication();
    std::optional<PdfDocument> document;
    try {
        document.emplace(runTask(PdfDocument::open(fuzzing::bytesOf(data, size))));
    } catch (const PdfEngineException&) {
        return 0;
    }
    try {
        QList<EntityGroupPtr> groups;
        if (document->pageCount() > 0) {
            const QString text = runTask(document->page(0).text()).text.trimmed().left(3);
            if (!text.isEmpty())
                groups.append(std::make_shared<EntityGroup>(text, EntityKind::person, text, SurfaceSet{text},
                                                            QStringLiteral("[人物1]"), MaskDecision::mask));
        }
        PdfRedactOptions options;
        options.drawTokens = true;
        options.keepPageImages = true;
        options.scale = 0.5;
        runTask(PdfRedactor::redact(*document, groups, options));
    } catch (const PdfRedactException&) {
    } catch (const PdfEngineException&) {
    } catch (const PdfWriteException&) {
    }
    runTask(document->release());
    return 0;
}
