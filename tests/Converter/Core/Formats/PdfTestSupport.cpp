/*
 * Draws small PDFs with known text and runs command line tools on PDF files to report their text,
 * page sizes, outline and document information. The readers all go through runTool and differ in
 * the arguments they pass and in how they parse the output. A tool that fails mostly shows up as
 * an empty result and not as a test failure, so a test should compare with content it expects. Two
 * further helpers build a deeply nested outline and run code on a small stack.
 */
#include "PdfTestSupport.h"

#include "PdfObjects.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace pdftest {

void makeTextPdf(const QString &FileName, int Pages, const QString &Prefix, const QSizeF &Size)
{
    QPdfWriter writer(FileName);
    // At 72 dots per inch one painter unit is one point, so the text starts 20 points from the
    // left with its baseline 40 points from the top.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // ExactMatch keeps the size as given, where a fuzzy match could replace it by a nearby
    // standard size.
    writer.setPageSize(QPageSize(Size, QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(12);
    painter.setFont(font);
    for (int page = 1; page <= Pages; ++page) {
        // The writer already stands on its first page, so a new one is begun only from page 2 on.
        if (page > 1)
            writer.newPage();
        painter.drawText(QPointF(20, 40), Prefix + u' ' + QString::number(page));
    }
    // Ending the painter completes the file, which must happen before anyone reads it.
    painter.end();
    ASSERT_TRUE(QFile::exists(FileName));
}

TToolResult runTool(const QString &Program, const QStringList &Args)
{
    QProcess process;
    process.start(Program, Args);
    TToolResult result;
    // False after 60 seconds, but also when the program could not be started. In both cases the
    // result keeps Exit at -1 and empty output, the same exit value a crashed tool gets.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.Exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = process.readAllStandardOutput();
    result.Err = process.readAllStandardError();
    return result;
}

QString pdfText(const QString &FileName, const QString &Password)
{
    QStringList args;
    if (!Password.isEmpty())
        args << QStringLiteral("-upw") << Password;
    // The "-" as output file makes pdftotext write to standard output, where runTool collects it.
    args << FileName << QStringLiteral("-");
    const TToolResult r = runTool(QStringLiteral("pdftotext"), args);
    return r.Exit == 0 ? QString::fromUtf8(r.Out) : QString();
}

QString pdfInfo(const QString &FileName, const QString &Password)
{
    // Only with a page range does pdfinfo print a size line for each page, the lines that
    // pageSizes reads.
    QStringList args{QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("9999")};
    if (!Password.isEmpty())
        args << QStringLiteral("-upw") << Password;
    args << FileName;
    const TToolResult r = runTool(QStringLiteral("pdfinfo"), args);
    return r.Exit == 0 ? QString::fromUtf8(r.Out) : QString();
}

QString pdfInfoField(const QString &FileName, const QString &Key, const QString &Password)
{
    const QStringList lines = pdfInfo(FileName, Password).split(u'\n');
    for (const QString &line : lines)
        if (line.startsWith(Key + u':'))
            return line.mid(Key.size() + 1).trimmed();
    return {};
}

QStringList pageSizes(const QString &FileName)
{
    QStringList sizes;
    // MultilineOption lets ^ match at each line start. "Page    2 size: 595 x 842 pts (A4)" is
    // captured as "595 x 842".
    static const QRegularExpression re(QStringLiteral("^Page +\\d+ size: +([0-9.]+ x [0-9.]+) pts"),
                                       QRegularExpression::MultilineOption);
    auto it = re.globalMatch(pdfInfo(FileName));
    while (it.hasNext())
        sizes << it.next().captured(1);
    return sizes;
}

QJsonObject qpdfJson(const QString &FileName, const QString &Password)
{
    QStringList args{QStringLiteral("--json")};
    if (!Password.isEmpty())
        args << QStringLiteral("--password=") + Password;
    args << FileName;
    const TToolResult r = runTool(QStringLiteral("qpdf"), args);
    // The exit code isn't looked at, so a file that qpdf merely warns about still yields its JSON.
    // Output that can't be parsed gives an empty object.
    return QJsonDocument::fromJson(r.Out).object();
}

QJsonObject qpdfInfo(const QString &FileName, const QString &Password)
{
    const QJsonObject json = qpdfJson(FileName, Password);
    const QString infoRef = json.value(QStringLiteral("qpdf"))
                                .toArray()
                                .at(1)
                                .toObject()
                                .value(QStringLiteral("trailer"))
                                .toObject()
                                .value(QStringLiteral("value"))
                                .toObject()
                                .value(QStringLiteral("/Info"))
                                .toString();
    const QJsonObject objects = json.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    // The trailer holds a reference such as "5 0 R", and the object is listed under "obj:5 0 R".
    // Without an /Info entry the key is just "obj:", which finds nothing and gives an empty
    // object.
    const QString key = QStringLiteral("obj:") + infoRef;
    return objects.value(key).toObject().value(QStringLiteral("value")).toObject();
}

QByteArray deepOutlinePdf(int Depth)
{
    // The position in the list is the object number, counted from 1. The outline root names object
    // 5, the first one added by the loop, so Depth must be at least 1.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
                              "<< /Type /Outlines /First 5 0 R /Last 5 0 R >>"};
    for (int i = 0; i < Depth; ++i) {
        // Level i + 1 is object 5 + i and its child is 6 + i. With Depth 3, object 5 leads to 6
        // and 6 to 7, while 7 gets no /First.
        const QByteArray kid = " /First " + QByteArray::number(6 + i) + " 0 R";
        objects << "<< /Title (Level " + QByteArray::number(i + 1) + ") /Dest [3 0 R /Fit]" +
                       (i + 1 < Depth ? kid : QByteArray()) + " >>";
    }
    return testsupport::pdfOfObjects(objects);
}

void runOnSmallStack(const std::function<void()> &Work)
{
    std::unique_ptr<QThread> thread(QThread::create(Work));
    // The stack size takes effect only if set before the thread starts.
    thread->setStackSize(128 * 1024);
    thread->start();
    // Waiting here lets Work refer to the caller's local variables.
    thread->wait();
}

} // namespace pdftest
