#pragma once

// Helpers of the PDF tests: reading fixtures, and writing small synthetic PDFs whose shape a test
// needs (page counts and sizes that would make large files).

#include "pdf/page_text.h"
#include "pdf/pdf_engine.h"
#include "support/coro.h"
#include "support/pdf_assembly.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/resource.h>

// Lets GoogleTest print texts readably.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace inkshade::testing {

// A fixture file under tests/fixtures/<folder>/.
inline QByteArray fixtureIn(const char* folder, const QString& name) {
    QFile file(QStringLiteral(INKSHADE_FIXTURES "/") + QLatin1String(folder) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << folder << '/' << name.toStdString();
        return {};
    }
    return file.readAll();
}

inline QByteArray fixtureBytes(const QString& name) { return fixtureIn("pdf", name); }

// The largest resident size the process has had so far, in KiB.
inline long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline PdfDocument openFixture(const QString& name) {
    return runTask(PdfDocument::open(fixtureBytes(name)));
}

// One page of a synthetic PDF: its media box size and lines of ASCII text in Helvetica.
struct SyntheticPage {
    double width = 200;
    double height = 100;
    QList<QByteArray> lines;
};

// A PDF of the given pages written from scratch with a correct cross-reference table.
inline QByteArray syntheticPdf(const QList<SyntheticPage>& pages) {
    QList<QByteArray> objects;  // object i + 1
    auto add = [&](QByteArray body) {
        objects.append(std::move(body));
        return int(objects.size());
    };
    const int font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int pagesId = int(objects.size()) + 1 + 2 * int(pages.size());
    QByteArray kids;
    for (const SyntheticPage& page : pages) {
        QByteArray content = "BT /F1 12 Tf 14 TL 10 " + QByteArray::number(page.height - 20) + " Td\n";
        for (const QByteArray& line : page.lines) content += "(" + line + ") Tj T*\n";
        content += "ET";
        const int contents = add("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        const int pageId = add("<< /Type /Page /Parent " + QByteArray::number(pagesId) + " 0 R /MediaBox [0 0 " +
                               QByteArray::number(page.width) + " " + QByteArray::number(page.height) +
                               "] /Resources << /Font << /F1 " + QByteArray::number(font) + " 0 R >> >> /Contents " +
                               QByteArray::number(contents) + " 0 R >>");
        kids += QByteArray::number(pageId) + " 0 R ";
    }
    const int pagesObj = add("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>");
    Q_ASSERT(pagesObj == pagesId);
    const int root = add("<< /Type /Catalog /Pages " + QByteArray::number(pagesObj) + " 0 R >>");
    return inkshade::testing::assemblePdf(objects, root);
}

inline QList<SyntheticPage> textPages(const QList<QByteArray>& texts) {
    QList<SyntheticPage> pages;
    for (const QByteArray& t : texts) pages.append(SyntheticPage{200, 100, t.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{t}});
    return pages;
}

// A page text laid out on a grid from the top left of a page `pageHeight` points high: every
// character `cell` points wide and high, a "\n" starts the next line two cells lower and has the
// zero rectangle.
inline PageText gridText(const QString& text, double pageHeight = 100, double cell = 10, double left = 10,
                         double top = 10) {
    QList<PageRect> rects;
    int column = 0;
    int line = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) {
            rects.append(PageRect{});
            ++line;
            column = 0;
            continue;
        }
        const double t = pageHeight - top - 2 * cell * line;
        rects.append(PageRect{left + cell * column, t, left + cell * column + cell, t - cell});
        ++column;
    }
    return PageText(text, rects);
}

// An open document of blank pages of the given size in points.
inline PdfDocument blankDocument(int pages, double width = 200, double height = 100) {
    return runTask(PdfDocument::open(syntheticPdf(QList<SyntheticPage>(pages, SyntheticPage{width, height, {}}))));
}

}  // namespace inkshade::testing
