#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Formats/PDF/xBoxedApp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/Core/cmConverter.h"
#include "PdfJoinSupport.h"
#include "PdfObjects.h"
#include "PdfTestSupport.h"
#include "Platform/AtomicFile.h"
#include "Platform/RunFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using pdfjoin::outlineLines;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

constexpr int kJoinTaskNumber = 940;
constexpr qint64 kLimit = 64 * 1024 * 1024;

class TJoinTestOwner : public TCustomProperties
{
    Q_OBJECT
public:
    enum TJoinConvertType { jctPDF };
    Q_ENUM(TJoinConvertType)

private:
    Q_PROPERTY(TJoinConvertType ConvertType MEMBER FConvertType)
    Q_PROPERTY(TPDFFileProperties *PDF READ PDF)

public:
    TJoinTestOwner() : FPDF(new TPDFFileProperties(this)) { SetDefaultExt(QStringLiteral("pdf")); }
    int ConvertTypeOrigin() const override { return kJoinTaskNumber; }
    TPDFFileProperties *PDF() const { return FPDF; }

private:
    TJoinConvertType FConvertType = jctPDF;
    TPDFFileProperties *FPDF;
};

// Writes a PDF per source, of as many pages as the source's text says, in the intermediate
// form of the output pass.
class TStubPdfTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo) override
    {
        const QByteArray what = readAll(Source).trimmed();
        pdftest::makeTextPdf(Dest, what.toInt(), ExtractFileNameNoExt(Source, false));
        QString error;
        auto *owner = static_cast<TJoinTestOwner *>(FProperties);
        return owner->PDF()->ApplyOutputPass(Dest, pofIntermediate, &error) ? crOK : crSkip;
    }
    void ProcessCombineInstructions(TCombineInstructions *Instructions) override
    {
        auto *pdf = dynamic_cast<TPDFCombineInstuctions *>(Instructions);
        ASSERT_NE(pdf, nullptr);
        pdf->Bookmarks()->OddPageCount = 1;
    }
};

// Records the custom events a task raises.
class TRecordingController : public TCustomTaskController
{
public:
    TRecordingController() : TCustomTaskController(nullptr) {}
    void CustomEvent(QObject *, int GUIObjectType, TConvertResult &CheckResult, void *Data) override
    {
        Events.push_back(GUIObjectType);
        if (GUIObjectType == guiPDFMerge)
            Report = *static_cast<TGUIPDFMergeData *>(Data);
        CheckResult = GUIObjectType == guiMessage ? crSkip : crOK;
    }
    std::vector<int> Events;
    TGUIPDFMergeData Report;
};

class CombineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerPDFCombine();
        ConverterManager().RegisterTaskForce({kJoinTaskNumber},
                                             TaskClassOf<TStubPdfTask>(QStringLiteral("TStubPdfTask")));
        QDir().mkpath(path("program"));
        QDir().mkpath(path("out"));
        QDir().mkpath(path("in"));
        TBoxedApp::SetProgramFolder(path("program"));
        log.SetVerbosity(lvDebug);
        log.SetFilename(path("log/join.log"));
        props.SetLog(&log);
        props.NoGUI = true;
        task = std::make_unique<TStubPdfTask>(&props);
        task->SetController(controller);
    }
    void TearDown() override
    {
        task.reset();
        props.SetLog(nullptr);
        TBoxedApp::SetProgramFolder(QString());
        TBoxedApp::SetSearchPath({});
    }
    QString path(const QString &Name) const { return dir.filePath(Name); }
    QString pdf(const QString &Name, int Pages)
    {
        QDir().mkpath(QFileInfo(path(Name)).absolutePath());
        pdftest::makeTextPdf(path(Name), Pages, ExtractFileNameNoExt(Name, false));
        return path(Name);
    }
    QString logText() const { return QString::fromUtf8(readAll(log.Filename())); }
    // No qpdf anywhere: not beside the program, not installed.
    void withoutQpdf()
    {
        QDir().mkpath(path("nothing"));
        TBoxedApp::SetSearchPath({path("nothing")});
    }
    // A stand-in qpdf beside the program.
    void standIn(const QString &Body) { pdfjoin::writeScript(path("program/qpdf"), Body); }
    QStringList outFolder() const { return QDir(path("out")).entryList(QDir::Files); }
    TConvertResult combine(const QStringList &Sources, const QString &Dest,
                           const std::function<void(TPDFCombineParams &)> &Adjust = {})
    {
        TPDFCombineParams params;
        InitPDFCombineParams(params);
        params.Sources = Sources;
        if (Adjust)
            Adjust(params);
        return CombinePdfGroup(task.get(), Dest, params);
    }

    QTemporaryDir dir;
    TxLogFile log;
    TJoinTestOwner props;
    std::shared_ptr<TRecordingController> controller = std::make_shared<TRecordingController>();
    std::unique_ptr<TStubPdfTask> task;
};

