/*
 * Builds the log of a conversion batch as an XML tree in memory and writes it out when the log
 * object is destroyed with a file name set. A source is added first, and later calls find it again
 * as the last child of the current source list. That list is the "files" element or the "source"
 * element of the open combine group, so starting or ending a group changes where new sources go.
 */
#include "Common/XMLLog.h"
#include "Platform/AtomicFile.h"

#include "Common/xFileUtil.h"
#include "Common/xXML.h"

namespace {

QByteArray ansi(const QString &s)
{
    return s.toUtf8();
}

TxmlNode *lastChild(TxmlNode *node)
{
    if (!node || node->Count() == 0)
        return nullptr;
    return node->Nodes(node->Count() - 1);
}

} // namespace

QString LogConvertResultWord(TLogConvertResult Res)
{
    switch (Res) {
    case lcrOK:
        return QStringLiteral("success");
    case lcrCancel:
        return QStringLiteral("cancel");
    case lcrSkip:
        return QStringLiteral("skip");
    case lcrRetry:
        break;
    }
    return QString();
}

TXMLLog::TXMLLog(void *AOwner) : FOwner(AOwner), FLog(std::make_unique<TxmlNode>()) {}

TXMLLog::~TXMLLog()
{
    if (!FFileName.isEmpty())
        Save();
}

bool TXMLLog::Save() const
{
    // Runs from the destructor: a log that cannot be written must not take the batch down.
    try {
        return WriteFileAtomic(FFileName, FLog->SaveToBytes());
    } catch (...) {
        return false;
    }
}

void TXMLLog::Open(const QString &FileName)
{
    FFileName = FileName;
    FIsOpen = true;
}

TxmlNode *TXMLLog::AddSource(const QString &FileName, const QString &FileType, TLogConvertResult Res)
{
    // The list is null at first and again once the outermost group has ended, so a source added
    // then opens a new "files" element.
    if (!FCurrentSources)
        FCurrentSources = FLog->Add(QByteArrayLiteral("files"));
    // A log that is never saved keeps only the latest source, on the list element itself.
    TxmlNode *node = FFileName.isEmpty() ? FCurrentSources : FCurrentSources->Add(QByteArrayLiteral("file"));
    node->SetValues("path", FileName);
    if (!FileType.isEmpty())
        node->SetValues("type", FileType);
    node->SetValues("result", LogConvertResultWord(Res));
    return node;
}

TxmlNode *TXMLLog::AddSource(const QString &FileName, const QString &FileType)
{
    return AddSource(FileName, FileType.isEmpty() ? GetFileExtLower(FileName) : FileType, lcrRetry);
}

TxmlNode *TXMLLog::CurrentSource() const
{
    return lastChild(FCurrentSources);
}

TxmlNode *TXMLLog::AddInfo(const QString &Name)
{
    TxmlNode *source = CurrentSource();
    // Before there is a source the caller gets the root itself, not a new element called Name.
    if (!source)
        return FLog.get();
    return source->Add(ansi(Name));
}

void TXMLLog::SetConvertResult(TLogConvertResult Res, const QString &Reason)
{
    TxmlNode *source = CurrentSource();
    if (!source)
        return;
    source->SetValues("result", LogConvertResultWord(Res));
    if (Res != lcrOK && !Reason.isEmpty())
        source->SetValues("reason", Reason);
}

TxmlNode *TXMLLog::AddDestination(const QString &FileName)
{
    // FCombine is emptied but not reset, so after the last group ends destinations still do not go
    // back to the sources.
    if (FCombine) {
        // Once outputs are combined, destinations belong to the groups only.
        if (FCombine->empty())
            return nullptr;
        TxmlNode *dest = FCombine->back()->OpenNode(QByteArrayLiteral("destination"));
        // A path is listed once per group: asking for it again returns the element already there.
        for (TxmlNode *file : *dest) {
            if (file->IsName("file") && file->Values("path") == FileName)
                return file;
        }
        TxmlNode *file = dest->Add(QByteArrayLiteral("file"));
        file->SetValues("path", FileName);
        return file;
    }
    TxmlNode *source = CurrentSource();
    if (source)
        source->SetValues("destination", FileName);
    return source;
}

void TXMLLog::StartCombine()
{
    if (!FCombine)
        FCombine = std::make_unique<std::vector<TxmlNode *>>();
    // Groups are children of the root even when one is opened inside another; the nesting exists
    // only in the FCombine stack.
    TxmlNode *group = FLog->Add(QByteArrayLiteral("combine"));
    FCombine->push_back(group);
    FCurrentSources = group->Add(QByteArrayLiteral("source"));
}

void TXMLLog::EndCombine()
{
    if (!FCombine)
        return;
    if (!FCombine->empty())
        FCombine->pop_back();
    FCurrentSources = FCombine->empty() ? nullptr : FCombine->back()->Find(QByteArrayLiteral("source"));
}

void TXMLLog::MergeLog(const QString &FileName)
{
    std::unique_ptr<TxmlNode> other = LoadXMLFile(FileName);
    TxmlNode *from = other->GetNode(QByteArrayLiteral("files\\file"));
    TxmlNode *source = CurrentSource();
    if (!from || !source)
        return;
    from->Prepare();
    // Read before the attributes are cleared, because the merged log's own "path" is copied over
    // it and has to be replaced again below.
    const QString path = source->Values("path");
    if (TStrAttrHash *attr = source->Attr())
        attr->Clear();
    for (int i = 0; i < from->AttrCount(); ++i) {
        const std::optional<TAttrRec> rec = from->Attr()->GetItem(i);
        if (rec)
            source->SetValues(rec->Name, rec->Value);
    }
    source->SetValues("path", path);
    // The loop ends only because Add takes the node away from its old parent, which makes the next
    // child number 0.
    while (from->Count() > 0)
        source->Add(from->Nodes(0));
}
