// The pipeline of the highlight tasks: the source pretty-printed (XML or JSON), the text lexed
// line by line and written by an exporter (HTML or RTF) as it comes, the output saved whole or
// not at all.
#pragma once
#include "Converter/XML/cmXMLTask.h"

#include <QString>
#include <memory>

class TAtomicFile;
class TSyntExport;
class TSyntaxLexer;

class TXMLTaskHighlight : public TCustomXMLTask
{
public:
    explicit TXMLTaskHighlight(TCustomProperties *Properties);
    TXMLTaskHighlight(TCustomTask *Owner, TCustomProperties *Properties);
    ~TXMLTaskHighlight() override;

    // A JSON source that does not parse ends with the message (and its path) and no output; an
    // XML source that does not parse is exported as the pretty-printer's error text.
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;

    // --- Added operations
    // The exporter to use.
    virtual std::unique_ptr<TSyntExport> ExporterClass() = 0;
    // Pretty-prints the current source and runs the exporter over it into CreateOutput(Dest),
    // then SaveExport. A cancel answers crCancel and leaves no output.
    virtual TConvertResult Export(const QString &Dest);
    // Saves a finished export: here the output replaces Dest.
    virtual TConvertResult SaveExport(TSyntExport &Exporter, const QString &Dest);

protected:
    // Where the export goes: a file that replaces Dest only when committed.
    virtual std::unique_ptr<TAtomicFile> CreateOutput(const QString &Dest);
    // Puts the finished export in its place; a write that failed, up to the last, raises
    // EInOutError naming Name.
    void CommitOutput(const QString &Name);

    std::unique_ptr<TAtomicFile> FOutput;
    QString FExportSource;
    const TSyntaxLexer *FLexer = nullptr;
    bool FJson = false;

private:
    bool exportProgress(qint64 Done);

    qint64 FSourceSize = 0;
};