TEST_F(CombineFixture, CombiningBatchJoinsWithBookmarksAndTheOutputPass)
{
    writeAll(path("in/one.xml"), "3");
    writeAll(path("in/two.xml"), "4");
    props.List()->Add(path("in/one.xml"));
    props.List()->Add(path("in/two.xml"));
    props.SetCombineFiles(true);
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    const QString dest = path("out/all.pdf");
    props.SetDestination(dest);
    props.PDF()->Encrypt()->SetUserPassword(QStringLiteral("user"));
    props.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("owner"));
    props.PDF()->Info()->Author = QStringLiteral("Joiner");

    TCustomConverter conv(&props);
    ASSERT_TRUE(conv.Execute()) << logText().toStdString();
    // The intermediates were joined unprotected; the result asks for the password.
    EXPECT_TRUE(pdftest::pdfInfo(dest).isEmpty());
    EXPECT_EQ(pdftest::pdfInfoField(dest, QStringLiteral("Pages"), QStringLiteral("user")),
              QStringLiteral("7"));
    EXPECT_EQ(pdftest::pdfInfoField(dest, QStringLiteral("Author"), QStringLiteral("user")),
              QStringLiteral("Joiner"));
    // One bookmark per input; the 3-page file counts 4 with OddPageCount 1.
    EXPECT_EQ(outlineLines(dest, QStringLiteral("user")), QStringList({"one@1", "two@5"}));
    EXPECT_TRUE(pdfjoin::qpdfCheck(dest, QStringLiteral("user")));
    const QString text = logText();
    for (const char *line : {"QPDFCombine Start", "QPDF Combine end. Result - True", "combine complete"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
    EXPECT_EQ(outFolder(), QStringList({"all.pdf"}));
}

TEST_F(CombineFixture, FifteenInputsGoInlineAndMoreThroughAListFile)
{
    // The stand-in keeps its arguments and list file, then runs the installed qpdf.
    standIn(QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n"
                           "for a in \"$@\"; do case \"$a\" in @*) cp \"${a#@}\" '%2';; esac; done\n"
                           "exec qpdf \"$@\"")
                .arg(path("args.txt"), path("list.txt")));
    for (const int n : {15, 16}) {
        SCOPED_TRACE(n);
        QFile::remove(path("list.txt"));
        QStringList inputs;
        for (int i = 0; i < n; ++i)
            inputs << pdf(QStringLiteral("in%1/p%2.pdf").arg(n).arg(i), 1);
        // A name with a line break would split the list: it goes through a plain copy.
        inputs.last() = pdf(QStringLiteral("in%1/line\nbreak.pdf").arg(n), 2);
        const QString dest = path(QStringLiteral("out/joined%1.pdf").arg(n));
        ASSERT_EQ(combine(inputs, dest), crOK) << logText().toStdString();
        EXPECT_EQ(GetPdfPageCount(dest), n + 1);
        EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
        const QStringList args =
            QString::fromUtf8(readAll(path("args.txt"))).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_GE(args.size(), 4);
        EXPECT_EQ(args.at(args.size() - 2), QStringLiteral("--"));
        EXPECT_TRUE(args.last().startsWith(dest + u'~')) << args.last().toStdString();
        if (n == 15) {
            EXPECT_EQ(args.first(), inputs.first());
            EXPECT_EQ(args.at(1), QStringLiteral("--pages"));
            EXPECT_EQ(args.count(QStringLiteral("1-z")), 15);
            EXPECT_FALSE(args.contains(QStringLiteral("--empty")));
            EXPECT_FALSE(QFileInfo::exists(path("list.txt")));
        } else {
            EXPECT_EQ(args.mid(0, 2), QStringList({"--empty", "--pages"}));
            EXPECT_TRUE(args.at(2).startsWith(u'@' + RunFolderPath() + u'/'));
            const QStringList lines =
                QString::fromUtf8(readAll(path("list.txt"))).split(u'\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 16);
            EXPECT_EQ(lines.mid(0, 15), inputs.mid(0, 15));
            EXPECT_TRUE(lines.last().startsWith(RunFolderPath() + u'/'));
            EXPECT_FALSE(QFileInfo::exists(args.at(2).mid(1))); // removed afterwards
            EXPECT_FALSE(QFileInfo::exists(lines.last()));
        }
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("\"cmd: \"\t\"qpdf32.exe --empty --pages @")));
}

