// Hand-built PDF files for tests that need exact bytes or a deliberate fault.
#pragma once
#include <QByteArray>
#include <QList>

namespace testsupport {

// A PDF of the given objects, numbered from 1, with a classic cross-reference table; the trailer
// holds /Size, /Root 1 0 R and Trailer (further entries such as "/Info 4 0 R").
QByteArray pdfOfObjects(const QList<QByteArray> &Objects, const QByteArray &Trailer = QByteArray());

} // namespace testsupport
