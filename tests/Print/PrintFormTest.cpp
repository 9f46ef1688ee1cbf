#include "Print/PrintForm.h"

#include "../Common/ShellFixtures.h"
#include "../Report/ReportTestSupport.h"
#include "Common/PIDLAPI.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/Core/Formats/PrintProp.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/MainForm.h"
#include "Converter/Core/Window/ShellTree.h"
#include "Converter/Core/Window/TarvunoToolbar.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "FakePrinters.h"
#include "Print/NicePreview.h"
#include "Print/PrintSend.h"
#include "Print/frPrintPreview.h"
#include "Print/frPrintSettings.h"
#include "PrintTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace printtest;

namespace {

// What the test task saw: one entry per batch, the sources it converted.
std::vector<QStringList> &batches()
{
    static std::vector<QStringList> b;
    return b;
}
bool &failTask()
{
    static bool fail = false;
    return fail;
}
// Runs as each file of a batch starts converting, with the number of files the batch has begun.
std::function<void(TCustomTask *Task, int Begun)> &onConvert()
{
    static std::function<void(TCustomTask *, int)> hook;
    return hook;
}

// Writes a PDF per source on the option set's paper: the source says how many pages and their
// colour ("2 green"), and may give its own page size in points ("1 lime 600x900"); each page says
// "<name> page <n>". Combining, as the program's PDF task, it
// makes the parts itself and leaves the joining to the registered combine function.
class TPageTask : public TCustomTask
{
public:
    explicit TPageTask(TCustomProperties *Properties) : TCustomTask(Properties) { batches().emplace_back(); }
    void StartCombine(const QString &Dest) override
    {
        if (!FCombineFiles)
            FCombineFiles = std::make_unique<TCombineFileList>();
        TCustomTask::StartCombine(Dest);
    }
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo) override
    {
        batches().back() << Source;
        if (onConvert())
            onConvert()(this, int(batches().back().size()));
        if (failTask())
            return crSkip;
        auto *paper = qobject_cast<TPaperProperties *>(FProperties->FindProperty(QStringLiteral("Paper")));
        QSizeF size(paper->Width(puPoints), paper->Height(puPoints));
        const QStringList words = QString::fromUtf8(testsupport::readAll(Source)).split(u' ');
        if (const QStringList own = words.value(2).split(u'x'); own.size() == 2)
            size = QSizeF(own[0].toDouble(), own[1].toDouble());
        const int pages = std::max(1, words.value(0).toInt());
        const QColor colour(words.value(1, QStringLiteral("white")));
        // A part of the combined file is written to a name of its own and recorded once written.
        const bool combining = FCombineFiles != nullptr;
        const QString out = combining ? GetTempFileNameWithExt(QStringLiteral("pdf")) : Dest;
        QPdfWriter writer(out);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(size, QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        QPainter p(&writer);
        for (int i = 1; i <= pages; ++i) {
            if (i > 1)
                writer.newPage();
            p.fillRect(QRectF(0, 0, size.width(), size.height() / 2), colour);
            p.drawText(QRectF(20, 20, size.width() - 40, 40), Qt::AlignLeft,
                       QStringLiteral("%1 page %2").arg(QFileInfo(Source).baseName()).arg(i));
        }
        p.end();
        if (combining)
            RecordPart(out, Source);
        else
            FDestinations.append(out);
        return crOK;
    }
};

class PrintFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        batches().clear();
        failTask() = false;
        previousClass = DefaultPropertiesClass();
        DefaultPropertiesClass() = &TXMLProperties::staticMetaObject;
        TXMLProperties probe;
        probe.SetConvertTypeStr(QStringLiteral("pdf"));
        ConverterManager().RegisterTaskForce({probe.ConvertTypeOrigin() + probe.ConvertTypeOrdinal()},
                                             TaskClassOf<TPageTask>(QStringLiteral("TPageTask")));
        registerPDFCombine();
        fake->Add(TFakePrinters::Printer(QStringLiteral("Office")));
        fake->Index_ = 0;
        fake->SinkFile = project.Dir.filePath(QStringLiteral("printed.pdf"));
    }
    void TearDown() override
    {
        DefaultPropertiesClass() = previousClass;
        onConvert() = nullptr;
    }

    // A source of the given page count and colour.
    QString source(const QString &Name, int Pages = 1, const char *Colour = "white")
    {
        const QString path = project.Dir.filePath(Name);
        testsupport::writeAll(path, QByteArray::number(Pages) + ' ' + Colour);
        return path;
    }
    std::unique_ptr<TXMLProperties> printSet(const QStringList &Files)
    {
        auto props = TCustomProperties::CreatePrint<TXMLProperties>();
        props->SetConvertTypeStr(QStringLiteral("pdf"));
        props->NoGUI = true;
        for (const QString &f : Files)
            props->List()->Add(f);
        return props;
    }
    // Runs Action on the print window once it shows, then closes it if the action did not. The
    // watch ends with Scope.
    void whenShown(std::function<void(TPrintForm *)> Action, QObject *Scope = qApp)
    {
        auto *poll = new QTimer(Scope);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, Action] {
            TPrintForm *form = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *f = qobject_cast<TPrintForm *>(w); f && f->isVisible())
                    form = f;
            if (!form)
                return;
            poll->stop();
            poll->deleteLater();
            shown = true;
            Action(form);
            if (form->isVisible())
                form->close();
        });
        poll->start();
    }
    QStringList messages() const { return project.Prompter->Messages; }

    reporttest::TReportProject project;
    std::shared_ptr<TFakePrinters> fake = std::make_shared<TFakePrinters>();
    TFakePrintersGuard printers{fake};
    const QMetaObject *previousClass = nullptr;
    bool shown = false;
};