TEST_F(CombineFixture, AnInputAbove64MiBIsSetAsideBesideTheDestination)
{
    const QString big = path("in/big.pdf");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
        ASSERT_TRUE(f.resize(kLimit + 1)); // sparse
    }
    const QString dest = path("out/all.pdf");
    ASSERT_EQ(combine({pdf("in/a.pdf", 2), big, pdf("in/b.pdf", 1)}, dest), crOK);
    EXPECT_EQ(GetPdfPageCount(dest), 3);
    EXPECT_EQ(outlineLines(dest), QStringList({"a@1", "b@3"}));
    EXPECT_EQ(QFileInfo(path("out/all_big.pdf")).size(), kLimit + 1);
    EXPECT_FALSE(QFileInfo::exists(big));
    EXPECT_TRUE(logText().contains(QStringLiteral("all_big.pdf\"\t\"File too big for PDF Combine\"")));
}

TEST_F(CombineFixture, QpdfCountsOnlyWithItsExitCodeInTimeAndAWrittenPdf)
{
    const QString dest = path("out/all.pdf");
    const QByteArray old = readAll(pdf("out/all.pdf", 1));
    const QStringList inputs{pdf("in/a.pdf", 1), pdf("in/b.pdf", 1)};
    struct
    {
        const char *Name;
        QString Body;
        int Result;
    } cases[] = {
        {"sleeps past its time",
         QStringLiteral("echo $$ > '%1'\nfor a; do out=$a; done\n"
                        "printf '%%PDF-1.4 partial' > \"$out\"\nexec sleep 60")
             .arg(path("pid.txt")),
         2},
        {"writes nothing", QStringLiteral("exit 0"), 2},
        {"writes no PDF", QStringLiteral("for a; do out=$a; done\necho hello > \"$out\""), 2},
        {"fails after writing", QStringLiteral("qpdf \"$@\"; exit 2"), 2},
        {"warns", QStringLiteral("qpdf \"$@\"; exit 3"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        standIn(c.Body);
        TBesideTempFile out(dest);
        EXPECT_EQ(RunQpdfCombine(inputs, out, {}, 300), c.Result);
        EXPECT_EQ(readAll(dest), old);
        EXPECT_EQ(QFileInfo::exists(out.FileName()), c.Result == 0);
        EXPECT_EQ(outFolder().size(), c.Result == 0 ? 2 : 1);
    }
    EXPECT_TRUE(pdfjoin::processGone(readAll(path("pid.txt")).trimmed().toLongLong()));
}

TEST_F(CombineFixture, NothingPartialEverReplacesTheDestination)
{
    withoutQpdf();
    const QString dest = path("out/all.pdf");
    const QByteArray old = readAll(pdf("out/all.pdf", 1));
    writeAll(path("in/junk.pdf"), "%PDF-1.4\nnothing here");
    const QStringList inputs{pdf("in/a.pdf", 1), path("in/junk.pdf"), pdf("in/b.pdf", 1)};
    TGUIPDFMergeData report;
    QStringList failed;
    const TConvertResult r = combine(inputs, dest, [&](TPDFCombineParams &p) {
        p.OnMergeReport = [&](TGUIPDFMergeData &Data) { report = Data; };
        p.OnFileError = [&](const QString &File, const QString &, const QString &Dest) {
            failed << File + u'>' + Dest;
        };
    });
    EXPECT_EQ(r, crSkip);
    EXPECT_EQ(readAll(dest), old);
    EXPECT_EQ(outFolder(), QStringList({"all.pdf"}));
    ASSERT_EQ(report.Data.size(), 1u);
    EXPECT_EQ(report.Data[0].MergeFileCount, 1);
    const QStringList status = report.Data[0].Status.split(u'\n');
    ASSERT_EQ(status.size(), 6); // both passes, every input
    EXPECT_TRUE(IsMergeSuccess(status.at(0)));
    EXPECT_FALSE(IsMergeSuccess(status.at(1)));
    EXPECT_TRUE(IsMergeSuccess(status.at(2)));
    EXPECT_EQ(report.Data[0].Files.split(u'\n').mid(3), inputs);
    EXPECT_EQ(failed, QStringList({path("in/junk.pdf") + u'>' + dest}));
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("TBoxedApp.Execute qpdf not found")));
    EXPECT_TRUE(text.contains(QStringLiteral("junk.pdf: Invalid file structure, file is damaged")));

    // Without a report handler the controller hears of it as event 6.
    EXPECT_EQ(combine(inputs, dest), crSkip);
    EXPECT_EQ(controller->Events, std::vector<int>({guiPDFMerge}));
    EXPECT_EQ(controller->Report.Data.at(0).MergeFileCount, 1);
    EXPECT_EQ(combine(inputs, dest, [](TPDFCombineParams &p) { p.ReportToGUI = false; }), crSkip);
    EXPECT_EQ(controller->Events.size(), 1u);
}

