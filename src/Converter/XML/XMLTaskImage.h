// Highlighted HTML handed to a child HTML task that renders it (PDF, page images). The child is
// made by class name through the helper-task registry, so this unit needs none of its code.
#pragma once
#include "Converter/XML/XMLTaskHighlight.h"

#include <QByteArray>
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

    // --- Added operation
    // The class name of the child HTML task, by the option set's output type (TIFF, JPEG, PNG);
    // empty for any other type.
    virtual QString ChildTaskClass();

    TCustomTask *ChildTask() const { return FTask.get(); }

protected:
    std::unique_ptr<QIODevice> CreateOutput(const QString &Dest) override;

    std::unique_ptr<TCustomTask> FTask;
    QByteArray FDocument;

private:
    bool makeChild();
    bool FChildMade = false;
    bool FLentLog = false; // the child's option set writes to this batch's log
};