TEST_F(PrintFormTest, WithoutAPrinterNothingIsConverted)
{
    fake->List.clear();
    fake->Index_ = -1;
    auto props = printSet({source(QStringLiteral("a.xml"))});
    {
        TPrintForm form;
        EXPECT_FALSE(form.Open(props.get()));
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_EQ(messages(), QStringList{QStringLiteral("No printers installed")});
    EXPECT_TRUE(batches().empty());
    EXPECT_TRUE(props->Destination().isEmpty());

    ShowPrintFormForFiles({source(QStringLiteral("b.xml"))});
    EXPECT_EQ(messages().last(), QStringLiteral("No printers found"));
    EXPECT_TRUE(batches().empty());
}

TEST_F(PrintFormTest, NothingToPrintWithoutFiles)
{
    ShowPrintFormForFiles({});
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Nothing to print")});
    EXPECT_TRUE(batches().empty());
}

TEST_F(PrintFormTest, CheckedFilesPrintThroughThePreview)
{
    const QStringList files = {source(QStringLiteral("one.xml"), 1, "red"),
                               source(QStringLiteral("two.xml"), 2, "lime"),
                               source(QStringLiteral("three.xml"), 1, "blue")};
    QString firstTemp;
    QString lastTemp;
    whenShown([&](TPrintForm *Form) {
        // The files reach the window as exactly those, joined into one temporary PDF.
        ASSERT_EQ(batches().size(), 1u);
        EXPECT_EQ(batches()[0], files);
        firstTemp = Form->TempFileName();
        EXPECT_TRUE(QFileInfo::exists(firstTemp));
        EXPECT_TRUE(firstTemp.endsWith(QStringLiteral(".pdf")));
        EXPECT_EQ(pdfPages(firstTemp), 4);
        TPrintPreviewFrame *preview = Form->PrintPreviewFrame;
        EXPECT_EQ(preview->PageCount(), 4);
        EXPECT_TRUE(Form->PrintSettingsFrame->btnPrint->isEnabled());
        const int portraitWidth = preview->View->PageWidth();

        // Another orientation converts again, once; the new first page does not start another.
        Form->PrintSettingsFrame->miOrientationClick(Form->PrintSettingsFrame->miLandscape);
        EXPECT_EQ(batches().size(), 2u);
        EXPECT_FALSE(QFileInfo::exists(firstTemp));
        lastTemp = Form->TempFileName();
        EXPECT_NE(lastTemp, firstTemp);
        EXPECT_EQ(Form->Properties()->Paper()->Orientation(), poLandscape);
        EXPECT_TRUE(fake->DeviceSettings().Landscape);
        EXPECT_GT(preview->View->PageWidth(), portraitWidth);

        // "Print current page" on page 2 prints that page only.
        preview->GotoPage(2);
        Form->PrintSettingsFrame->miPagesClick(Form->PrintSettingsFrame->miPrinCurrentPage);
        Form->PrintSettingsFrame->btnPrint->click();
        EXPECT_FALSE(Form->isVisible());
    });
    ShowPrintFormForFiles(files);
    EXPECT_TRUE(shown);
    EXPECT_EQ(batches().size(), 2u);
    EXPECT_EQ(pdfPages(fake->SinkFile), 1);
    EXPECT_TRUE(similar(colourOnPage(fake->SinkFile, 1), QColor(Qt::green)));
    EXPECT_FALSE(lastTemp.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(lastTemp));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
}

// A printer that takes PDF gets the joined PDF itself, its text intact, under the first file's
// name; Esc closes the window.
TEST_F(PrintFormTest, APdfPrinterGetsTheDocumentUnderItsName)
{
    fake->TakesPdf = true;
    const QStringList files = {source(QStringLiteral("report.xml"), 1, "red"),
                               source(QStringLiteral("two.xml"), 2, "lime"),
                               source(QStringLiteral("three.xml"), 1, "blue")};
    whenShown([&](TPrintForm *Form) {
        Form->PrintSettingsFrame->btnPrint->click();
        EXPECT_FALSE(Form->isVisible());
    });
    ShowPrintFormForFiles(files);
    EXPECT_TRUE(shown);
    ASSERT_EQ(fake->PdfJobs.size(), 1u);
    EXPECT_EQ(fake->PdfJobs[0].Options.Title, QStringLiteral("report.xml and 2 more"));
    EXPECT_EQ(fake->Jobs, 0);
    EXPECT_EQ(pdfPages(fake->SinkFile), 4);
    const QString text = pdfText(fake->SinkFile);
    for (const char *line : {"report page 1", "two page 2", "three page 1"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();

    // One file: its name alone. Esc from the page box closes the window without printing.
    shown = false;
    fake->PdfJobs.clear();
    whenShown([&](TPrintForm *Form) {
        QTest::keyClick(Form->PrintPreviewFrame->edPage, Qt::Key_Escape);
        EXPECT_FALSE(Form->isVisible());
    });
    ShowPrintFormForFiles({files[0]});
    EXPECT_TRUE(shown);
    EXPECT_TRUE(fake->PdfJobs.empty());
    EXPECT_EQ(PrintJobTitle(QStringLiteral("report.xml"), 1), QStringLiteral("report.xml"));
}

TEST_F(PrintFormTest, TheCallersOptionSetIsPreparedForOneCombinedPdf)
{
    auto props = printSet({source(QStringLiteral("a.xml")), source(QStringLiteral("b.xml"))});
    props->SetPropertyOptions(props->PropertyOptions() | potClearInfoEveryFile);
    props->PDF()->SetFontEmbedding(feSubset);
    props->Paper()->SetSize(papA3);
    QString temp;
    whenShown([&](TPrintForm *Form) {
        temp = Form->TempFileName();
        // The print paper followed the first page: A4 portrait, as the preview converted it.
        EXPECT_EQ(Form->Properties()->Paper()->Size(), papA4);
        Form->Properties()->Copies = 4;
    });
    {
        TPrintForm form;
        EXPECT_TRUE(form.Open(props.get()));
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(props->CombineFiles());
    EXPECT_FALSE(props->PropertyOptions().testFlag(potClearInfoEveryFile));
    EXPECT_EQ(props->Paper()->Size(), papA4);
    EXPECT_EQ(props->Paper()->Orientation(), poPortrait);
    EXPECT_EQ(props->PDF()->FontEmbedding(), feFull);
    EXPECT_EQ(props->Destination(), temp);
    EXPECT_FALSE(QFileInfo::exists(temp));

    // The print options were kept under "desktop\print".
    IXMLIniPtr ini = project.Project->DesktopIni();
    ASSERT_TRUE(ini);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("desktop\\print"), false));
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("Copies"), 0), 4);
}