TEST_F(CombineFixture, AnInputOnlyTheRendererReadsIsJoinedAsPictures)
{
    // A page tree that lists itself among its kids: qpdf and its library refuse the file, the
    // renderer skips the loop and shows the one page.
    const QString damaged = path("in/looped.pdf");
    const QByteArray content = "BT /F1 24 Tf 20 100 Td (Looped page) Tj ET";
    const QByteArray bytes = testsupport::pdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
         " /Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    ASSERT_TRUE(writeAll(damaged, bytes));
    ASSERT_NE(pdftest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), damaged}).Exit, 0);
    ASSERT_TRUE(pdftest::pdfText(damaged).contains(QStringLiteral("Looped page")));

    const QString dest = path("out/all.pdf");
    const QStringList before = QDir(RunFolderPath()).entryList(QDir::Files);
    TPDFCombineParams params;
    params.Sources = QStringList{pdf("in/a.pdf", 2), damaged, pdf("in/b.pdf", 1)};
    ASSERT_EQ(CombinePdfGroup(nullptr, dest, params), crOK);
    EXPECT_EQ(outlineLines(dest), QStringList({"a@1", "looped@3", "b@4"}));
    QStringList pages = pdfjoin::pageTexts(dest);
    for (QString &page : pages)
        page.remove(QRegularExpression(QStringLiteral("\\s")));
    // The refused page is a picture now, without text.
    EXPECT_EQ(pages, QStringList({"a1", "a2", "", "b1"}));
    EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
    // The input stays as it was; its picture copy is gone.
    EXPECT_EQ(readAll(damaged), bytes);
    EXPECT_EQ(QDir(RunFolderPath()).entryList(QDir::Files), before);
    EXPECT_EQ(outFolder(), QStringList({"all.pdf"}));
}

