/*
 * Turns the text forms of the contents options into stored values and back, and finds, counts and
 * joins the cover PDF. Setting a caption file or a command-line cover path also changes the
 * bookmark type or cover style that goes with it. Every use of a cover file goes through
 * CoverFile, which prefers the temporary cover and drops an unusable path; CoverPages counts the
 * pages of what it returns, and AddCover joins them in front of a finished file. The contents
 * options create their own font and cover as child objects.
 */
#include "Converter/Core/Formats/PDF/PDFBookmarkProp.h"

#include "Converter/Core/Formats/CommentProp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/Formats/PaperProp.h"
#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

// --- TPDFBookmarkProperties

void TPDFBookmarkProperties::SetBFile(const QString &Value)
{
    FBFile = Value;
    // A SetBType call made after this one still wins, so the order in which the two options are
    // applied decides the type.
    if (!Value.isEmpty())
        FBType = btList;
}

// --- TPDFCoverPage

TPDFCoverPage::~TPDFCoverPage()
{
    if (!FTempPDF.isEmpty())
        QFile::remove(FTempPDF);
}

void TPDFCoverPage::SetCmdFilePath(const QString &Value)
{
    FFilePath = Value;
    FStyle = cpsCustom;
}

QString TPDFCoverPage::CoverFile()
{
    if (!FTempPDF.isEmpty())
        return FTempPDF;
    // The disk is asked once; later calls return the path that passed, or the empty string left by
    // the failed check.
    if (!FCoverChecked) {
        FCoverChecked = true;
        const QFileInfo info(FFilePath);
        if (!info.isFile() || !IsFileExt(FFilePath, QStringLiteral("pdf")))
            FFilePath.clear();
    }
    return FFilePath;
}

int TPDFCoverPage::CoverPages()
{
    switch (FStyle) {
    case cpsFirstPage:
        return 1;
    case cpsCustom: {
        const QString cover = CoverFile();
        return cover.isEmpty() ? 0 : GetPdfPageCount(cover);
    }
    default:
        return 0;
    }
}

void TPDFCoverPage::AddCover(const QString &FileName)
{
    if (FStyle != cpsCustom)
        return;
    const QString cover = CoverFile();
    if (cover.isEmpty())
        return;
    // The joined file is made beside FileName under a name that fits however long FileName's is,
    // and takes its place only when every file was merged.
    TBesideTempFile joined(FileName, QStringLiteral(".pdf"));
    if (!joined.Create())
        return;
    const QString list = QStringLiteral("merge_cover");
    TxPDF pdf;
    // List order is page order, so the cover has to be added before FileName.
    pdf.AddToFileList(list, cover);
    pdf.AddToFileList(list, FileName);
    // The list holds two files, so only a merge of both commits. With one of them unreadable the
    // temporary file is not committed and FileName keeps its old content.
    if (pdf.MergeFileListFast(list, joined.FileName()) == pdf.FileListCount(list))
        joined.Commit();
    pdf.ClearFileList(list);
}

// --- TPDFContentProperties

TPDFContentProperties::TPDFContentProperties(QObject *Parent)
    : TPersistent(Parent), FFont(new TFont(this)), FCover(new TPDFCoverPage(this))
{
    FFont->SetName(QStringLiteral("Courier"));
    FFont->SetSize(11);
    FFont->SetColor(clBlack);
    FFont->SetStyle(fsUnderline);
}

void TPDFContentProperties::Assign(TPersistent *Source)
{
    if (auto *c = qobject_cast<TPDFContentProperties *>(Source)) {
        FMargins = c->FMargins;
        FLineColor = c->FLineColor;
        // Assigns into this object's own font instead of taking over the pointer, so both objects
        // keep a font of their own.
        FFont->Assign(c->FFont);
        FLineStyle = c->FLineStyle;
        FVisible = c->FVisible;
        FAddOddPage = c->FAddOddPage;
        return;
    }
    TPersistent::Assign(Source);
}

QString TPDFContentProperties::TopMarginStr() const
{
    return MarginToText(FMargins[cmTop]);
}

QString TPDFContentProperties::BottomMarginStr() const
{
    return MarginToText(FMargins[cmBottom]);
}

QString TPDFContentProperties::LeftMarginStr() const
{
    return MarginToText(FMargins[cmLeft]);
}

QString TPDFContentProperties::RightMarginStr() const
{
    return MarginToText(FMargins[cmRight]);
}

void TPDFContentProperties::SetTopMarginStr(const QString &Value)
{
    FMargins[cmTop] = MarginFromText(Value);
}

void TPDFContentProperties::SetBottomMarginStr(const QString &Value)
{
    FMargins[cmBottom] = MarginFromText(Value);
}

void TPDFContentProperties::SetLeftMarginStr(const QString &Value)
{
    FMargins[cmLeft] = MarginFromText(Value);
}

void TPDFContentProperties::SetRightMarginStr(const QString &Value)
{
    FMargins[cmRight] = MarginFromText(Value);
}

QString TPDFContentProperties::CmdLineColor() const
{
    return ColorToText(FLineColor);
}

void TPDFContentProperties::SetCmdLineColor(const QString &Value)
{
    FLineColor = TextToColor(Value);
}

QString TPDFContentProperties::CmdFont() const
{
    return FFont->CmdText();
}

void TPDFContentProperties::SetCmdFont(const QString &Value)
{
    FFont->SetCmdText(Value);
}

QString TPDFContentProperties::CmdMargins() const
{
    QStringList items;
    // Fixed notation with two decimals whatever the user's locale, so the commas only separate
    // items: 0.8 becomes "0.80". Digits beyond the second are lost when the text is read back.
    for (double m : {FMargins[cmLeft], FMargins[cmTop], FMargins[cmRight], FMargins[cmBottom]})
        items << QString::number(m, 'f', 2);
    return u'[' + items.join(u',') + u']';
}

void TPDFContentProperties::SetCmdMargins(const QString &Value)
{
    QString s = Value.trimmed();
    if (s.startsWith(u'['))
        s = s.mid(1, s.size() - 2);
    const QStringList items = s.split(u',');
    static constexpr TContentMargin order[] = {cmLeft, cmTop, cmRight, cmBottom};
    // Items are matched by position, and missing ones leave their margins alone: "[1,,0.5]" sets
    // left to 1 and right to 0.5, while top (empty item) and bottom (no item) keep their values.
    for (int i = 0; i < 4 && i < items.size(); ++i) {
        bool ok = false;
        const double v = QLocale::c().toDouble(items.at(i).trimmed(), &ok);
        if (ok)
            FMargins[order[i]] = v;
    }
}