TEST_F(PrintFormTest, NoPdfMadeGivesAnEmptyPreviewThatDoesNotPrint)
{
    failTask() = true;
    auto props = printSet({source(QStringLiteral("a.xml"))});
    whenShown([&](TPrintForm *Form) {
        EXPECT_EQ(Form->PrintPreviewFrame->PageCount(), 0);
        EXPECT_FALSE(Form->PrintSettingsFrame->btnPrint->isEnabled());
        EXPECT_FALSE(Form->PrintPreviewFrame->miPrint->isEnabled());
    });
    TPrintForm form;
    EXPECT_TRUE(form.Open(props.get()));
    EXPECT_TRUE(shown);
    EXPECT_EQ(fake->Jobs, 0);
}

// A conversion the user stops ends the print: what was joined of the files done so far is no
// print of them all, so it is neither shown nor printed. Cancel in the progress window says so;
// Esc on the print window (it closes) needs no word. During a rebuild the progress window
// belongs to the print window, so it shows above it and takes clicks, and the settings wait.
TEST_F(PrintFormTest, AStoppedConversionEndsThePrint)
{
    fake->TakesPdf = true;
    const struct
    {
        const char *Name;
        bool InRebuild; // stopped while Landscape converts again, else while Print converts
        bool Esc;       // Esc on the print window, else Cancel in the progress window
    } cases[] = {{"Cancel while Print converts", false, false},
                 {"Cancel in a rebuild", true, false},
                 {"Esc in a rebuild", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        batches().clear();
        project.Prompter->Messages.clear();
        fake->PdfJobs.clear();
        shown = false;
        auto props = printSet({source(QStringLiteral("a.xml")), source(QStringLiteral("b.xml")),
                               source(QStringLiteral("c.xml")), source(QStringLiteral("d.xml"))});
        props->NoGUI = false;
        TPrintForm form;
        QWidget *progressParent = nullptr;
        bool progressEnabled = false;
        bool settingsEnabled = true;
        onConvert() = [&](TCustomTask *Task, int Begun) {
            // The second file of the batch that is to be stopped.
            if (Begun != 2 || int(batches().size()) != (c.InRebuild ? 2 : 1))
                return;
            TCommonProgressDialog *progress = Task->Converter()->ProgressDialog();
            ASSERT_NE(progress, nullptr);
            progressParent = progress->parentWidget();
            progressEnabled = progress->isEnabled() && progress->bnCancel->isEnabled();
            settingsEnabled = form.PrintSettingsFrame->isEnabled();
            if (c.Esc)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                progress->bnCancel->click();
        };
        QString firstTemp;
        QObject scope;
        whenShown(
            [&](TPrintForm *Form) {
                firstTemp = Form->TempFileName();
                if (c.InRebuild) {
                    Form->PrintSettingsFrame->miOrientationClick(Form->PrintSettingsFrame->miLandscape);
                    EXPECT_FALSE(Form->isVisible());
                }
            },
            &scope);
        EXPECT_EQ(form.Open(props.get()), c.InRebuild);
        EXPECT_EQ(shown, c.InRebuild);
        ASSERT_EQ(batches().size(), c.InRebuild ? 2u : 1u);
        // The file being converted was finished; the rest were not begun.
        EXPECT_EQ(batches().back().size(), 2);
        EXPECT_FALSE(QFileInfo::exists(form.TempFileName()));
        EXPECT_FALSE(QFileInfo::exists(firstTemp));
        EXPECT_EQ(form.PrintPreviewFrame->PageCount(), 0);
        EXPECT_TRUE(fake->PdfJobs.empty());
        EXPECT_EQ(messages(), c.Esc ? QStringList() : QStringList{QStringLiteral("Printing was cancelled")});
        if (c.InRebuild) {
            EXPECT_EQ(progressParent, &form);
            EXPECT_TRUE(progressEnabled);
            EXPECT_FALSE(settingsEnabled);
            EXPECT_TRUE(form.PrintSettingsFrame->isEnabled());
        }
        onConvert() = nullptr;
    }
}

// The job goes on the paper chosen in the print settings, laid out on it, with every page fitted
// onto it: a first page of its own size (one the paper table does not know) does not choose the
// paper, and choosing another paper lays the preview out on that one.
TEST_F(PrintFormTest, TheJobsPaperIsThePaperOfThePrintSettings)
{
    fake->TakesPdf = true;
    // A printer that also offers a fan-fold paper, number 40 like the table's custom size.
    fake->List[0].Papers.push_back({QStringLiteral("FanFoldGerman"), 40, QSize(2159, 3048)});
    const QString odd = project.Dir.filePath(QStringLiteral("odd.xml"));
    ASSERT_TRUE(testsupport::writeAll(odd, "1 lime 600x900"));
    const struct
    {
        const char *Name;
        QString File;
        const char *Choose; // the paper picked in the window; none keeps the printer's A4
        const char *Media;
        QSizeF Page; // of the preview's file, in points
    } cases[] = {
        {"a first page of its own size", odd, nullptr, "A4", QSizeF(600, 900)},
        {"Letter chosen", source(QStringLiteral("plain.xml")), "Letter", "Letter", QSizeF(612, 792)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        fake->PdfJobs.clear();
        fake->List[0].Settings.PaperCode = 9;
        shown = false;
        QSizeF page;
        whenShown([&](TPrintForm *Form) {
            TPrintSettingsFrame *settings = Form->PrintSettingsFrame;
            if (c.Choose)
                for (QAction *a : settings->pmPaperSize->actions())
                    if (a->text().startsWith(QString::fromLatin1(c.Choose) + u'\t'))
                        settings->PaperClick(a);
            EXPECT_TRUE(settings->btnPaperSize->text().startsWith(QString::fromLatin1(c.Media) + u'\n'));
            std::unique_ptr<IPdfPages> pages = CreatePdfPages();
            if (pages->Open(Form->TempFileName()))
                page = pages->PageSize(1);
            settings->btnPrint->click();
        });
        ShowPrintFormForFiles({c.File});
        EXPECT_TRUE(shown);
        EXPECT_NEAR(page.width(), c.Page.width(), 1);
        EXPECT_NEAR(page.height(), c.Page.height(), 1);
        ASSERT_EQ(fake->PdfJobs.size(), 1u);
        EXPECT_EQ(fake->PdfJobs[0].Options.Media, QString::fromLatin1(c.Media));
        EXPECT_TRUE(fake->PdfJobs[0].Options.FitToMedia);
        EXPECT_EQ(fake->DeviceSettings().PaperCode, c.Choose ? 1 : 9);
    }
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
}

// The job goes to the print system on a thread of its own: while a slow printer takes it, the
// window's events run (its controls waiting) and a progress window, modal to the print window,
// offers Cancel, which withdraws the job and keeps the window for another go.
TEST_F(PrintFormTest, TheJobIsSentWhileTheWindowRuns)
{
    fake->TakesPdf = true;
    fake->HoldSend = true;
    const QString file = source(QStringLiteral("a.xml"), 2, "lime");
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "sent");
        fake->PdfJobs.clear();
        fake->SendHeld = false;
        fake->SendReleased = false;
        fake->SendThread = nullptr;
        shown = false;
        bool ranWhileHeld = false;
        bool stillOpen = false;
        whenShown([&](TPrintForm *Form) {
            // Looks while the sending is held; lets it go once the progress window shows.
            QTimer poll;
            poll.setInterval(5);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!fake->SendHeld)
                    return;
                if (!ranWhileHeld) {
                    // Nothing in the window starts again meanwhile: not a second job, not a new
                    // preview deleting the file on its way, not a close.
                    EXPECT_FALSE(Form->PrintSettingsFrame->isEnabled());
                    EXPECT_FALSE(Form->PrintPreviewFrame->isEnabled());
                    Form->close();
                    EXPECT_TRUE(Form->isVisible());
                }
                ranWhileHeld = true;
                auto *sending = Form->findChild<TPrintSendDialog *>();
                if (!sending || !sending->isVisible())
                    return;
                poll.stop();
                EXPECT_EQ(sending->windowModality(), Qt::WindowModal);
                EXPECT_GT(sending->SendBar->value(), 0);
                if (cancel)
                    sending->bnCancel->click();
                fake->ReleaseSend.release();
            });
            poll.start();
            Form->PrintSettingsFrame->btnPrint->click();
            stillOpen = Form->isVisible();
        });
        ShowPrintFormForFiles({file});
        EXPECT_TRUE(shown);
        EXPECT_TRUE(ranWhileHeld);
        EXPECT_TRUE(fake->SendReleased);
        EXPECT_NE(fake->SendThread, nullptr);
        EXPECT_NE(fake->SendThread, qApp->thread());
        EXPECT_EQ(fake->PdfJobs.size(), cancel ? 0u : 1u);
        EXPECT_EQ(stillOpen, cancel);
    }
    EXPECT_EQ(fake->Withdrawn, 1);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
}

