// Text files: the decoder takes any bytes and gives a text that holds no U+0000 and no lone
// surrogate, except that a UTF-16 text after a byte-order mark keeps its U+0000.

#include "core/document_loader.h"
#include "core/japanese_codec.h"
#include "fuzz_support.h"

#include <cstdlib>

using namespace inkshade;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzing::bytesOf(data, size);
    const std::optional<QString> text = DocumentLoader::decodeText(bytes);
    if (text) {
        const bool marked = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
        if (!marked && text->contains(QChar(u'\0'))) std::abort();
        for (qsizetype i = 0; i < text->size(); ++i) {
            const QChar c = text->at(i);
            if (c.isHighSurrogate() && i + 1 < text->size() && text->at(i + 1).isLowSurrogate()) {
                ++i;
            } else if (c.isSurrogate()) {
                std::abort();
            }
        }
    }
    // The code pages never make a replacement character, and never more units than bytes.
    for (const auto& decode : {&decodeShiftJis, &decodeEucJp}) {
        const std::optional<QString> decoded = decode(bytes);
        if (decoded && (decoded->contains(QChar(0xFFFD)) || decoded->size() > bytes.size())) std::abort();
    }
    return 0;
}
