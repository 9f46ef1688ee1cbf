/*
 * Converts one HTML document to PDF, or to a temporary part when a batch is being combined. The
 * task is also the controller of the saver it creates: SaveFile lays out the pages and collects
 * their links, then Save calls back for pages, anchors and page reports, and each report hands
 * that page's links to the saver. If the main conversion throws, a simpler one is tried, though
 * not after a cancel. Both routes leave a page count in FPDFPages, from which InternalConvert
 * works out where each file starts in the combined document.
 */
#include "Converter/HTML/hclHTMPDFTask.h"

#include "Common/xAbort.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/HTML/HtDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

ThclHTMPDFTask::~ThclHTMPDFTask() = default;

bool ThclHTMPDFTask::Combining() const
{
    // The list's existence is the batch flag, even while it is still empty.
    return FCombineFiles != nullptr;
}

void ThclHTMPDFTask::StartCombine(const QString &Dest)
{
    // A list that already exists is kept, so a repeated call does not lose parts already recorded.
    if (!FCombineFiles)
        FCombineFiles = std::make_unique<TCombineFileList>();
    FDestination = Dest;
}

TConvertResult ThclHTMPDFTask::EndCombine(const QString &Dest)
{
    return ThclHTMTask::EndCombine(Dest);
}

TConvertResult ThclHTMPDFTask::InternalConvert(const QString &FileName, const QString &Dest)
{
    // Cleared first, so that the count of an earlier file cannot be recorded for this one.
    FPDFPages = 0;
    FSource = FileName;
    TConvertResult result = crSkip;
    try {
        // EAbort is caught ahead of the general handler below, so a cancel does not start the
        // simpler conversion.
        result = HTMLProperties()->Engine() != hteChrome ? ThclHTMTask::InternalConvert(FileName, Dest)
                                                         : ConvertFile(FileName, Dest);
    } catch (const EAbort &) {
        // The user's cancel: nothing is written and nothing else is tried.
        FCancel = true;
        result = crCancel;
    } catch (const std::exception &e) {
        FProperties->AddLog(liWarning, Dest, QStringLiteral("HCL Problem: ") + QString::fromUtf8(e.what()));
        result = ConvertHTML_Lite(FileName, Dest);
        // The first error is thrown again when the fallback neither succeeds nor is cancelled. An
        // exception from the fallback itself replaces it.
        if (result != crOK && result != crCancel)
            throw;
    }
    if (result == crOK && Combining()) {
        // Each file starts after the last page of the one before: if the first has 3 pages, the
        // second gets 1 + 3 = 4. Only a successful file gets an entry.
        const int first = FFileData.empty() ? 1 : FFileData.back().FirstPage + FFileData.back().Pages;
        FFileData.push_back(TFileData{OutputSource(), first, FPDFPages});
    }
    return result;
}

// In a batch the result goes to a temporary part instead of Dest. An empty part is deleted and
// reported as skipped, and an exception deletes it as well.
TConvertResult ThclHTMPDFTask::ConvertHTML_Lite(const QString &Source, const QString &Dest)
{
    if (!Combining())
        return ThclHTMTask::ConvertHTML_Lite(Source, Dest);
    const QString part = GetTempFileNameWithExt(QStringLiteral(".pdf"));
    TConvertResult result = crSkip;
    try {
        result = ThclHTMTask::ConvertHTML_Lite(Source, part);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    // The part is an intermediate, so it must not be listed among the files the user receives.
    FDestinations.removeAll(part);
    if (result != crOK || QFileInfo(part).size() <= 0) {
        QFile::remove(part);
        return result == crOK ? crSkip : result;
    }
    RecordPart(part, OutputSource());
    // SaveFile's own count is not relied on here, so the pages are counted in the finished part.
    FPDFPages = GetPdfPageCount(part);
    return crOK;
}

bool ThclHTMPDFTask::ExtensionToHTML(THTMLExtension &Extension, QString &Src, QString &Dest)
{
    const bool done = ThclHTMTask::ExtensionToHTML(Extension, Src, Dest);
    OnGetStream = nullptr;
    return done;
}

void ThclHTMPDFTask::ClearPageData()
{
    ThclHTMTask::ClearPageData();
    // Otherwise links of the previous document would be placed on pages of the next one with the
    // same numbers.
    FHRef.clear();
}

bool ThclHTMPDFTask::HasHebrewLetter(const QString &Html)
{
    // Only the first 20480 characters are examined, so a Hebrew letter further on goes unnoticed.
    QString text = Html.left(20480);
    // Character references count as the letters they stand for.
    static const QRegularExpression reference(QStringLiteral("&#([xX][0-9A-Fa-f]+|[0-9]+);?"));
    QString decoded;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        decoded += QStringView(text).mid(from, m.capturedStart() - from);
        const QString number = m.captured(1);
        bool ok = false;
        const uint code = number.startsWith(u'x', Qt::CaseInsensitive) ? number.mid(1).toUInt(&ok, 16)
                                                                       : number.toUInt(&ok, 10);
        // Both "&#1488;" and "&#x5D0;" give 0x05D0 and end the search. A number too large to
        // convert leaves ok false and is copied as plain text.
        if (ok && code >= 0x0590 && code <= 0x05FF)
            return true;
        decoded += m.captured(0);
        from = m.capturedEnd();
    }
    decoded += QStringView(text).mid(from);
    for (QChar c : std::as_const(decoded))
        if (c.unicode() >= 0x0590 && c.unicode() <= 0x05FF)
            return true;
    return false;
}

