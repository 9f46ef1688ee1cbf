/*
 * Joins the objects behind a header, noting the byte offset of each, and builds the
 * cross-reference table and trailer from those offsets.
 */
#include "PdfObjects.h"

namespace testsupport {

QByteArray pdfOfObjects(const QList<QByteArray> &Objects, const QByteArray &Trailer)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < Objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(Objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, hence the space before the newline; object 1 follows
    // the 9-byte header, so its entry starts with 0000000009.
    for (const qsizetype offset : std::as_const(offsets))
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(Objects.size() + 1) + " /Root 1 0 R";
    if (!Trailer.isEmpty())
        pdf += ' ' + Trailer;
    pdf += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace testsupport
