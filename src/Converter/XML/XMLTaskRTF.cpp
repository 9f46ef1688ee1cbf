#include "Converter/XML/XMLTaskRTF.h"

#include "Common/xFileUtil.h"
#include "Converter/HTML/xRichUtils.h"
#include "Converter/XML/SyntExport.h"
#include "Converter/XML/XMLConvProp.h"

#include <QFile>

std::unique_ptr<TSyntExport> TXMLTaskRTF::ExporterClass()
{
    return std::make_unique<TRTFSyntExport>();
}

TConvertResult TXMLTaskRTF::Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo)
{
    if (XMLProperties()->ConvertType() != xctDocX)
        return TXMLTaskHighlight::Convert(Source, Dest, CustomInfo);
    // The RTF is made in the run folder under the output's name and turned into DOCX there,
    // where the next run's sweep finds what a killed one left; the DOCX then replaces the output
    // whole, which keeps the mode of an earlier output (the word processor's file would bring its
    // own), and a failure or a cancel leaves the earlier output as it was.
    const TTempFolder work;
    const QString docx = WorkDocxFile(work, Dest);
    const TConvertResult r = TXMLTaskHighlight::Convert(Source, docx, CustomInfo);
    FDestinations.removeAll(docx);
    if (r != crOK)
        return r;
    TWordRun run;
    // The window stays live while the word processor works, and its Cancel stops it.
    run.Poll = [this] { return KeepGoing(99); };
    ConvertRtfOutputToDocx(docx, false, true, &run);
    const bool made = ReadFilePrefix(docx, 4) == QByteArrayLiteral("PK\x03\x04");
    if (run.Cancelled)
        return crCancel;
    QString error;
    if (made && !CopyFileForceDir(docx, Dest, &error))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, error).toStdString());
    // The file is converted either way: a word processor that failed is worth a warning.
    if (made && run.Fallback)
        FProperties->AddLog(liWarning, Dest,
                            run.Error +
                                QStringLiteral("; the DOCX was written by the built-in converter instead"));
    else if (!run.Error.isEmpty())
        FProperties->AddLog(liError, Dest, run.Error);
    if (made) {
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
