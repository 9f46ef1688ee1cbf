#include "Print/PrintForm.h"

#include "Common/FileList.h"
#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/Core/Formats/PaperProp.h"
#include "Converter/Core/Formats/PrintProp.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/PrintHook.h"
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
        ShowPrompt(_(QStringLiteral("No printers installed")), mtInformation);
        return false;
    }
    PrintPreviewFrame->OnPrintRequest = [this] { PrintRequest(); };
    PrintSettingsFrame->OnPrintRequest = [this] { PrintRequest(); };
    PrintPreviewFrame->OnAdjustSettings = [this](const TPageSettings &S) { AdjustSettings(S); };
    PrintSettingsFrame->OnChange = [this] { SettingsChange(); };
    if (TFileList *files = SourceProperties->List(); files && files->Count() > 0)
        PrintPreviewFrame->SetDocumentTitle(
            PrintJobTitle(QFileInfo(files->GetPath(0)).fileName(), files->Count()));
    RebuildPreview();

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
    Event->accept();
    if (FLoop)
        FLoop->quit();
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
    RebuildPreview();
}

void TPrintForm::PrintRequest()
{
    // A page text that does not read or a printer that fails keeps the window for another go.
    if (PrintPreviewFrame->DoPrint(FProperties.get()))
        close();
}

void TPrintForm::AdjustSettings(const TPageSettings &Settings)
{
    FProperties->Paper()->InitFromPaperSize(Settings.Width, Settings.Height, puPoints);
    PrintSettingsFrame->LoadPaper();
}

void TPrintForm::ClosePreview()
{
    PrintPreviewFrame->Close();
    if (!FTempFileName.isEmpty())
        QFile::remove(FTempFileName);
}

void TPrintForm::RebuildPreview()
{
    if (FSettingsChanged)
        return;
    FSettingsChanged = true;
    struct TReset
    {
        bool &Flag;
        ~TReset() { Flag = false; }
    } reset{FSettingsChanged};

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
    try {
        std::unique_ptr<TCustomConverter> converter = ConverterClass()(source);
        converter->Execute();
    } catch (const std::exception &e) {
        // What the converter did not report itself; the preview stays empty.
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
    }
    PrintPreviewFrame->Open(FTempFileName);
    PrintSettingsFrame->btnPrint->setEnabled(PrintPreviewFrame->PageCount() > 0);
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
        ShowPrompt(QStringLiteral("No printers found"), mtInformation);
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
