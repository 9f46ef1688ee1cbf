// The print window ("Print preview"): converts the files to print into one temporary PDF on the
// chosen paper, shows it page by page and prints it. A change of paper or orientation converts
// again.
#pragma once
#include "Converter/Core/Window/cmForm.h"

#include <QStringList>
#include <memory>

class QEventLoop;
class TCustomConverter;
class TCustomProperties;
class TPrintPreviewFrame;
class TPrintProperties;
class TPrintSettingsFrame;

class TPrintForm : public TCustomConverterForm
{
    Q_OBJECT
public:
    explicit TPrintForm(QWidget *Parent = nullptr);
    // Removes the temporary PDF and keeps the print options under "desktop\print".
    ~TPrintForm() override;

    // Converts and shows the window modally until it closes; false when it was not shown: no
    // printer ("No printers installed", nothing converted) or the conversion was cancelled.
    bool Open(TCustomProperties *SourceProperties);
    // Converts the files again and shows the result; false when the user stopped the conversion,
    // which leaves no preview.
    bool RebuildPreview();
    void ClosePreview();

    TPrintProperties *Properties() const { return FProperties.get(); }
    QString TempFileName() const { return FTempFileName; }

    TPrintSettingsFrame *PrintSettingsFrame;
    TPrintPreviewFrame *PrintPreviewFrame;

protected:
    void closeEvent(QCloseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void SettingsChange();
    void PrintRequest();
    // Asks a running conversion to stop.
    void CancelRebuild();

    std::unique_ptr<TPrintProperties> FProperties;
    TCustomProperties *FSourceProperties = nullptr;
    QString FTempFileName;
    bool FSettingsChanged = false;
    // The conversion of the running rebuild; null between rebuilds.
    TCustomConverter *FConverter = nullptr;
    // The window was closed while a rebuild ran.
    bool FCloseRequested = false;
    // A print job is being sent.
    bool FPrinting = false;
    QEventLoop *FLoop = nullptr;
};

// The name of a print job over Count files whose first is FirstName: that name, followed by
// "and N more" for several.
QString PrintJobTitle(const QString &FirstName, int Count);
// Opens the print window for the option set of the files to print.
void ShowPrintForm(TCustomProperties *SourceProperties);
// The main window's Print: an option set of the default class made for printing, converting to
// PDF, over these files; "No printers found" without a printer, "Nothing to print" without files.
void ShowPrintFormForFiles(const QStringList &Files);
void registerPrintForm();
