#include "Print/PrintForm.h"

#include "Common/FileList.h"
#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/Core/Formats/PaperProp.h"
#include "Converter/Core/Formats/PrintProp.h"
#include "Converter/Core/Formats/PrinterBackEnd.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/PrintHook.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"
#include "Print/NicePreview.h"
#include "Print/frPrintPreview.h"
#include "Print/frPrintSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>

TPrintForm::TPrintForm(QWidget *Parent)
    : TCustomConverterForm(Parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      FProperties(std::make_unique<TPrintProperties>())
{
    setObjectName(QStringLiteral("PrintForm"));
    setWindowTitle(_(QStringLiteral("Print preview")));
    PrintSettingsFrame = new TPrintSettingsFrame(this);
    PrintSettingsFrame->setObjectName(QStringLiteral("PrintSettingsFrame"));
    PrintPreviewFrame = new TPrintPreviewFrame(this);
    PrintPreviewFrame->setObjectName(QStringLiteral("PrintPreviewFrame"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PrintSettingsFrame);
    layout->addWidget(PrintPreviewFrame, 1);
    resize(1000, 700);
    FormCreate();
    PrintPreviewFrame->View->setFocus();
}

TPrintForm::~TPrintForm()
{
    // Settings events must not rebuild while the window goes.
    PrintSettingsFrame->OnChange = nullptr;
    PrintPreviewFrame->OnAdjustSettings = nullptr;
    ClosePreview();
    TProjectData *project = ProjectData();
    if (IXMLIniPtr ini = project ? project->DesktopIni() : IXMLIniPtr()) {
        const TXMLIniKeyGuard guard(ini);
        if (ini->OpenKey(QStringLiteral("desktop\\print"), true))
            FProperties->SaveToIni(ini);
    }
}

bool TPrintForm::Open(TCustomProperties *SourceProperties)
{
    FSourceProperties = SourceProperties;
    if (!TPrintProperties::PrinterAvailable() || !PrintSettingsFrame->Open(FProperties.get())) {
        ShowPrompt(NoPrinterMessage(MessageText(QStringLiteral("No printers installed"))), mtInformation);
        return false;
    }
    PrintPreviewFrame->OnPrintRequest = [this] { PrintRequest(); };
    PrintSettingsFrame->OnPrintRequest = [this] { PrintRequest(); };
    // The first page's size does not choose the paper (the preview frame's OnAdjustSettings is
    // left unset): the job goes on the paper of the print settings, its pages fitted onto it.
    PrintSettingsFrame->OnChange = [this] { SettingsChange(); };
    if (TFileList *files = SourceProperties->List(); files && files->Count() > 0)
        PrintPreviewFrame->SetDocumentTitle(
            PrintJobTitle(QFileInfo(files->GetPath(0)).fileName(), files->Count()));
    if (!RebuildPreview()) {
        ShowPrompt(MessageText(QStringLiteral("Printing was cancelled")), mtInformation);
        return false;
    }

    setWindowModality(Qt::ApplicationModal);
    showMaximized();
    QEventLoop loop;
    FLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    FLoop = nullptr;
    hide();
    return true;
}

void TPrintForm::closeEvent(QCloseEvent *Event)
{
    // A job on its way to the printer is withdrawn from its progress window, not by closing.
    if (FPrinting) {
        Event->ignore();
        return;
    }
    // Closed while it converts: the conversion stops, nothing of it is wanted.
    if (FConverter) {
        FCloseRequested = true;
        CancelRebuild();
    }
    Event->accept();
    if (FLoop)
        FLoop->quit();
}

void TPrintForm::CancelRebuild()
{
    if (TCommonProgressDialog *progress = FConverter ? FConverter->ProgressDialog() : nullptr)
        progress->SetCancel(true);
}

void TPrintForm::keyPressEvent(QKeyEvent *Event)
{
    // Esc closes the window from wherever the focus is in it (the controls leave it to us).
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TCustomConverterForm::keyPressEvent(Event);
}

void TPrintForm::SettingsChange()
{
    if (RebuildPreview())
        return;
    // A stopped conversion ends the print; closing the window needs no word.
    if (!FCloseRequested)
        ShowPrompt(MessageText(QStringLiteral("Printing was cancelled")), mtInformation);
    close();
}

void TPrintForm::PrintRequest()
{
    // The window's events run while the job is sent: a second Print, or a new preview that would
    // delete the file being sent, waits until it is gone.
    if (FPrinting)
        return;
    FPrinting = true;
    PrintSettingsFrame->setEnabled(false);
    PrintPreviewFrame->setEnabled(false);
    bool printed = false;
    {
        const auto reset = qScopeGuard([this] {
            FPrinting = false;
            PrintSettingsFrame->setEnabled(true);
            PrintPreviewFrame->setEnabled(true);
        });
        // A page text that does not read or a printer that fails keeps the window for another go.
        printed = PrintPreviewFrame->DoPrint(FProperties.get());
    }
    if (printed)
        close();
}

void TPrintForm::ClosePreview()
{
    PrintPreviewFrame->Close();
    if (!FTempFileName.isEmpty())
        QFile::remove(FTempFileName);
}

bool TPrintForm::RebuildPreview()
{
    if (FSettingsChanged)
        return true;
    FSettingsChanged = true;
    // A change made while it converts would be ignored: the settings wait.
    PrintSettingsFrame->setEnabled(false);
    const auto reset = qScopeGuard([this] {
        FSettingsChanged = false;
        PrintSettingsFrame->setEnabled(true);
    });

    ClosePreview();
    TCustomProperties *source = FSourceProperties;
    source->SetCombineFiles(true);
    source->SetPropertyOptions(source->PropertyOptions() & ~TPropertyOptions(potClearInfoEveryFile));
    if (auto *paper = qobject_cast<TPaperProperties *>(source->FindProperty(QStringLiteral("Paper"))))
        paper->Assign(FProperties->Paper());
    if (TPersistent *pdf = source->FindProperty(QStringLiteral("PDF")))
        pdf->setProperty("FontEmbedding", QVariant::fromValue(feFull));
    FTempFileName = GetTempFileNameWithExt(QStringLiteral("pdf"));
    // The name was reserved empty in the private run folder; left there, the batch would ask
    // whether to overwrite it.
    QFile::remove(FTempFileName);
    source->SetDestination(FTempFileName);
    bool cancelled = false;
    try {
        std::unique_ptr<TCustomConverter> converter = ConverterClass()(source);
        FConverter = converter.get();
        const auto done = qScopeGuard([this] { FConverter = nullptr; });
        converter->Execute();
        cancelled = converter->Cancelled() || FCloseRequested;
    } catch (const std::exception &e) {
        // What the converter did not report itself; the preview stays empty.
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
    }
    if (cancelled) {
        // What a stopped conversion joined is only part of the files: it is neither shown nor
        // printed.
        QFile::remove(FTempFileName);
        PrintSettingsFrame->btnPrint->setEnabled(false);
        return false;
    }
    PrintPreviewFrame->Open(FTempFileName);
    PrintSettingsFrame->btnPrint->setEnabled(PrintPreviewFrame->PageCount() > 0);
    return true;
}

QString PrintJobTitle(const QString &FirstName, int Count)
{
    if (Count <= 1)
        return FirstName;
    return _(QStringLiteral("%1 and %2 more")).arg(FirstName).arg(Count - 1);
}

void ShowPrintForm(TCustomProperties *SourceProperties)
{
    TPrintForm form(QApplication::activeWindow());
    form.Open(SourceProperties);
}

void ShowPrintFormForFiles(const QStringList &Files)
{
    if (!TPrintProperties::PrinterAvailable()) {
        ShowPrompt(NoPrinterMessage(QStringLiteral("No printers found")), mtInformation);
        return;
    }
    const std::unique_ptr<TCustomProperties> properties = NewPrintProperties(DefaultPropertiesClass());
    if (!properties)
        return;
    for (const QString &file : Files)
        properties->List()->Add(file);
    if (properties->List()->Count() == 0) {
        ShowPrompt(QStringLiteral("Nothing to print"), mtInformation);
        return;
    }
    ShowPrintForm(properties.get());
}

void registerPrintForm()
{
    // The main window reaches the print window only through its print hook.
    SetShowPrintFormHook(ShowPrintForm);
}
