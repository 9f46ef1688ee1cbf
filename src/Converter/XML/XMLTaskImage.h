// Highlighted HTML handed to a child HTML task that renders it (PDF, page images). The child is
// made by class name through the helper-task registry, so this unit needs none of its code.
#pragma once
#include "Converter/XML/XMLTaskHighlight.h"

#include <QString>

class TXMLTaskImage : public TXMLTaskHighlight
{
public:
    explicit TXMLTaskImage(TCustomProperties *Properties);
    ~TXMLTaskImage() override;

    // Without a registered child class the file ends with an error and no output.
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;
    std::unique_ptr<TSyntExport> ExporterClass() override;
    // Runs the child on the export; its destinations become this task's.
    TConvertResult SaveExport(TSyntExport &Exporter, const QString &Dest) override;
    // A combined batch is the child's: it keeps the parts and joins them at the end.
    void StartCombine(const QString &Dest) override;
    TConvertResult EndCombine(const QString &Dest) override;
    TCustomTask *CombiningTask() override;

    // --- Added operation
    // The class name of the child HTML task, by the option set's output type (TIFF, JPEG, PNG);
    // empty for any other type.
    virtual QString ChildTaskClass();

    TCustomTask *ChildTask() const { return FTask.get(); }

protected:
    // The export goes to a private temporary file that the child reads as it renders.
    std::unique_ptr<TAtomicFile> CreateOutput(const QString &Dest) override;
    // The export is the first part of the file's progress, the child's rendering the rest.
    bool KeepGoing(int Percent) override;
    static constexpr int ExportShare = 20;

    std::unique_ptr<TCustomTask> FTask;
    QString FDocument; // the export's temporary file

private:
    bool makeChild();
    bool FChildMade = false;
    bool FLentLog = false; // the child's option set writes to this batch's log
};