class TQuietVolumes : public IVolumeMonitor
{
public:
    using IVolumeMonitor::IVolumeMonitor;
};

// The viewer window over a folder, shown as the program starts it, with its Print button and its
// list page.
struct TPrintWindow
{
    explicit TPrintWindow(const QString &Folder) : Form(QStringList{Folder})
    {
        registerListBrowse();
        registerPrintForm();
        Form.SetVolumeMonitor(&Volumes);
        Form.FormCreate();
        Form.show();
        settle();
        for (QToolButton *b : Form.tbConvert->findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("Print"))
                Print = b;
        Page = qobject_cast<TListBrowseFrame *>(Form.BrowseFrame());
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    int row(const QString &Name) const
    {
        TFileViewTree *view = Page->View();
        for (int r = 0; r < view->Model()->Count(); ++r)
            if (view->Model()->CellText(r, view->MainColumn()) == Name)
                return r;
        return -1;
    }

    TQuietVolumes Volumes;
    TViewerMainForm Form;
    QToolButton *Print = nullptr;
    TListBrowseFrame *Page = nullptr;
};

// Without a running print system there is no printer to find: the message says why, from every
// road to printing, and nothing is converted.
TEST_F(PrintFormTest, WithoutThePrintSystemTheMessageSaysItIsNotRunning)
{
    fake->List.clear();
    fake->Index_ = -1;
    fake->Running = false;
    const QString notRunning = QStringLiteral("The print system (CUPS) is not running, so no printer can be "
                                              "found.\nStart the CUPS service, then try again.");
    const QString file = source(QStringLiteral("a.xml"));
    auto props = printSet({file});
    {
        TPrintForm form;
        EXPECT_FALSE(form.Open(props.get()));
    }
    ShowPrintFormForFiles({file});
    TPrintWindow window(project.Dir.path());
    ASSERT_NE(window.Print, nullptr);
    window.Print->click();
    EXPECT_EQ(messages(), QStringList(3, notRunning));
    EXPECT_TRUE(batches().empty());
}

// The main window's Print entry through its print hook: the ticked files, and only those, are
// converted into the print window's temporary PDF, shown there and printed to the fake printer.
TEST_F(PrintFormTest, ThePrintEntryOfTheMainWindowPrintsTheTickedFiles)
{
    const QString docs = project.Dir.filePath(QStringLiteral("docs"));
    const QString empty = project.Dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    for (const auto &[name, pages] :
         {std::pair{"one.xml", 1}, {"two.xml", 2}, {"three.xml", 1}, {"four.xml", 3}})
        ASSERT_TRUE(testsupport::writeAll(docs + u'/' + QString::fromLatin1(name),
                                          QByteArray::number(pages) + " lime"));
    TPrintWindow window(docs);
    TViewerMainForm &form = window.Form;
    ASSERT_EQ(form.ShellTree()->FocusedPath(), docs);
    QToolButton *print = window.Print;
    ASSERT_NE(print, nullptr);
    TListBrowseFrame *page = window.Page;
    ASSERT_NE(page, nullptr);
    TFileViewTree *view = page->View();
    QStringList ticked;
    for (int r = 0; r < view->Model()->Count(); ++r) {
        const QString name = view->Model()->CellText(r, view->MainColumn());
        if (name != QStringLiteral("four.xml")) {
            view->SetChecked(r, true);
            ticked << name;
        }
    }
    ASSERT_EQ(ticked.size(), 3);

    QString temp;
    whenShown([&](TPrintForm *Print) {
        ASSERT_EQ(batches().size(), 1u);
        QStringList converted;
        for (const QString &f : batches()[0])
            converted << QFileInfo(f).fileName();
        EXPECT_EQ(converted, ticked);
        temp = Print->TempFileName();
        EXPECT_TRUE(QFileInfo::exists(temp));
        EXPECT_EQ(Print->PrintPreviewFrame->PageCount(), 4);
        EXPECT_EQ(Print->PrintPreviewFrame->View->PageCount(), 4);
        EXPECT_TRUE(Print->PrintPreviewFrame->View->PageLoaded(0));
        Print->PrintSettingsFrame->btnPrint->click();
        EXPECT_FALSE(Print->isVisible());
    });
    print->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(fake->Jobs, 1);
    EXPECT_EQ(pdfPages(fake->SinkFile), 4);
    EXPECT_FALSE(temp.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();

    // A folder without files: nothing to print, nothing converted.
    ASSERT_TRUE(form.ShellTree()->BrowseTo(empty));
    TPrintWindow::settle();
    print->click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Nothing to print")});
    EXPECT_EQ(batches().size(), 1u);
}

// A zip archive opened from the page like a folder: an entry ticked there keeps its item in the
// print list, so the batch unpacks it and the print window shows and prints its own pages.
TEST_F(PrintFormTest, AFileInsideABrowsedZipPrintsFromTheWindow)
{
    const QString docs = project.Dir.filePath(QStringLiteral("docs"));
    const QString zip = docs + QStringLiteral("/pack.zip");
    ASSERT_TRUE(QDir().mkpath(docs));
    ASSERT_TRUE(testsupport::writeAll(docs + QStringLiteral("/beside.xml"), "1 lime"));
    ASSERT_TRUE(shellfixtures::makeZip(zip, {{"inside.xml", "3 lime"}, {"other.xml", "1 lime"}}));
    TPrintWindow window(docs);
    ASSERT_NE(window.Print, nullptr);
    ASSERT_NE(window.Page, nullptr);
    TFileViewTree *view = window.Page->View();

    // Opened as the user does, by a double click on its row.
    const int pack = window.row(QStringLiteral("pack.zip"));
    ASSERT_GE(pack, 0);
    view->SetFocusedRow(pack);
    window.Page->ListDblClick();
    TPrintWindow::settle();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
    ASSERT_EQ(window.Page->CurrentPIDL(), GetShellFolderOfPath(zip));
    const int inside = window.row(QStringLiteral("inside.xml"));
    ASSERT_GE(inside, 0);
    ASSERT_GE(window.row(QStringLiteral("other.xml")), 0);
    view->SetChecked(inside, true);

    whenShown([&](TPrintForm *Print) {
        ASSERT_EQ(batches().size(), 1u);
        ASSERT_EQ(batches()[0].size(), 1);
        // The batch read the entry's own text, unpacked: three pages (its neighbours have one).
        EXPECT_FALSE(batches()[0][0].startsWith(zip));
        EXPECT_EQ(Print->PrintPreviewFrame->PageCount(), 3);
        Print->PrintSettingsFrame->btnPrint->click();
    });
    window.Print->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(fake->Jobs, 1);
    EXPECT_EQ(pdfPages(fake->SinkFile), 3);
    EXPECT_TRUE(window.Form.isEnabled());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
}

// A picture for a reviewer: with KOVELTA_PRINT_PNG naming a file, the print window over two
// converted files is written there.
TEST_F(PrintFormTest, Screenshot)
{
    const QString out = QString::fromLocal8Bit(qgetenv("KOVELTA_PRINT_PNG"));
    if (out.isEmpty())
        GTEST_SKIP() << "KOVELTA_PRINT_PNG is not set";
    auto props = printSet({source(QStringLiteral("report.xml"), 2, "lightsteelblue"),
                           source(QStringLiteral("invoice.xml"), 1, "wheat")});
    whenShown([&](TPrintForm *Form) {
        Form->resize(1200, 800);
        QApplication::processEvents();
        EXPECT_TRUE(Form->grab().save(out));
    });
    TPrintForm form;
    EXPECT_TRUE(form.Open(props.get()));
}

} // namespace
