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
#include "Converter/Core/cmTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "FakePrinters.h"
#include "Print/NicePreview.h"
#include "Print/frPrintPreview.h"
#include "Print/frPrintSettings.h"
#include "PrintTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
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

// Writes a PDF per source on the option set's paper: the source says how many pages and their
// colour ("2 green"); each page says "<name> page <n>". Combining, as the program's PDF task, it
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
        if (failTask())
            return crSkip;
        auto *paper = qobject_cast<TPaperProperties *>(FProperties->FindProperty(QStringLiteral("Paper")));
        const QSizeF size(paper->Width(puPoints), paper->Height(puPoints));
        const QStringList words = QString::fromUtf8(testsupport::readAll(Source)).split(u' ');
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
    void TearDown() override { DefaultPropertiesClass() = previousClass; }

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
    // Runs Action on the print window once it shows, then closes it if the action did not.
    void whenShown(std::function<void(TPrintForm *)> Action)
    {
        auto *poll = new QTimer(qApp);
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
