/*
 * Checks what a LoadedDocument holding only text reports: no pages, no PDF, PDF as output type,
 * and its summary string.
 */
#include "app/loaded_document.h"

#include <gtest/gtest.h>

using namespace inkshade;

TEST(LoadedDocument, TextDocumentDefaults) {
    LoadedDocument d;
    d.name = QStringLiteral("memo.txt");
    d.text = QStringLiteral("山田太郎");
    EXPECT_EQ(d.pageCount(), 0);
    EXPECT_FALSE(d.hasPdf());
    EXPECT_EQ(d.outputExtension(), QStringLiteral("pdf"));
    EXPECT_FALSE(d.imageOutputPixelSize().has_value());
    // The summary counts four characters of text and zero detections.
    EXPECT_EQ(d.toString(), QStringLiteral("LoadedDocument(memo.txt, 4文字, 0件検出)"));
    EXPECT_EQ(toString(PreviewMode::masked), QStringLiteral("PreviewMode.masked"));
}
