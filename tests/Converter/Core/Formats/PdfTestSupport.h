// PDF fixtures drawn with QPdfWriter, and the PDF tools of poppler-utils and qpdf run with
// argument lists, to check what the PDF routines write.
#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

namespace pdftest {

// A PDF of Pages pages of Size points, page n showing Prefix + " " + n.
void makeTextPdf(const QString &FileName, int Pages, const QString &Prefix = QStringLiteral("Page"),
                 const QSizeF &Size = QSizeF(595, 842));

struct TToolResult
{
    int Exit = -1;
    QByteArray Out;
    QByteArray Err;
};
TToolResult runTool(const QString &Program, const QStringList &Args);

// pdftotext's text of the whole file (empty when it fails).
QString pdfText(const QString &FileName, const QString &Password = QString());
// pdfinfo's "Key: value" lines of the file (all pages' sizes included).
QString pdfInfo(const QString &FileName, const QString &Password = QString());
// One pdfinfo field ("PDF version", "Encrypted" ...), trimmed; empty when the file does not open.
QString pdfInfoField(const QString &FileName, const QString &Key, const QString &Password = QString());
// "W x H" of every page as pdfinfo prints them.
QStringList pageSizes(const QString &FileName);
// qpdf --json of the file.
QJsonObject qpdfJson(const QString &FileName, const QString &Password = QString());
// The document information qpdf reads ("/Author" ...).
QJsonObject qpdfInfo(const QString &FileName, const QString &Password = QString());

// A one-page PDF whose outline is Depth entries deep, each the only child of the one before and
// all pointing at the page.
QByteArray deepOutlinePdf(int Depth);
// Runs Work on a thread whose stack is small (128 KiB): what recurses once per level of a deep
// tree runs out of it.
void runOnSmallStack(const std::function<void()> &Work);

} // namespace pdftest