TEST_F(CombineFixture, WithoutQpdfTheLibraryJoinsAndKeepsAnOldPdfHeader)
{
    withoutQpdf();
    struct
    {
        const char *Old;
        const char *Header;
    } cases[] = {
        {"%PDF-1.3\n% an old join\n", "%PDF-1.3"}, {"not a PDF at all", "%PDF-1."}, {nullptr, "%PDF-1."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Old ? c.Old : "no old file");
        const QString dest = path("out/all.pdf");
        QFile::remove(dest);
        if (c.Old)
            writeAll(dest, c.Old);
        ASSERT_EQ(combine({pdf("in/a.pdf", 2), pdf("in/b.pdf", 3)}, dest), crOK) << logText().toStdString();
        EXPECT_EQ(GetPdfPageCount(dest), 5);
        EXPECT_TRUE(readAll(dest).startsWith(c.Header));
        EXPECT_EQ(outlineLines(dest), QStringList({"a@1", "b@3"}));
        EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("MergeFileList End. Result - True")));
}

TEST_F(CombineFixture, OneInputTakesTheDestinationsPlace)
{
    const QString dest = path("out/all.pdf");
    pdf("out/all.pdf", 3);
    const QString input = pdf("in/only.pdf", 2);
    const QByteArray bytes = readAll(input);
    EXPECT_EQ(CombinePdfGroup(nullptr, dest,
                              [&] {
                                  TPDFCombineParams p;
                                  p.Sources = QStringList{input};
                                  return p;
                              }()),
              crOK);
    EXPECT_EQ(readAll(dest), bytes);
    EXPECT_FALSE(QFileInfo::exists(input));

    // Already the destination: nothing happens.
    EXPECT_EQ(combine({dest}, dest), crOK);
    EXPECT_EQ(readAll(dest), bytes);
    // A missing input: the task shows the error and the answer is the result; no task cancels.
    EXPECT_EQ(combine({path("in/missing.pdf")}, dest), crSkip);
    EXPECT_EQ(controller->Events, std::vector<int>({guiMessage}));
    TPDFCombineParams p;
    p.Sources = QStringList{path("in/missing.pdf")};
    EXPECT_EQ(CombinePdfGroup(nullptr, dest, p), crCancel);
    EXPECT_EQ(readAll(dest), bytes);

    // With the task's options the one input gets the output pass too.
    props.PDF()->Encrypt()->SetUserPassword(QStringLiteral("secret"));
    EXPECT_EQ(combine({pdf("in/again.pdf", 1)}, dest), crOK);
    EXPECT_TRUE(pdftest::pdfInfo(dest).isEmpty());
    EXPECT_EQ(pdftest::pdfInfoField(dest, QStringLiteral("Pages"), QStringLiteral("secret")),
              QStringLiteral("1"));
    EXPECT_EQ(outFolder(), QStringList({"all.pdf"}));
}

TEST_F(CombineFixture, AnExistingDestinationCanBeJoinedInFirst)
{
    const QString dest = path("out/all.pdf");
    pdfjoin::makeOutlinedPdf(dest, 2, {{"Earlier", 2, 0}});
    TPDFCombineParams params;
    params.Sources = QStringList{pdf("in/a.pdf", 1), pdf("in/b.pdf", 1)};
    params.AddDestination = true;
    params.DisplayNames = QStringList{"First", "Second"};
    ASSERT_EQ(CombinePdfGroup(nullptr, dest, params), crOK);
    EXPECT_EQ(GetPdfPageCount(dest), 4);
    EXPECT_EQ(outlineLines(dest), QStringList({"Earlier@2", "First@3", "Second@4"}));
    EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
    // Without output options the outline is appended to qpdf's file, which is not written again.
    EXPECT_EQ(readAll(dest).count("startxref"), 2);
}

} // namespace

#include "PDFCombineTest.moc"
