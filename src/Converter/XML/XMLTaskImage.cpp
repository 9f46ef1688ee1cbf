/*
 * Produces a rendered file in two stages: the inherited pipeline writes highlighted HTML to a
 * temporary document, then a child task reads it through a stream callback and renders it to the
 * destination. The child must exist before the pipeline starts, so Convert makes it first;
 * SaveExport then commits the document and runs the child. Both stages share one progress scale,
 * and a combined batch is passed on to the child.
 */
#include "Converter/XML/XMLTaskImage.h"

#include "Converter/HTML/HTMLStreamTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"

#include "Common/XMLLog.h"

#include "Common/xFileUtil.h"
#include "Platform/AtomicFile.h"

#include <QFile>

TXMLTaskImage::TXMLTaskImage(TCustomProperties *Properties) : TXMLTaskHighlight(Properties) {}

TXMLTaskImage::~TXMLTaskImage()
{
    // The child goes first, since its callbacks use this object and open the document deleted
    // below.
    FTask.reset();
    if (FLentLog)
        XMLProperties()->HTML()->SetLog(nullptr);
    if (!FDocument.isEmpty())
        QFile::remove(FDocument);
}

QString TXMLTaskImage::ChildTaskClass()
{
    switch (XMLProperties()->ConvertType()) {
    case xctTIFF:
        return QStringLiteral("ThclHTMTIFFTask");
    case xctJPEG:
        return QStringLiteral("ThclHTMJPEGTask");
    case xctPNG:
        return QStringLiteral("ThclHTMPNGTask");
    default:
        return QString();
    }
}

std::unique_ptr<TSyntExport> TXMLTaskImage::ExporterClass()
{
    return std::make_unique<TxHTMLSyntExport>();
}

// Made once, on the first file (the class is a virtual choice, which a constructor cannot make).
bool TXMLTaskImage::makeChild()
{
    if (FChildMade)
        return FTask != nullptr;
    // Set before the attempt, so a failure is not retried for each file.
    FChildMade = true;
    const QString name = ChildTaskClass();
    if (name.isEmpty())
        return false;
    std::unique_ptr<TCustomTask> child = CreateChildTask(name, this, XMLProperties()->HTML());
    auto *reader = dynamic_cast<IHTMLStreamTask *>(child.get());
    // A null child ends here too, as casting a null pointer gives null.
    if (!reader)
        return false;
    // FDocument is read at call time, so one child serves every file although the name changes.
    reader->SetOnGetStream([this](const QString &, std::unique_ptr<QIODevice> &Stream) {
        auto file = std::make_unique<QFile>(FDocument);
        if (file->open(QIODevice::ReadOnly))
            Stream = std::move(file);
    });
    child->OnProgress = [this](QObject *, int Percent, bool &Cancel) {
        // With a share of 20, the child's 50 becomes 20 + 50 * 80 / 100 = 60. The base method is
        // named because this class's override would scale that again, to 12.
        Cancel = !TXMLTaskHighlight::KeepGoing(ExportShare + Percent * (100 - ExportShare) / 100);
    };
    FTask = std::move(child);
    // What the child logs (a renderer problem, a part kept after a failed join) belongs to the
    // batch's log, unless its option set keeps a log of its own.
    TCustomProperties *html = XMLProperties()->HTML();
    if (!html->Log() && FProperties->Log()) {
        html->SetLog(FProperties->Log());
        // Tells the destructor to take back only a log lent here.
        FLentLog = true;
    }
    return true;
}

TConvertResult TXMLTaskImage::Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo)
{
    if (!makeChild()) {
        const QString type = TXMLProperties::ConvertTypeExt(XMLProperties()->ConvertType()).toUpper();
        const QString text = QStringLiteral("%1 output is not available: no HTML renderer is registered")
                                 .arg(type.isEmpty() ? QStringLiteral("This") : type);
        FProperties->AddLog(liError, Source, text);
        const TConvertResult answer = ShowSourceMessage(text, Source, mtError);
        return answer == crOK ? crSkip : answer;
    }
    return TXMLTaskHighlight::Convert(Source, Dest, CustomInfo);
}

std::unique_ptr<TAtomicFile> TXMLTaskImage::CreateOutput(const QString &)
{
    if (FDocument.isEmpty())
        FDocument = GetTempFileNameWithExt(QStringLiteral(".html"));
    // The renderer must read the whole export: a document cut by a full disk is an error.
    auto file = std::make_unique<TAtomicFile>(FDocument);
    if (!file->open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2")
                              .arg(FDocument, file->errorString())
                              .toStdString());
    return file;
}

bool TXMLTaskImage::KeepGoing(int Percent)
{
    // The pipeline's 99 becomes 19, just below the 20 where the child's share begins.
    return TXMLTaskHighlight::KeepGoing(Percent * ExportShare / 100);
}

TConvertResult TXMLTaskImage::SaveExport(TSyntExport &, const QString &Dest)
{
    TConvertResult r = crSkip;
    {
        const TRemovedFile document{FDocument};
        // Must precede the child's run: only the commit puts the document under the name the child
        // opens.
        CommitOutput(FDocument);
        r = FTask->Convert(QString(), Dest, nullptr);
    }
    FDocument.clear();
    FDestinations = FTask->Destinations();
    return r;
}

void TXMLTaskImage::StartCombine(const QString &Dest)
{
    TXMLTaskHighlight::StartCombine(Dest);
    // A batch may start before any file is converted, so the child may have to be made here.
    if (makeChild())
        FTask->StartCombine(Dest);
}

TConvertResult TXMLTaskImage::EndCombine(const QString &Dest)
{
    if (!FTask)
        return TXMLTaskHighlight::EndCombine(Dest);
    // The child does the joining, so it needs this task's value before EndCombine.
    FTask->SourcesLeftOut = SourcesLeftOut;
    const TConvertResult r = FTask->EndCombine(Dest);
    FDestinations = FTask->Destinations();
    if (TXMLLog *log = FProperties->XMLLog())
        log->EndCombine();
    return r;
}

TCustomTask *TXMLTaskImage::CombiningTask()
{
    return FTask && FTask->CombineFiles() ? FTask->CombiningTask() : this;
}
