#include "Converter/XML/XMLTaskRTF.h"

#include "Common/xFileUtil.h"
#include "Converter/HTML/xRichUtils.h"
#include "Converter/XML/SyntExport.h"
#include "Converter/XML/XMLConvProp.h"
#include "Platform/AtomicFile.h"

#include <QFile>

std::unique_ptr<TSyntExport> TXMLTaskRTF::ExporterClass()
{
    return std::make_unique<TRTFSyntExport>();
}

TConvertResult TXMLTaskRTF::Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo)
{
    if (XMLProperties()->ConvertType() != xctDocX)
        return TXMLTaskHighlight::Convert(Source, Dest, CustomInfo);
    // The RTF takes a private name beside the output and goes on every path; the DOCX made from
    // it replaces the output only when whole, so a failure or a cancel leaves the earlier one.
    // Its extension spares the word processor a look at the content for its format.
    TBesideTempFile rtf(Dest, QStringLiteral(".rtf"));
    QString error;
    if (!rtf.Create(&error))
        throw EInOutError(QStringLiteral("Cannot create a temporary file beside \"%1\". %2")
                              .arg(Dest, error)
                              .toStdString());
    TConvertResult r = crSkip;
    try {
        r = TXMLTaskHighlight::Convert(Source, rtf.FileName(), CustomInfo);
    } catch (const EInOutError &e) {
        // The user knows the output, not the private name.
        throw EInOutError(QString::fromUtf8(e.what()).replace(rtf.FileName(), Dest).toStdString());
    }
    FDestinations.removeAll(rtf.FileName());
    if (r != crOK)
        return r;
    TWordRun run;
    // The window stays live while the word processor works, and its Cancel stops it.
    run.Poll = [this] { return KeepGoing(99); };
    // The DOCX is made beside the output and copied into its place, which keeps the mode of an
    // earlier output (the word processor's file would bring its own).
    TBesideTempFile made(Dest, QStringLiteral(".docx"));
    if (!made.Create(&error))
        throw EInOutError(QStringLiteral("Cannot create a temporary file beside \"%1\". %2")
                              .arg(Dest, error)
                              .toStdString());
    const bool docx = ConvertRtfToDocx(rtf.FileName(), made.FileName(), true, &run) &&
                      ReadFilePrefix(made.FileName(), 4) == QByteArrayLiteral("PK\x03\x04");
    if (run.Cancelled)
        return crCancel;
    if (docx && !CopyFileForceDir(made.FileName(), Dest, &error))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, error).toStdString());
    // The file is converted either way: a word processor that failed is worth a warning.
    if (docx && run.Fallback)
        FProperties->AddLog(liWarning, Dest,
                            run.Error +
                                QStringLiteral("; the DOCX was written by the built-in converter instead"));
    else if (!run.Error.isEmpty())
        FProperties->AddLog(liError, Dest, run.Error);
    if (docx) {
        if (!FDestinations.contains(Dest))
            FDestinations.append(Dest);
        return crOK;
    }
    const QString reason = run.Error.isEmpty() ? QStringLiteral("the file is not RTF") : run.Error;
    const TConvertResult answer =
        ShowSourceMessage(QStringLiteral("Cannot convert to DOCX: ") + reason, Source, mtError);
    return answer == crOK ? crSkip : answer;
}

void registerXMLTaskRTF()
{
    ConverterManager().RegisterTask({xctRTF, xctDoc, xctDocX},
                                    TaskClassOf<TXMLTaskRTF>(QStringLiteral("TXMLTaskRTF")));
}