std::unique_ptr<IhclHTMPDFSaver> ThclHTMPDFTask::CreateSaver()
{
    // One saver is made per SaveFile call. hpeDebenu gets pages as images, while hpeAuto and the
    // rest share the vector saver.
    IhclHTMPDFController *controller = this;
    switch (HTMLProperties()->PDFEngine) {
    case hpeDebenu:
        return std::make_unique<ThclHTMQuickPDFSaver>(controller);
    case hpeAuto:
        // The mode is state only here (one renderer serves both); it stays for the batch.
        if (!HasHebrewLetter(CurrentHTML))
            HTMLProperties()->SetHCLMode(hclDX);
        [[fallthrough]];
    default:
        return std::make_unique<THCLHTMPDFDefaultSaver>(controller);
    }
}

void ThclHTMPDFTask::CollectLink(int Page, const QRectF &R, const QString &Href)
{
    QString target = Href.trimmed();
    if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        target = QStringLiteral("http://") + target;
    const QUrl url(target);
    // "C:\a.htm" parses with the one-letter scheme "c" and must be handled as a local path, so a
    // scheme needs at least two letters.
    const bool hasScheme = url.scheme().size() > 1; // not a drive letter
    if (!target.startsWith(u'#') && !hasScheme) {
        // A relative or local target: a file beside the input, or a page of the input's site.
        const QString resolved =
            FURLRoot.isEmpty() ? QString(target).replace(u'\\', u'/') : ResolveURL(target, false);
        if (IsHTTPPath(resolved))
            target = resolved;
        else
            target = QStringLiteral("file://") + QString::fromUtf8(QUrl::toPercentEncoding(resolved, "/"));
    }
    FHRef.push_back(THRefData{Page, R, target});
}

// The answer does not keep or reject a link. PageRendered passes it on as IsWebLink, so false
// sends the address down the file branch of MakeLink, while "#name" targets count as web links.
bool ThclHTMPDFTask::AcceptLink(const THRefData &HRef)
{
    return !HRef.URL.startsWith(QLatin1String("file://"), Qt::CaseInsensitive);
}

void ThclHTMPDFTask::PageRendered(int Page)
{
    // Without a saver or the export option, links stay in FHRef and never reach the PDF.
    if (!HTMLProperties()->LoadOptions.testFlag(hotExportLinks) || !FPDFSaver)
        return;
    for (const THRefData &ref : FHRef)
        if (ref.Page == Page)
            FPDFSaver->AddLink(ref, AcceptLink(ref));
}

bool ThclHTMPDFTask::StreamPages(THtPageSink &Sink)
{
    // False makes the saver fetch metafiles and report the pages itself.
    if (!LineDocument())
        return false;
    RenderLinePages(Sink, [this](int Page) { PageRendered(Page); });
    return true;
}

bool ThclHTMPDFTask::FindAnchor(const QString &Name, int &Page, double &Top)
{
    THtAnchor anchor;
    // On failure Page and Top are left untouched, and the saver then drops the link.
    if (!FHTDoc || !FHTDoc->FindAnchor(Name, anchor))
        return false;
    Page = anchor.Page;
    Top = anchor.Top;
    return true;
}

TConvertResult ThclHTMPDFTask::SaveFile(const QString &Dest)
{
    FProperties->AddLog(liDebug, Dest, QStringLiteral("ThclHTMPDFTask.SaveFile begin"));
    FPDFSaver = CreateSaver();
    PreparePages();
    // Links are read after PreparePages and before Save, because PageRendered looks them up in
    // FHRef while Save runs. Links on skipped pages are left out.
    if (FHTDoc)
        for (const THtLink &link : FHTDoc->Links())
            if (!SkipPage(link.Page))
                CollectLink(link.Page, link.R, link.Href);
    if (Combining()) {
        // A part of the combined file: written plain, joined at the end of the batch; recorded
        // once it is written, so that a failing writer leaves no part behind.
        const QString part = GetTempFileNameWithExt(QStringLiteral(".pdf"));
        bool saved = false;
        try {
            // An empty file counts as a failure too, so a recorded part has content to join.
            saved = FPDFSaver->Save(part) && QFileInfo(part).size() > 0;
        } catch (...) {
            QFile::remove(part);
            throw;
        }
        if (!saved) {
            QFile::remove(part);
            throw EInOutError(QStringLiteral("Can not write \"%1\"").arg(part).toStdString());
        }
        RecordPart(part, OutputSource());
    } else {
        const QString folder = ExtractPathPart(Dest);
        // A bare file name has no folder to create.
        if (!folder.isEmpty())
            ForceFolder(folder);
        FPDFSaver->Save(Dest);
        // Saving to the same destination again must not list it twice.
        if (!FDestinations.contains(Dest))
            FDestinations.append(Dest);
    }
    FPDFSaver.reset();
    // InternalConvert reads this after a successful run to number the pages of a batch.
    FPDFPages = PageCount();
    FProperties->AddLog(liDebug, Dest, QStringLiteral("ThclHTMPDFTask.SaveFile end"));
    return crOK;
}

void registerHclHTMPDFTask()
{
    RegisterChildTaskClass(QStringLiteral("ThclHTMPDFTask"), ChildTaskClassOf<ThclHTMPDFTask>());
}
