// Fixtures of the print tests: generated PDFs, a reader that counts its renders, a prompter that
// records, the page count pdfinfo reads, and a small PDF task for the print window's conversions.
#pragma once
#include "Converter/Core/Prompter.h"
#include "Print/PdfPages.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace printtest {

// The colour of the upper half of page Page of makePdf's files.
inline QColor pageColor(int Page)
{
    return QColor::fromHsv((Page * 97) % 360, 200, 230);
}

// A PDF of Pages pages of Size (points), each with its colour and its number in large text.
inline void makePdf(const QString &FileName, int Pages, const QSizeF &Size = QSizeF(595.28, 841.89))
{
    QPdfWriter writer(FileName);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(Size, QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    QPainter p(&writer);
    for (int i = 1; i <= Pages; ++i) {
        if (i > 1)
            writer.newPage();
        p.fillRect(QRectF(0, 0, Size.width(), Size.height() / 2), pageColor(i));
        QFont f = p.font();
        f.setPointSize(40);
        p.setFont(f);
        p.drawText(QRectF(0, 0, Size.width(), Size.height()), Qt::AlignCenter,
                   QStringLiteral("Page %1").arg(i));
    }
}

// pdfinfo's page count of a file; -1 when it does not read.
inline int pdfPages(const QString &FileName)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {FileName});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// pdftotext's text of a file.
inline QString pdfText(const QString &FileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {FileName, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The colour a quarter down the middle of a page of a file, rendered small.
inline QColor colourOnPage(const QString &FileName, int Page)
{
    std::unique_ptr<IPdfPages> pages = CreatePdfPages();
    if (!pages->Open(FileName))
        return {};
    const QImage image = pages->RenderPage(Page, 20);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 4);
}

inline bool similar(const QColor &A, const QColor &B)
{
    return std::abs(A.red() - B.red()) < 12 && std::abs(A.green() - B.green()) < 12 &&
           std::abs(A.blue() - B.blue()) < 12;
}

class TRecordingPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType) override { Messages << Text; }
    QStringList Messages;
};

class TPrompterGuard
{
public:
    TPrompterGuard() : Prompter(std::make_shared<TRecordingPrompter>()) { SetGlobalPrompter(Prompter); }
    ~TPrompterGuard() { SetGlobalPrompter(nullptr); }
    std::shared_ptr<TRecordingPrompter> Prompter;
};

// The poppler reader, counting the pages it renders; pages listed in Blank render to nothing.
class TCountingPages : public IPdfPages
{
public:
    explicit TCountingPages(std::vector<int> *Renders, std::vector<int> Blank = {})
        : FInner(CreatePdfPages()), FRenders(Renders), FBlank(std::move(Blank))
    {
    }
    bool Open(const QString &FileName) override { return FInner->Open(FileName); }
    void Close() override { FInner->Close(); }
    int PageCount() const override { return FInner->PageCount(); }
    QSizeF PageSize(int Page) const override { return FInner->PageSize(Page); }
    QImage RenderPage(int Page, double Dpi) override
    {
        FRenders->push_back(Page);
        if (std::find(FBlank.begin(), FBlank.end(), Page) != FBlank.end())
            return {};
        return FInner->RenderPage(Page, Dpi);
    }

private:
    std::unique_ptr<IPdfPages> FInner;
    std::vector<int> *FRenders;
    std::vector<int> FBlank;
};

} // namespace printtest
