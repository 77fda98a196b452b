#pragma once

#include <QByteArray>
#include <QList>

namespace inkshade::testing {

// A whole PDF file around `objects` (object i + 1 is objects[i]): header, the objects, a
// cross-reference table with their offsets and a trailer naming object `root` as the catalog.
inline QByteArray assemblePdf(const QList<QByteArray>& objects, int root) {
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    offsets.reserve(objects.size());
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets) out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root " + QByteArray::number(root) +
           " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace inkshade::testing
