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
    const TConvertResult r = TXMLTaskHighlight::Convert(Source, Dest, CustomInfo);
    if (r != crOK || XMLProperties()->ConvertType() != xctDocX)
        return r;
    TWordRun run;
    // The window stays live while the word processor works, and its Cancel stops it.
    run.Poll = [this] { return KeepGoing(99); };
    ConvertRtfOutputToDocx(Dest, false, true, &run);
    if (run.Cancelled) {
        FDestinations.removeAll(Dest);
        QFile::remove(Dest);
        return crCancel;
    }
    const bool docx = ReadFilePrefix(Dest, 4) == QByteArrayLiteral("PK\x03\x04");
    // The file is converted either way: a word processor that failed is worth a warning.
    if (docx && run.Fallback)
        FProperties->AddLog(liWarning, Dest,
                            run.Error +
                                QStringLiteral("; the DOCX was written by the built-in converter instead"));
    else if (!run.Error.isEmpty())
        FProperties->AddLog(liError, Dest, run.Error);
    if (docx)
        return crOK;
    FDestinations.removeAll(Dest);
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
