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
#include "NonRegularFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using pdfjoin::outlineLines;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// TJoinTestOwner answers this number as the origin of its convert types, and SetUp registers the
// stub task under it. The two have to agree, or a batch would not come to the stub.
constexpr int kJoinTaskNumber = 940;

// pdftotext's text of each page, without blanks.
QStringList trimmedPages(const QString &FileName)
{
    // What is left of a page is the base name of its input and the page number, such as a1 or
    // whole2, so a comparison shows both where a page came from and its place.
    QStringList pages = pdfjoin::pageTexts(FileName);
    for (QString &page : pages)
        page.remove(QRegularExpression(QStringLiteral("\\s")));
    return pages;
}
// An input one byte larger than this is set aside instead of being joined.
constexpr qint64 kLimit = 64 * 1024 * 1024;

// The properties a batch runs on. ConvertType and PDF are declared as Qt properties, so that they
// can be reached by name through the meta-object. The class carries Q_OBJECT in a source file,
// which is why the moc output is included at the end.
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
    // The text of the source decides what comes out: a number gives that many pages bearing the
    // source's base name, so a source one.xml holding 2 is read back as one1 and one2. The result
    // then goes through the output pass in its intermediate form, and a failure there is answered
    // with crSkip.
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo) override
    {
        const QByteArray what = readAll(Source).trimmed();
        if (what == "junk") // a part that went wrong in a way nothing noticed
            return writeAll(Dest, "%PDF-1.4\nnot really\n") ? crOK : crSkip;
        pdftest::makeTextPdf(Dest, what.toInt(), ExtractFileNameNoExt(Source, false));
        QString error;
        // The cast is unchecked; it holds because SetUp and the batch tests build the task on a
        // TJoinTestOwner.
        auto *owner = static_cast<TJoinTestOwner *>(FProperties);
        return owner->PDF()->ApplyOutputPass(Dest, pofIntermediate, &error) ? crOK : crSkip;
    }
    void ProcessCombineInstructions(TCombineInstructions *Instructions) override
    {
        // A join of PDFs has to hand over instructions of the PDF kind. Where it does not,
        // ASSERT_NE leaves the method before the null pointer is used.
        auto *pdf = dynamic_cast<TPDFCombineInstuctions *>(Instructions);
        ASSERT_NE(pdf, nullptr);
        pdf->Bookmarks()->OddPageCount = OddPageCount;
    }
    // What the instructions get as the odd-page count.
    static inline int OddPageCount = 1;
};

// Records the custom events a task raises.
class TRecordingController : public TCustomTaskController
{
public:
    TRecordingController() : TCustomTaskController(nullptr) {}
    // Plays the user: a message is answered with crSkip, everything else with crOK. That crSkip is
    // what a join of one missing input returns. The merge report is copied, so that a test can
    // look at it after the join has ended.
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
        // The folder is empty, so a qpdf is found beside the program only after standIn has put
        // one there; otherwise the search goes on to an installed one.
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
        // The task was built on props, so it goes before the log is taken away from props. The
        // program folder and the search path belong to the whole process and would otherwise point
        // later tests into a folder that is deleted with this fixture.
        task.reset();
        props.SetLog(nullptr);
        TBoxedApp::SetProgramFolder(QString());
        TBoxedApp::SetSearchPath({});
    }
    QString path(const QString &Name) const { return dir.filePath(Name); }
    // Makes a PDF whose text is its own base name, with the folders on the way to it, and returns
    // the full path. A second call writes the file again, which loops rely on where a lone input
    // is used up by the join.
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
        // The path has to name a folder, and an empty one: an empty list brings the usual search
        // back, as TearDown sets it.
        TBoxedApp::SetSearchPath({path("nothing")});
    }
    // A stand-in qpdf beside the program.
    void standIn(const QString &Body) { pdfjoin::writeScript(path("program/qpdf"), Body); }
    QStringList outFolder() const { return QDir(path("out")).entryList(QDir::Files); }
    // Joins on behalf of the fixture's task, so that its output options, log and controller take
    // part; tests that call CombinePdfGroup with a null task do without them. Adjust runs last and
    // can change each of the parameters, the sources too.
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
    // 3 + 4 pages: the odd-page count moves the bookmarks only and adds no page to the file.
    EXPECT_EQ(pdftest::pdfInfoField(dest, QStringLiteral("Pages"), QStringLiteral("user")),
              QStringLiteral("7"));
    EXPECT_EQ(pdftest::pdfInfoField(dest, QStringLiteral("Author"), QStringLiteral("user")),
              QStringLiteral("Joiner"));
    // One bookmark per input; the 3-page file counts 4 with OddPageCount 1.
    EXPECT_EQ(outlineLines(dest, QStringLiteral("user")), QStringList({"one@1", "two@5"}));
    EXPECT_TRUE(pdfjoin::qpdfCheck(dest, QStringLiteral("user")));
    // Joined in this process: the qpdf program never ran.
    const QString text = logText();
    EXPECT_TRUE(text.contains(QLatin1String("combine complete")));
    EXPECT_FALSE(text.contains(QLatin1String("QPDFCombine Start")));
    EXPECT_EQ(outFolder(), QStringList({"all.pdf"}));
}

// Sources of a combining batch that are gone when it runs: each is an error, and the join of the
// others never takes the place of the complete join already at the destination; it goes beside
// it, and the log says how many files it holds. With every source gone nothing is written.
TEST_F(CombineFixture, ABatchWithSourcesGoneNeverReplacesAnEarlierJoin)
{
    const QString dest = path("out/all.pdf"), partial = path("out/all(1).pdf");
    // The bytes are kept, so that the earlier join can be shown to be untouched and not merely
    // still present.
    const QByteArray old = readAll(pdf("out/all.pdf", 1));
    for (const char *name : {"in/one.xml", "in/two.xml", "in/three.xml"}) {
        writeAll(path(name), "2");
        props.List()->Add(path(name));
    }
    props.SetCombineFiles(true);
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    props.SetDestination(dest);
    // Removed after it was listed: the batch knows the source by name and finds no file when it
    // runs.
    ASSERT_TRUE(QFile::remove(path("in/two.xml")));
    {
        TCustomConverter conv(&props);
        EXPECT_FALSE(conv.Execute());
    }
    EXPECT_EQ(readAll(dest), old);
    // Two of the three sources are left, with two pages each.
    EXPECT_EQ(pdftest::pdfInfoField(partial, QStringLiteral("Pages")), QStringLiteral("4"));
    EXPECT_EQ(outFolder(), QStringList({"all(1).pdf", "all.pdf"}));
    QString text = logText();
    EXPECT_TRUE(text.contains(path("in/two.xml") + QStringLiteral("\"\t\"") + GetSystemErrorText(ENOENT)))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("Not every file could be joined: 2 of 3 files are in the joined file ") +
                      partial + QStringLiteral("; the file that was there is kept as it was")))
        << text.toStdString();

    props.List()->Clear();
    props.List()->Add(path("in/gone.xml"));
    {
        TCustomConverter conv(&props);
        EXPECT_FALSE(conv.Execute());
    }
    EXPECT_EQ(readAll(dest), old);
    // Still the files of the first run: a batch that has nothing to join does not leave an
    // all(2).pdf either.
    EXPECT_EQ(outFolder(), QStringList({"all(1).pdf", "all.pdf"}));
    text = logText();
    // The log goes on from the first run to the second, so this covers both: neither the partial
    // join nor the empty one may be called complete.
    EXPECT_FALSE(text.contains(QLatin1String("combine complete"))) << text.toStdString();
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
        ASSERT_EQ(combine(inputs, dest, [](TPDFCombineParams &p) { p.JoinInProcess = false; }), crOK)
            << logText().toStdString();
        // The last input has two pages and the others one each, so 15 inputs give 16 pages and 16
        // inputs give 17.
        EXPECT_EQ(GetPdfPageCount(dest), n + 1);
        EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
        const QStringList args =
            QString::fromUtf8(readAll(path("args.txt"))).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_GE(args.size(), 5);
        // Read decrypted: no input hands its protection to the output.
        EXPECT_EQ(args.first(), QStringLiteral("--decrypt"));
        EXPECT_EQ(args.at(args.size() - 2), QStringLiteral("--"));
        // The program writes to a name made of the destination and a tilde, not to the destination
        // itself, so a run that fails halfway cannot spoil the file there.
        EXPECT_TRUE(args.last().startsWith(dest + u'~')) << args.last().toStdString();
        if (n == 15) {
            // Inline, the first input serves as qpdf's main file and is named again after --pages,
            // where each of the 15 inputs is followed by its range 1-z. The list form begins with
            // --empty instead and has no main file.
            EXPECT_EQ(args.at(1), inputs.first());
            EXPECT_EQ(args.at(2), QStringLiteral("--pages"));
            EXPECT_EQ(args.count(QStringLiteral("1-z")), 15);
            EXPECT_FALSE(args.contains(QStringLiteral("--empty")));
            EXPECT_FALSE(QFileInfo::exists(path("list.txt")));
        } else {
            EXPECT_EQ(args.mid(1, 2), QStringList({"--empty", "--pages"}));
            EXPECT_TRUE(args.at(3).startsWith(u'@' + RunFolderPath() + u'/'));
            const QStringList lines =
                QString::fromUtf8(readAll(path("list.txt"))).split(u'\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 16);
            // Fifteen inputs are listed under their own names; only the one whose name holds a
            // line break is replaced by a copy in the run folder.
            EXPECT_EQ(lines.mid(0, 15), inputs.mid(0, 15));
            EXPECT_TRUE(lines.last().startsWith(RunFolderPath() + u'/'));
            EXPECT_FALSE(QFileInfo::exists(args.at(3).mid(1))); // removed afterwards
            EXPECT_FALSE(QFileInfo::exists(lines.last()));
        }
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("\"cmd: \"\t\"qpdf32.exe --decrypt --empty --pages @")));
}

TEST_F(CombineFixture, AnInputAbove64MiBIsSetAsideBesideTheDestination)
{
    const QString big = path("in/big.pdf");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Behind the header there is only a hole, so nothing in this file could be joined. That
        // the result is still crOK shows it was taken out by its size and not counted as an input
        // that failed.
        f.write("%PDF-1.4\n");
        ASSERT_TRUE(f.resize(kLimit + 1)); // sparse
    }
    const QString dest = path("out/all.pdf");
    ASSERT_EQ(combine({pdf("in/a.pdf", 2), big, pdf("in/b.pdf", 1)}, dest), crOK);
    EXPECT_EQ(GetPdfPageCount(dest), 3);
    // The input set aside takes neither a bookmark nor a page: b follows directly on the two pages
    // of a.
    EXPECT_EQ(outlineLines(dest), QStringList({"a@1", "b@3"}));
    // The input is moved, not copied: it stands beside the destination under the destination's
    // base name, an underscore and its own name, and is gone from where it was.
    EXPECT_EQ(QFileInfo(path("out/all_big.pdf")).size(), kLimit + 1);
    EXPECT_FALSE(QFileInfo::exists(big));
    EXPECT_TRUE(logText().contains(QStringLiteral("all_big.pdf\"\t\"File too big for PDF Combine\"")));
}

TEST_F(CombineFixture, QpdfCountsOnlyWithItsExitCodeInTimeAndAWrittenPdf)
{
    const QString dest = path("out/all.pdf");
    const QByteArray old = readAll(pdf("out/all.pdf", 1));
    const QStringList inputs{pdf("in/a.pdf", 1), pdf("in/b.pdf", 1)};
    // Result is the answer expected from RunQpdfCombine: 2 for a run that does not count, 0 for
    // one that does. In the scripts the loop over the arguments ends with the last one, the output
    // file. Exit code 3 is qpdf's way of saying that it wrote the file with warnings, so it counts
    // as success.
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
        // As qpdf does on a full disk: its last bytes never written, and the exit code 0.
        {"cut short",
         QStringLiteral("qpdf \"$@\" || exit 2\nfor a; do out=$a; done\ntruncate -s -200 \"$out\""), 2},
        {"warns", QStringLiteral("qpdf \"$@\"; exit 3"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        standIn(c.Body);
        // A new temporary name beside the destination for each case. RunQpdfCombine fills only
        // this file and does not put it in place, so the old bytes have to be at the destination
        // even after the run that succeeds.
        TBesideTempFile out(dest);
        // The last argument is the time allowed. The first script would sleep for a minute and has
        // to be stopped long before.
        EXPECT_EQ(RunQpdfCombine(inputs, out, {}, 300), c.Result);
        EXPECT_EQ(readAll(dest), old);
        EXPECT_EQ(QFileInfo::exists(out.FileName()), c.Result == 0);
        // One file is the old join; the second, after a success, is the temporary file that is
        // still waiting to be put in place.
        EXPECT_EQ(outFolder().size(), c.Result == 0 ? 2 : 1);
    }
    // The script replaced its shell by exec, so the number it wrote down is that of the sleeping
    // process itself. It has to be gone after the time-out, not left running.
    EXPECT_TRUE(pdfjoin::processGone(readAll(path("pid.txt")).trimmed().toLongLong()));
}

TEST_F(CombineFixture, TheInputsThatReadAreJoinedBesideAnEarlierFileAndTheRestIsReported)
{
    withoutQpdf();
    const QString dest = path("out/all.pdf");
    // A complete earlier join stays as it was: the partial one goes beside it.
    const QByteArray old = readAll(pdf("out/all.pdf", 1));
    const QString partial = path("out/all(1).pdf");
    writeAll(path("in/junk.pdf"), "%PDF-1.4\nnothing here");
    const QStringList inputs{pdf("in/a.pdf", 1), path("in/junk.pdf"), pdf("in/b.pdf", 1)};
    TGUIPDFMergeData report;
    QStringList failed;
    // The report is copied out of the handler; failed collects each refused input together with
    // the destination it was meant for.
    const TConvertResult r = combine(inputs, dest, [&](TPDFCombineParams &p) {
        p.OnMergeReport = [&](TGUIPDFMergeData &Data) { report = Data; };
        p.OnFileError = [&](const QString &File, const QString &, const QString &Dest) {
            failed << File + u'>' + Dest;
        };
    });
    // Not whole: the two inputs that read are in the partial file, and nothing else is left.
    EXPECT_EQ(r, crSkip);
    EXPECT_EQ(readAll(dest), old);
    EXPECT_EQ(trimmedPages(partial), QStringList({"a1", "b1"}));
    EXPECT_TRUE(pdfjoin::qpdfCheck(partial));
    EXPECT_EQ(outFolder(), QStringList({"all(1).pdf", "all.pdf"}));
    ASSERT_EQ(report.Data.size(), 1u);
    EXPECT_EQ(report.Data[0].MergeFileCount, 1);
    // Status and Files are lists joined by line breaks and run side by side: entries 0 to 2 come
    // from the first pass over the three inputs, 3 to 5 from the second.
    const QStringList status = report.Data[0].Status.split(u'\n');
    ASSERT_EQ(status.size(), 6); // both passes, every input
    EXPECT_TRUE(IsMergeSuccess(status.at(0)));
    EXPECT_FALSE(IsMergeSuccess(status.at(1)));
    EXPECT_TRUE(IsMergeSuccess(status.at(2)));
    EXPECT_EQ(report.Data[0].Files.split(u'\n').mid(3), inputs);
    // One entry although both passes refused the input. It names the destination that was asked
    // for, not the all(1).pdf that was written.
    EXPECT_EQ(failed, QStringList({path("in/junk.pdf") + u'>' + dest}));
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("TBoxedApp.Execute qpdf not found")));
    EXPECT_TRUE(text.contains(QStringLiteral("junk.pdf: Invalid file structure, file is damaged")));
    // The log says where the partial file went, beside the name of the file that was kept.
    EXPECT_TRUE(text.contains(QStringLiteral("\t\"") + dest +
                              QStringLiteral("\"\t\"Not every file could be joined: 2 of 3 files are in "
                                             "the joined file ") +
                              partial + QStringLiteral("; the file that was there is kept as it was\"")))
        << text.toStdString();

    // Without a report handler the controller hears of it as event 6.
    EXPECT_EQ(combine(inputs, dest), crSkip);
    EXPECT_EQ(controller->Events, std::vector<int>({guiPDFMerge}));
    EXPECT_EQ(controller->Report.Data.at(0).MergeFileCount, 1);
    // Neither handler nor GUI is to hear of this join, so the count of events stays at the one
    // from the join before.
    EXPECT_EQ(combine(inputs, dest, [](TPDFCombineParams &p) { p.ReportToGUI = false; }), crSkip);
    EXPECT_EQ(controller->Events.size(), 1u);
}

// Two partial joins of one destination at once: each partial file takes a name of its own beside
// the earlier complete join, though both found the same name free.
TEST_F(CombineFixture, TwoPartialJoinsAtOnceGiveTwoFiles)
{
    withoutQpdf();
    const QString dest = path("out/all.pdf");
    const QByteArray old = readAll(pdf("out/all.pdf", 1));
    writeAll(path("in/junk.pdf"), "%PDF-1.4\nnothing here");
    const QStringList first{pdf("in/a.pdf", 1), path("in/junk.pdf"), pdf("in/b.pdf", 1)};
    const QStringList second{pdf("in/c.pdf", 1), path("in/junk.pdf"), pdf("in/d.pdf", 1)};
    const auto quiet = [](TPDFCombineParams &p) { p.ReportToGUI = false; };
    // The second join runs to its end just as the first takes all(1).pdf.
    bool raced = false;
    // The hook gets the free name that was found before it is taken. It runs the second join from
    // inside the first, on the same thread, so the two meet at the same name every time instead of
    // by luck.
    FreeNameHook() = [&](const QString &Name) {
        if (raced || Name != path("out/all(1).pdf"))
            return;
        // Set before the inner join starts: that join finds the same name free and calls the hook
        // as well, and without the flag it would start another join, and so on.
        raced = true;
        EXPECT_EQ(combine(second, dest, quiet), crSkip);
    };
    const TConvertResult r = combine(first, dest, quiet);
    // The hook is shared by the whole process and refers to local variables of this test, so it
    // has to be taken out before they go.
    FreeNameHook() = nullptr;
    EXPECT_EQ(r, crSkip);
    EXPECT_EQ(readAll(dest), old);
    // The inner join finishes first and keeps all(1).pdf; the outer one then finds the name in use
    // and goes on to all(2).pdf.
    EXPECT_EQ(trimmedPages(path("out/all(1).pdf")), QStringList({"c1", "d1"}));
    EXPECT_EQ(trimmedPages(path("out/all(2).pdf")), QStringList({"a1", "b1"}));
    EXPECT_EQ(outFolder(), QStringList({"all(1).pdf", "all(2).pdf", "all.pdf"}));
    EXPECT_TRUE(logText().contains(QStringLiteral("files are in the joined file ") + path("out/all(2).pdf") +
                                   QStringLiteral("; the file that was there is kept as it was")))
        << logText().toStdString();
}

// A destination that holds no file (a pipe, a link to a device node) is refused before anything is
// joined, for one input and for several, and stays as it was.
TEST_F(CombineFixture, ADestinationThatIsNotAFileIsRefusedAndLeftAsItWas)
{
    const QStringList inputs{pdf("in/a.pdf", 1), pdf("in/b.pdf", 1)};
    for (const QString &kind : testsupport::specialKinds()) {
        // A lone input takes the destination's place by being moved there, several are joined into
        // it. These are two ways of writing, and each has to refuse.
        for (const qsizetype count : {1, 2}) {
            SCOPED_TRACE(kind.toStdString() + ", " + std::to_string(count) + " input(s)");
            // The folder is made anew, because the pipe or link of the round before would stand in
            // the way of the next one.
            QDir(path("out")).removeRecursively();
            QDir().mkpath(path("out"));
            const QString dest = path("out/all.pdf");
            ASSERT_TRUE(testsupport::makeSpecial(dest, kind));
            const QByteArray before = testsupport::entryStamp(dest);
            // Without QDir::System Qt leaves pipes and the like out of the list. With it, the
            // comparison after the join also shows that nothing was written beside the
            // destination.
            const QStringList listed = QDir(path("out")).entryList(QDir::AllEntries | QDir::System);
            EXPECT_NE(combine(inputs.mid(0, count), dest), crOK);
            EXPECT_EQ(testsupport::entryStamp(dest), before);
            EXPECT_EQ(QDir(path("out")).entryList(QDir::AllEntries | QDir::System), listed);
            EXPECT_TRUE(logText().contains(QStringLiteral("\"Not a regular file\"")));
            // A lone input is used up by a join that works; that it is still there shows that the
            // refusal came before it was touched.
            EXPECT_TRUE(QFileInfo::exists(inputs.first()));
        }
    }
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
    // These two lines guard the premise. If qpdf accepted the file, or if its text could not be
    // read, the join below would show nothing about pages turned into pictures.
    ASSERT_NE(pdftest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), damaged}).Exit, 0);
    ASSERT_TRUE(pdftest::pdfText(damaged).contains(QStringLiteral("Looped page")));

    const QString dest = path("out/all.pdf");
    // The run folder belongs to the process and may hold other files, so its list is compared with
    // the one from before the join and is not expected to be empty.
    const QStringList before = QDir(RunFolderPath()).entryList(QDir::Files);
    TPDFCombineParams params;
    params.Sources = QStringList{pdf("in/a.pdf", 2), damaged, pdf("in/b.pdf", 1)};
    // A page that comes in as a picture counts as joined, so the answer is crOK and not the crSkip
    // of an input that is left out.
    ASSERT_EQ(CombinePdfGroup(nullptr, dest, params), crOK);
    // The bookmark bears the name of the input, not that of the picture copy that was joined in
    // its stead; one page of looped puts b on page 4.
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

TEST_F(CombineFixture, WithoutQpdfTheLibraryJoinsAtTheInputsVersion)
{
    withoutQpdf();
    // The second input says 1.6; an old file at the destination hands nothing on.
    const QString b = pdf("in/b.pdf", 3);
    QByteArray bytes = readAll(b);
    ASSERT_TRUE(bytes.startsWith("%PDF-1.4"));
    // Old and new header are both eight bytes long, so the offsets in the cross-reference table
    // still hold.
    bytes.replace(0, 8, "%PDF-1.6");
    ASSERT_TRUE(writeAll(b, bytes));
    // What lies at the destination beforehand: an older PDF header, something that is no PDF, or
    // no file. In each case the result has to say 1.6, which comes from the second input.
    const char *const cases[] = {"%PDF-1.3\n% an old join\n", "not a PDF at all", nullptr};
    for (const char *old : cases) {
        SCOPED_TRACE(old ? old : "no old file");
        const QString dest = path("out/all.pdf");
        QFile::remove(dest);
        if (old)
            writeAll(dest, old);
        TPDFCombineParams params;
        // b is made once and used in each round: several inputs are read and left where they are,
        // and only a lone one is moved.
        params.Sources = QStringList{pdf("in/a.pdf", 2), b};
        params.JoinInProcess = false;
        ASSERT_EQ(CombinePdfGroup(nullptr, dest, params), crOK);
        EXPECT_EQ(GetPdfPageCount(dest), 5);
        EXPECT_TRUE(readAll(dest).startsWith("%PDF-1.6"));
        EXPECT_EQ(outlineLines(dest), QStringList({"a@1", "b@3"}));
        EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
    }
    // With a task the fallback says why it runs.
    ASSERT_EQ(combine({pdf("in/c.pdf", 1), b}, path("out/task.pdf"),
                      [](TPDFCombineParams &p) { p.JoinInProcess = false; }),
              crOK);
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("MergeFileList End. Result - True")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("The qpdf program did not join the files: the library joins them")));
}

TEST_F(CombineFixture, OneInputTakesTheDestinationsPlace)
{
    const QString dest = path("out/all.pdf");
    // Three pages here against two in the input, so the file that ends up at this path shows which
    // of them it is.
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
    // Byte for byte the input: without a task there are no output options, and the file is moved
    // as it is and not written again.
    EXPECT_EQ(readAll(dest), bytes);
    EXPECT_FALSE(QFileInfo::exists(input));

    // Already the destination: nothing happens.
    EXPECT_EQ(combine({dest}, dest), crOK);
    EXPECT_EQ(readAll(dest), bytes);
    // A missing input: the task shows the error and the answer is the result; no task cancels.
    EXPECT_EQ(combine({path("in/missing.pdf")}, dest), crSkip);
    // This is the first event of the test, so the join of a file with itself raised none.
    EXPECT_EQ(controller->Events, std::vector<int>({guiMessage}));
    TPDFCombineParams p;
    p.Sources = QStringList{path("in/missing.pdf")};
    EXPECT_EQ(CombinePdfGroup(nullptr, dest, p), crCancel);
    EXPECT_EQ(readAll(dest), bytes);

    // With the task's options the one input gets the output pass too.
    props.PDF()->Encrypt()->SetUserPassword(QStringLiteral("secret"));
    // The input is a new file, since the first one was moved away. The password set above goes
    // into the result, which then cannot be opened without it.
    EXPECT_EQ(combine({pdf("in/again.pdf", 1)}, dest), crOK);
    EXPECT_TRUE(pdftest::pdfInfo(dest).isEmpty());
    EXPECT_EQ(pdftest::pdfInfoField(dest, QStringLiteral("Pages"), QStringLiteral("secret")),
              QStringLiteral("1"));
    EXPECT_EQ(outFolder(), QStringList({"all.pdf"}));
}

TEST_F(CombineFixture, AnExistingDestinationCanBeJoinedInFirst)
{
    for (const bool inProcess : {true, false}) {
        SCOPED_TRACE(inProcess ? "in process" : "qpdf program");
        const QString dest = path("out/all.pdf");
        // Made again in each round, as the round before has left its joined file at this path.
        pdfjoin::makeOutlinedPdf(dest, 2, {{"Earlier", 2, 0}});
        TPDFCombineParams params;
        params.Sources = QStringList{pdf("in/a.pdf", 1), pdf("in/b.pdf", 1)};
        params.AddDestination = true;
        // The names go with Sources and not with the destination that is put in front of them.
        // That one shows its own single outline entry instead, so two names are enough for three
        // files.
        params.DisplayNames = QStringList{"First", "Second"};
        params.JoinInProcess = inProcess;
        ASSERT_EQ(CombinePdfGroup(nullptr, dest, params), crOK);
        EXPECT_EQ(GetPdfPageCount(dest), 4);
        // The two pages already at the destination come first, so the sources start on 3 and 4.
        EXPECT_EQ(outlineLines(dest), QStringList({"Earlier@2", "First@3", "Second@4"}));
        EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
        // Written once in process; without output options the outline is appended to qpdf's
        // file, which is not written again.
        EXPECT_EQ(readAll(dest).count("startxref"), inProcess ? 1 : 2);
    }
}

// The three ways a join can go: in this process, through the qpdf program, through the library
// fallback after the program (here: none installed).
enum TJoiner { jInProcess, jProgram, jLibrary };
const char *joinerName(TJoiner J)
{
    return J == jInProcess ? "in process" : J == jProgram ? "qpdf program" : "library fallback";
}

// Runs the same join through one TJoiner after another. A test passes its parameters to use, which
// sets them for the chosen way, and can protect inputs with locked and read a file's protection
// with showEncryption.
class JoinerFixture : public CombineFixture
{
protected:
    // Pages count as they are here.
    void SetUp() override
    {
        CombineFixture::SetUp();
        // The stub hands this number to the bookmarks. With 1 a file of odd length would move the
        // bookmarks behind it by a page; with 0 the same expected pages hold for joins with the
        // task and for those without one.
        TStubPdfTask::OddPageCount = 0;
    }
    void TearDown() override
    {
        // The number is static and outlives the fixture; the tests that use CombineFixture
        // directly count on 1.
        TStubPdfTask::OddPageCount = 1;
        CombineFixture::TearDown();
    }
    // The program and the library fallback have the same parameters and differ only in whether a
    // qpdf can be found, so the search path is set along with them. The other ways set it back,
    // because the round before may have pointed it to the empty folder.
    void use(TJoiner J, TPDFCombineParams &Params)
    {
        Params.JoinInProcess = J == jInProcess;
        if (J == jLibrary)
            withoutQpdf();
        else
            TBoxedApp::SetSearchPath({});
    }
    // A copy of File protected as other programs protect theirs: no user password, an owner
    // password the user never knew, printing forbidden.
    QString locked(const QString &File, const QString &Name)
    {
        // Encryption of 128 bits in this form counts as weak, and newer qpdf versions write it
        // only with --allow-weak-crypto. It gives revision 3, which can be told from the revision
        // 6 that the output options produce. The empty argument is the user password.
        const pdftest::TToolResult r = pdftest::runTool(
            QStringLiteral("qpdf"), {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                     QString(), QStringLiteral("owner"), QStringLiteral("128"),
                                     QStringLiteral("--print=none"), QStringLiteral("--"), File, path(Name)});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        return path(Name);
    }
    QString showEncryption(const QString &File, const QString &Password = QString())
    {
        QStringList args{QStringLiteral("--show-encryption")};
        if (!Password.isEmpty())
            args << QStringLiteral("--password=") + Password;
        return QString::fromUtf8(pdftest::runTool(QStringLiteral("qpdf"), args << File).Out);
    }
};

TEST_F(JoinerFixture, ProtectedInputsAreReadDecryptedAndTheOutputHasOnlyTheOptionsProtection)
{
    const QString a = pdf("in/a.pdf", 2), b = pdf("in/b.pdf", 1), c = pdf("in/c.pdf", 3);
    const QString lockedA = locked(a, "in/a-locked.pdf"), lockedB = locked(b, "in/b-locked.pdf");
    // Makes sure of the premise: the inputs show revision 3, so that number in the joined file
    // would mean that an input's protection had come along.
    ASSERT_TRUE(showEncryption(lockedA).contains(QLatin1String("R = 3")))
        << showEncryption(lockedA).toStdString();
    // By default qpdf hands the protection of its main file on to the output. The main file is the
    // first input when few are joined, so a protected first input is a case of its own beside one
    // in the middle.
    struct
    {
        const char *Name;
        QStringList Inputs;
        QStringList Outline;
    } const orders[] = {
        {"first protected", {lockedA, b, c}, {"a-locked@1", "b@3", "c@4"}},
        {"middle protected", {a, lockedB, c}, {"a@1", "b-locked@3", "c@4"}},
    };
    for (const auto &order : orders)
        for (const TJoiner joiner : {jInProcess, jProgram, jLibrary})
            for (const QString &password : {QString(), QStringLiteral("joined")}) {
                SCOPED_TRACE(std::string(order.Name) + ", " + joinerName(joiner) + ", password " +
                             password.toStdString());
                // Set in each round, for the empty password too: props lives through all of them
                // and would otherwise keep the protection of the round before.
                props.PDF()->Encrypt()->SetIsEncrypt(!password.isEmpty());
                props.PDF()->Encrypt()->SetUserPassword(password);
                props.PDF()->Encrypt()->SetOwnerPassword(password);
                const QString dest = path("out/all.pdf");
                ASSERT_EQ(combine(order.Inputs, dest, [&](TPDFCombineParams &p) { use(joiner, p); }), crOK)
                    << logText().toStdString();
                EXPECT_FALSE(logText().contains(QLatin1String("already encrypted")));
                const QString shown = showEncryption(dest, password);
                if (password.isEmpty()) {
                    EXPECT_TRUE(shown.contains(QLatin1String("File is not encrypted")))
                        << shown.toStdString();
                } else {
                    // The options' protection: revision 6, the user's password, nothing of the input's.
                    EXPECT_TRUE(shown.contains(QLatin1String("R = 6"))) << shown.toStdString();
                    EXPECT_FALSE(shown.contains(QLatin1String("R = 3")));
                    EXPECT_TRUE(pdftest::pdfText(dest).isEmpty()); // needs the password
                }
                EXPECT_TRUE(pdfjoin::qpdfCheck(dest, password));
                // 2 + 1 + 3 pages, whichever of the inputs was protected.
                EXPECT_EQ(pdftest::pdfInfoField(dest, QStringLiteral("Pages"), password),
                          QStringLiteral("6"));
                EXPECT_EQ(outlineLines(dest, password), order.Outline);
            }
}

TEST_F(JoinerFixture, AnInputThatNeedsAPasswordIsNamedInTheReport)
{
    const QString a = pdf("in/a.pdf", 1), b = pdf("in/b.pdf", 1);
    // Unlike the files from locked, this one has a user password, so it cannot be read without
    // being asked for it.
    pdftest::runTool(QStringLiteral("qpdf"),
                     {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                      QStringLiteral("256"), QStringLiteral("--"), b, path("in/secret.pdf")});
    const QString dest = path("out/all.pdf");
    ASSERT_EQ(combine({a, path("in/secret.pdf")}, dest), crSkip);
    // No file was at the destination, so the partial join may take that name itself instead of
    // going beside it as all(1).pdf.
    EXPECT_EQ(trimmedPages(dest), QStringList({"a1"})); // what could be read
    ASSERT_EQ(controller->Events, std::vector<int>({guiPDFMerge}));
    const TGUIPDFMergeChunk &chunk = controller->Report.Data.at(0);
    const QStringList files = chunk.Files.split(u'\n'), status = chunk.Status.split(u'\n');
    // Entry i of one list belongs to entry i of the other, which holds only while both have the
    // same length.
    ASSERT_EQ(files.size(), status.size());
    EXPECT_EQ(files.last(), path("in/secret.pdf"));
    EXPECT_EQ(status.last(), QStringLiteral("secret.pdf: One of the input files is encrypted"));
}

namespace {

// Three 300 x 400 pages whose outline reaches them through every form of destination: names in
// the catalog's /Dests and strings in the /Names tree, each holding an array or a dictionary
// with /D, through /Dest and through a GoTo action; and one name that is defined nowhere.
QByteArray namedDestinationPdf()
{
    const QByteArray content = "0 0 10 10 re f";
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 14 0 R >>";
    // The references go by position, counted from 1: the catalog is 1, the pages 3 to 5, the
    // outline 6 with its entries 7 to 11, the two tables of names 12 and 13, and the content 14.
    // An object put in between moves the numbers of those behind it.
    return testsupport::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Dests 12 0 R /Names << /Dests 13 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        page,
        page,
        page,
        "<< /Type /Outlines /First 7 0 R /Last 11 0 R /Count 5 >>",
        "<< /Title (Array name) /Parent 6 0 R /Next 8 0 R /Dest /two >>",
        "<< /Title (Dictionary name) /Parent 6 0 R /Prev 7 0 R /Next 9 0 R /Dest /three >>",
        "<< /Title (Array string) /Parent 6 0 R /Prev 8 0 R /Next 10 0 R /A << /S /GoTo /D (intro) >> >>",
        "<< /Title (Dictionary string) /Parent 6 0 R /Prev 9 0 R /Next 11 0 R /Dest (end) >>",
        "<< /Title (Missing) /Parent 6 0 R /Prev 10 0 R /Dest /nowhere >>",
        "<< /two [4 0 R /XYZ 0 300 0] /three << /D [5 0 R /FitH 250] >> >>",
        "<< /Names [(end) << /D [5 0 R /XYZ null 120 null] >> (intro) [3 0 R /Fit]] >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
}

// The top each outline entry shows, by title, from the joined file's own objects.
std::map<QString, double> outlineTops(const QString &FileName, const QString &Password = QString())
{
    std::map<QString, double> tops;
    const QJsonObject json = pdftest::qpdfJson(FileName, Password);
    // In qpdf's JSON the second element of this array maps each object's name to the object.
    // Streams have no "value" member, so they come out as empty objects in the loop and are passed
    // over.
    const QJsonObject objects = json.value("qpdf").toArray().at(1).toObject();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject value = it.value().toObject().value("value").toObject();
        const QJsonArray dest = value.value("/Dest").toArray();
        // Five elements are the page, /XYZ, left, top and zoom, so index 3 is the top. The first
        // two characters of a title are the u: that marks a text string in this JSON. An entry
        // with another form of destination stays out of the map, and a test asking for it with
        // at() fails.
        if (value.contains("/Title") && dest.size() == 5)
            tops[value.value("/Title").toString().mid(2)] = dest.at(3).toDouble();
    }
    return tops;
}

} // namespace

TEST_F(JoinerFixture, NamedDestinationsLeadToTheirPagesAndPositions)
{
    const QString named = path("in/named.pdf");
    ASSERT_TRUE(writeAll(named, namedDestinationPdf()));
    const QString before = pdf("in/before.pdf", 2), after = pdf("in/after.pdf", 1);
    // The expected pages are those in named.pdf plus the pages ahead of it: Array name leads to
    // its page 2, which is 4 behind before.pdf and 2 when it comes first. The entry whose name is
    // defined nowhere is kept and leads to the first page of its file, 3 or 1.
    struct
    {
        const char *Name;
        QStringList Inputs;
        QStringList Outline;
    } const orders[] = {
        {"named second",
         {before, named},
         {"before@1", "named@3", "  Array name@4", "  Dictionary name@5", "  Array string@3",
          "  Dictionary string@5", "  Missing@3"}},
        // The first input's own outline keeps working.
        {"named first",
         {named, after},
         {"named@1", "  Array name@2", "  Dictionary name@3", "  Array string@1", "  Dictionary string@3",
          "  Missing@1", "after@4"}},
    };
    for (const auto &order : orders)
        for (const TJoiner joiner : {jInProcess, jProgram, jLibrary}) {
            SCOPED_TRACE(std::string(order.Name) + ", " + joinerName(joiner));
            // A new log for each round, so that the warning looked for at its end has to come from
            // this join.
            QFile::remove(log.Filename());
            const QString dest = path("out/all.pdf");
            ASSERT_EQ(combine(order.Inputs, dest, [&](TPDFCombineParams &p) { use(joiner, p); }), crOK)
                << logText().toStdString();
            EXPECT_EQ(outlineLines(dest), order.Outline);
            EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
            // Positions come along; an entry without one shows its page from the top.
            const std::map<QString, double> tops = outlineTops(dest);
            // 300 and 120 come from /XYZ arrays and 250 from /FitH. The string intro leads to a
            // /Fit, which gives no position, so its entry shows the top of the page at 400.
            EXPECT_EQ(tops.at(QStringLiteral("Array name")), 300);
            EXPECT_EQ(tops.at(QStringLiteral("Dictionary name")), 250);
            EXPECT_EQ(tops.at(QStringLiteral("Dictionary string")), 120);
            EXPECT_EQ(tops.at(QStringLiteral("Array string")), 400);
            EXPECT_TRUE(logText().contains(QStringLiteral("points nowhere in its file")))
                << logText().toStdString();
            EXPECT_TRUE(logText().contains(QStringLiteral("named.pdf: Missing")));
        }
}

namespace {

// A one-page PDF of the given header version with a filled-in text field "name".
QByteArray formPdf(const QByteArray &Version)
{
    const QByteArray ap = "/Tx BMC BT /Helv 12 Tf 2 10 Td (Ada) Tj ET EMC";
    // Object 4 is field and widget in one: the form in the catalog lists it as a field and the
    // page as an annotation. After a join both have to lead to the same object for the field to
    // stay on its page.
    QByteArray pdf = testsupport::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << "
        "/Helv 6 "
        "0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R] /Contents 5 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [20 100 200 130] /P 3 0 R /F 4 "
        "/DA "
        "(/Helv 12 Tf 0 g) /AP << /N 7 0 R >> >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources << /Font << /Helv 6 0 R >> >> "
        "/Length " +
            QByteArray::number(ap.size()) + " >>\nstream\n" + ap + "\nendstream",
    });
    // The version is expected to be three characters, such as 1.6: the header then keeps its eight
    // bytes and the offsets of the objects stay right.
    pdf.replace(0, 8, "%PDF-" + Version);
    return pdf;
}

} // namespace

TEST_F(JoinerFixture, FormsAndTheVersionComeThroughEveryJoiner)
{
    const QString form = path("in/form.pdf");
    ASSERT_TRUE(writeAll(form, formPdf("1.6")));
    const QString plain = pdf("in/plain.pdf", 2);
    // The form hangs on the catalog of its file. With the plain file first, it has to be carried
    // over into a joined file that began without a form.
    for (const bool formFirst : {true, false})
        for (const TJoiner joiner : {jInProcess, jProgram, jLibrary}) {
            SCOPED_TRACE(std::string(formFirst ? "form first, " : "form last, ") + joinerName(joiner));
            const QString dest = path("out/all.pdf");
            // An old 1.3 file at the destination hands nothing on.
            ASSERT_TRUE(writeAll(dest, "%PDF-1.3\n% an old join\n"));
            TPDFCombineParams params;
            params.Sources = formFirst ? QStringList{form, plain} : QStringList{plain, form};
            use(joiner, params);
            ASSERT_EQ(CombinePdfGroup(nullptr, dest, params), crOK);
            EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
            EXPECT_TRUE(readAll(dest).startsWith("%PDF-1.6"));
            const QJsonObject json = pdftest::qpdfJson(dest);
            const QJsonArray fields = json.value("acroform").toObject().value("fields").toArray();
            // Exactly one: the field is neither lost nor entered a second time.
            ASSERT_EQ(fields.size(), 1)
                << QJsonDocument(json.value("acroform").toObject()).toJson().toStdString();
            EXPECT_EQ(fields.at(0).toObject().value("fullname").toString(), QStringLiteral("name"));
            EXPECT_EQ(fields.at(0).toObject().value("value").toString(), QStringLiteral("u:Ada"));
            // The field goes with its page: 1, or 3 when the two plain pages come before it.
            EXPECT_EQ(fields.at(0).toObject().value("pageposfrom1").toInt(), formFirst ? 1 : 3);
            EXPECT_EQ(outlineLines(dest),
                      formFirst ? QStringList({"form@1", "plain@2"}) : QStringList({"plain@1", "form@3"}));
        }
}

TEST_F(JoinerFixture, AThousandInputsJoinWithoutASilentFallback)
{
    const QString one = pdf("in/one.pdf", 1);
    QStringList inputs;
    for (int i = 0; i < 1000; ++i) {
        // Four digits with leading zeros, so the names run from p0000 to p0999 and the last one
        // belongs to page 1000.
        const QString name = path(QStringLiteral("in/p%1.pdf").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(one, name));
        inputs << name;
    }
    // The time-out grows with the inputs: far beyond the fixed ten seconds for a thousand.
    EXPECT_EQ(QpdfTimeout(10000, 1000, 1000, 1000 * 10240), 10000 + 100000 + 20000 + 1000 * 1000);
    // The library fallback is left out, since the point is that neither of the other two ways has
    // to turn to it.
    for (const TJoiner joiner : {jInProcess, jProgram}) {
        SCOPED_TRACE(joinerName(joiner));
        QFile::remove(log.Filename());
        const QString dest = path("out/all.pdf");
        ASSERT_EQ(combine(inputs, dest, [&](TPDFCombineParams &p) { use(joiner, p); }), crOK);
        EXPECT_EQ(GetPdfPageCount(dest), 1000);
        const QStringList outline = outlineLines(dest);
        ASSERT_EQ(outline.size(), 1000);
        EXPECT_EQ(outline.at(999), QStringLiteral("p0999@1000"));
        EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
        const QString text = logText();
        // A good result alone would not show this, because the fallback gives a whole file too.
        // The log tells: this line would mean that the library had started, the next one that the
        // program had run out of time, and the last appears only when the program did the work.
        EXPECT_FALSE(text.contains(QLatin1String("MergeFileList Start")));
        EXPECT_FALSE(text.contains(QLatin1String("did not finish")));
        EXPECT_EQ(text.contains(QLatin1String("QPDF Combine end. Result - True")), joiner == jProgram);
    }
}

TEST_F(JoinerFixture, AQpdfTimeOutIsLoggedBeforeTheLibraryJoins)
{
    standIn(QStringLiteral("echo $$ > '%1'\nexec sleep 60").arg(path("pid.txt")));
    const QString dest = path("out/all.pdf");
    ASSERT_EQ(combine({pdf("in/a.pdf", 1), pdf("in/b.pdf", 2)}, dest,
                      [](TPDFCombineParams &p) {
                          p.JoinInProcess = false;
                          // A base of a tenth of a second keeps the test short. What is added for
                          // two small files leaves the limit below one second, as the pattern for
                          // the log message demands.
                          p.QpdfBaseTimeout = 100;
                      }),
              crOK);
    EXPECT_EQ(GetPdfPageCount(dest), 3);
    const QString text = logText();
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("qpdf did not finish within 0\\.\\d s \\(2 files\\) and was stopped"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the library joins them")));
    EXPECT_TRUE(pdfjoin::processGone(readAll(path("pid.txt")).trimmed().toLongLong()));
}

TEST_F(JoinerFixture, TheSameFileTwiceKeepsEachDisplayName)
{
    const QString a = pdf("in/a.pdf", 2);
    for (const TJoiner joiner : {jInProcess, jProgram}) {
        SCOPED_TRACE(joinerName(joiner));
        TPDFCombineParams params;
        params.Sources = QStringList{a, a};
        // The names go by the place in the list. Looked up by path, both copies would get the same
        // name.
        params.DisplayNames = QStringList{"First copy", "Second copy"};
        use(joiner, params);
        const QString dest = path("out/all.pdf");
        ASSERT_EQ(CombinePdfGroup(nullptr, dest, params), crOK);
        EXPECT_EQ(outlineLines(dest), QStringList({"First copy@1", "Second copy@3"}));
    }
}

// The join in one pass gives what the join through the qpdf program gave: the same pages, page
// sizes and bookmarks.
TEST_F(JoinerFixture, TheOnePassJoinGivesWhatTheProgramJoinGave)
{
    pdfjoin::makeOutlinedPdf(path("in/book.pdf"), 4, {{"Part 1", 1, 0}, {"Chapter", 2, 1}, {"Part 2", 4, 0}});
    pdftest::makeTextPdf(path("in/wide.pdf"), 2, QStringLiteral("Wide"), QSizeF(842, 595));
    pdfjoin::makeOutlinedPdf(path("in/single.pdf"), 2, {{"Only entry", 2, 0}});
    const QStringList inputs{path("in/book.pdf"), path("in/wide.pdf"), path("in/single.pdf")};
    // Indexed by TJoiner, where jInProcess is 0 and jProgram is 1. Below, the outline of the join
    // in one pass is compared with the literal list and the program's outline with that, although
    // the program runs first.
    QStringList outlines[2], texts[2], sizes[2];
    for (const TJoiner joiner : {jProgram, jInProcess}) {
        TPDFCombineParams params;
        params.Sources = inputs;
        use(joiner, params);
        const QString dest = path(joiner == jProgram ? "out/program.pdf" : "out/one-pass.pdf");
        ASSERT_EQ(CombinePdfGroup(nullptr, dest, params), crOK);
        outlines[joiner] = outlineLines(dest);
        texts[joiner] = pdfjoin::pageTexts(dest);
        sizes[joiner] = pdftest::pageSizes(dest);
    }
    // book.pdf has two top entries, so it keeps a node of its own with the entries a level deeper.
    // The single entry of single.pdf stands for its file: page 2 behind 4 + 2 pages is 8.
    EXPECT_EQ(outlines[0],
              QStringList({"book@1", "  Part 1@1", "    Chapter@2", "  Part 2@4", "wide@5", "Only entry@8"}));
    EXPECT_EQ(outlines[1], outlines[0]);
    EXPECT_EQ(texts[1], texts[0]);
    EXPECT_EQ(texts[0].size(), 8);
    EXPECT_EQ(sizes[1], sizes[0]);
}

namespace {

// A one-page PDF claiming PDF/A-1b as another program writes it: the identification as attributes
// of the XMP beside a title, and an output intent. PageExtra goes into the page.
QByteArray claimedPdf(const QByteArray &PageExtra = QByteArray())
{
    // The claim sits in attributes of the very element that holds the title. It can be taken out
    // only by itself; dropping the whole element would lose the title with it.
    const QByteArray xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"1\" pdfaid:conformance=\"B\">"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Kept title</rdf:li></rdf:Alt></dc:title>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    const QByteArray content = "BT /F1 24 Tf 20 100 Td (Claimed) Tj ET";
    return testsupport::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [6 0 R] >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 "
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> " +
            PageExtra + " >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size()) + " >>\nstream\n" + xmp +
            "\nendstream",
        "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) >>",
    });
}

// The XMP as poppler reads it, and whether the file says it is PDF/A anywhere.
QByteArray xmpOf(const QString &FileName)
{
    return pdftest::runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), FileName}).Out;
}
bool claimsPdfA(const QString &FileName)
{
    // The claim can stand in two places, in the XMP and in the output intent among the objects.
    // One of them left behind is enough to count as a claim.
    return xmpOf(FileName).contains("pdfaid") ||
           pdftest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), FileName})
               .Out.contains("GTS_PDFA1");
}

} // namespace

TEST_F(JoinerFixture, AJoinClaimsPdfAOnlyWhereItsOutputPassFoundIt)
{
    // This program's PDF/A-2b and another program's PDF/A-1b, each joined in first.
    const QString ours = pdf("in/ours.pdf", 2);
    {
        // The output pass is run directly in its final form, without a task or an owner, so this
        // file carries the claim exactly as the program itself writes it.
        TPDFFileProperties archive(nullptr);
        archive.SetPDFA(true);
        ASSERT_TRUE(archive.ApplyOutputPass(ours, pofFinal));
    }
    const QString theirs = path("in/theirs.pdf");
    ASSERT_TRUE(writeAll(theirs, claimedPdf()));
    // Both files have to make the claim beforehand, or its absence after the join would show
    // nothing.
    ASSERT_TRUE(claimsPdfA(ours) && claimsPdfA(theirs));
    const QString plain = pdf("in/plain.pdf", 1);
    const QString dest = path("out/all.pdf");
    // Metadata and output intent hang on the catalog, and what hangs on the first input's catalog
    // comes along into the joined file, as the title kept below shows. So the file that makes the
    // claim is put first.
    for (const QString &first : {ours, theirs})
        for (const TJoiner joiner : {jInProcess, jProgram, jLibrary})
            for (const bool withTask : {true, false}) {
                SCOPED_TRACE(first.toStdString() + ", " + joinerName(joiner) +
                             (withTask ? ", PDF/A off" : ", no output options"));
                TPDFCombineParams params;
                params.Sources = QStringList{first, plain};
                use(joiner, params);
                ASSERT_EQ(CombinePdfGroup(withTask ? task.get() : nullptr, dest, params), crOK)
                    << logText().toStdString();
                EXPECT_FALSE(claimsPdfA(dest)) << xmpOf(dest).toStdString();
                EXPECT_EQ(GetPdfPageCount(dest), GetPdfPageCount(first) + 1);
                EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
                // Only the claim went: the rest of the XMP stays.
                if (first == theirs) {
                    EXPECT_TRUE(xmpOf(dest).contains("Kept title")) << xmpOf(dest).toStdString();
                }
            }

    // PDF/A on: claimed where the joined content meets the level, not where a later input's hidden
    // note keeps it from it, though the first input claimed it.
    props.PDF()->SetPDFA(true);
    ASSERT_EQ(combine({ours, plain}, dest), crOK);
    // The level is written as an element here, unlike the attributes in claimedPdf, and part 2 is
    // the level of this program's own output pass.
    EXPECT_TRUE(xmpOf(dest).contains("<pdfaid:part>2</pdfaid:part>")) << xmpOf(dest).toStdString();
    const QString noted = path("in/noted.pdf");
    // The flags value 6 is 2 + 4, hidden and to be printed. The hidden annotation is what the
    // output pass names as its reason in the log.
    ASSERT_TRUE(writeAll(noted, claimedPdf("/Annots [<< /Type /Annot /Subtype /Text /Rect [10 150 30 170] "
                                           "/F 6 /Contents (hidden) >>]")));
    QFile::remove(log.Filename());
    // The join is whole and so answered with crOK; that the claim was withheld shows only in the
    // log and in the file.
    ASSERT_EQ(combine({ours, noted}, dest), crOK);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("written without the PDF/A-2b identification: hidden annotation Text")))
        << logText().toStdString();
    EXPECT_FALSE(claimsPdfA(dest)) << xmpOf(dest).toStdString();
    EXPECT_EQ(GetPdfPageCount(dest), 3);
}

TEST_F(JoinerFixture, TheInputsThatReadAreJoinedAndEachOneLeftOutIsLoggedWithItsReason)
{
    const QString a = pdf("in/a.pdf", 2), b = pdf("in/b.pdf", 1);
    // The bytes in memory are cut for the truncated case, while the file on disk is the one qpdf
    // encrypts into secret.pdf.
    const QByteArray whole = readAll(pdf("in/whole.pdf", 1));
    const QString secret = path("in/secret.pdf");
    ASSERT_EQ(pdftest::runTool(QStringLiteral("qpdf"),
                               {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                                QStringLiteral("256"), QStringLiteral("--"), path("in/whole.pdf"), secret})
                  .Exit,
              0);
    struct
    {
        const char *Name;
        QByteArray Bytes; // empty: the protected file
        const char *Reason;
    } const cases[] = {
        // Cut off before its page tree: nothing of it can be read.
        {"truncated", whole.left(whole.indexOf(" obj") + 40), "damaged"},
        {"junk", "%PDF-1.4\nnothing here", "damaged"},
        {"not a PDF", QByteArray("PK\x03\x04\x14\x00\x00\x00", 8).repeated(40), "damaged"},
        {"user password", QByteArray(), "encrypted"},
    };
    const QString dest = path("out/all.pdf");
    for (const auto &c : cases)
        for (const TJoiner joiner : {jInProcess, jProgram, jLibrary}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + joinerName(joiner));
            QString bad = secret;
            if (!c.Bytes.isEmpty()) {
                bad = path("in/bad.pdf");
                ASSERT_TRUE(writeAll(bad, c.Bytes));
            }
            const QByteArray before = readAll(bad);
            QFile::remove(log.Filename());
            // A file left from the round before would send the partial join to all(1).pdf, so the
            // destination is cleared each time.
            QFile::remove(dest);
            ASSERT_EQ(combine({a, bad, b}, dest, [&](TPDFCombineParams &p) { use(joiner, p); }), crSkip)
                << logText().toStdString();
            EXPECT_EQ(trimmedPages(dest), QStringList({"a1", "a2", "b1"}));
            EXPECT_EQ(outlineLines(dest), QStringList({"a@1", "b@3"}));
            EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
            // An input that is left out is neither repaired nor moved nor removed.
            EXPECT_EQ(readAll(bad), before);
            EXPECT_EQ(outFolder(), QStringList({"all.pdf"}));
            const QString text = logText();
            const QString name = QFileInfo(bad).fileName();
            // The pattern stays within one line: an error whose quoted text starts with the file's
            // name and gives the reason before the closing quote. Name and reason therefore come
            // from the same message and not from two different ones.
            EXPECT_TRUE(
                text.contains(QRegularExpression(QStringLiteral("(^|\n)error\t[^\n]*\"%1: [^\"]*%2")
                                                     .arg(QRegularExpression::escape(name), c.Reason))))
                << text.toStdString();
            EXPECT_TRUE(text.contains(
                QStringLiteral("Not every file could be joined: 2 of 3 files are in the joined file")));
        }
}

// Inputs deleted or emptied meanwhile are left out, each named; with none left nothing is written,
// and a join without them never takes the place of the file at the destination.
TEST_F(JoinerFixture, MissingAndEmptyInputsAreLeftOutByNameAndNeverReplaceTheDestination)
{
    const QString dest = path("out/all.pdf");
    // Where a partial join goes when the destination already holds a file.
    const QString beside = path("out/all(1).pdf");
    const QString gone = path("in/gone.pdf"), empty = path("in/empty.pdf");
    const QString a = path("in/a.pdf"), b = path("in/b.pdf");
    const QByteArray earlier = readAll(pdf("in/earlier.pdf", 1));
    const struct
    {
        const char *Name;
        QStringList Inputs;
        QStringList Pages; // of the partial join; none: nothing is written
    } cases[] = {
        {"missing and empty", {gone, empty}, {}},
        {"one missing beside one", {a, gone}, {"a1", "a2"}},
        {"missing and empty among two", {a, gone, empty, b}, {"a1", "a2", "b1"}},
    };
    for (const auto &c : cases)
        for (const bool before : {true, false})
            for (const TJoiner joiner : {jInProcess, jProgram, jLibrary}) {
                SCOPED_TRACE(std::string(c.Name) + (before ? ", over an earlier file, " : ", ") +
                             joinerName(joiner));
                QFile::remove(log.Filename());
                QFile::remove(dest);
                QFile::remove(beside);
                // A lone input that is joined is used up, as a batch's parts are.
                pdf("in/a.pdf", 2);
                pdf("in/b.pdf", 1);
                ASSERT_TRUE(writeAll(empty, QByteArray()));
                if (before) {
                    ASSERT_TRUE(writeAll(dest, earlier));
                }
                // An input that is left out makes the join incomplete, even where only one other
                // remains and all of its pages arrive. So no case here ends with crOK.
                EXPECT_EQ(combine(c.Inputs, dest, [&](TPDFCombineParams &p) { use(joiner, p); }), crSkip);
                const QString partial = before ? beside : dest;
                if (before) {
                    EXPECT_EQ(readAll(dest), earlier);
                }
                if (c.Pages.isEmpty()) {
                    // With nothing to join no file without pages is written, and the folder is as
                    // it was: empty, or with the earlier file alone.
                    EXPECT_EQ(outFolder(), before ? QStringList({"all.pdf"}) : QStringList());
                } else {
                    EXPECT_EQ(trimmedPages(partial), c.Pages);
                    EXPECT_TRUE(pdfjoin::qpdfCheck(partial));
                    EXPECT_EQ(outFolder().size(), before ? 2 : 1);
                }
                const QString text = logText();
                // Only the inputs of the present case are looked for. Each has to be named with
                // its full path and its own reason, missing for the one and empty for the other.
                for (const QString &input : {gone, empty}) {
                    if (c.Inputs.contains(input)) {
                        EXPECT_TRUE(text.contains(
                            QRegularExpression(QStringLiteral("(^|\n)error\t[^\n]*\"%1\"\t\"Its PDF is %2")
                                                   .arg(QRegularExpression::escape(input),
                                                        input == gone ? "missing" : "empty"))))
                            << text.toStdString();
                    }
                }
                if (!c.Pages.isEmpty() && before) {
                    EXPECT_TRUE(text.contains(beside + QStringLiteral("; the file that was there is kept")))
                        << text.toStdString();
                }
            }
}

TEST_F(JoinerFixture, ARepairedInputIsJoinedWithAWarning)
{
    // Its cross-reference table is not where the file says: qpdf and the library rebuild it.
    QByteArray damaged = readAll(pdf("in/whole.pdf", 2));
    const qsizetype at = damaged.lastIndexOf("startxref\n");
    ASSERT_GT(at, 0);
    // The word startxref and its line break are ten characters, so the number begins at at + 10
    // and runs to the next line break. No object lies behind it, so its new length moves none, and
    // only the pointer to the table is wrong.
    damaged.replace(at + 10, damaged.indexOf('\n', at + 10) - at - 10, "9999999");
    const QString cut = path("in/cut.pdf");
    ASSERT_TRUE(writeAll(cut, damaged));
    ASSERT_NE(pdftest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), cut}).Exit, 0);
    const QString dest = path("out/all.pdf");
    for (const TJoiner joiner : {jInProcess, jProgram, jLibrary}) {
        SCOPED_TRACE(joinerName(joiner));
        QFile::remove(log.Filename());
        // A file that could be repaired gives all of its pages, so the join is whole and answered
        // with crOK. The damage shows only as a warning in the log, without the message about
        // files that were left out.
        ASSERT_EQ(combine({pdf("in/a.pdf", 1), cut, pdf("in/b.pdf", 1)}, dest,
                          [&](TPDFCombineParams &p) { use(joiner, p); }),
                  crOK)
            << logText().toStdString();
        EXPECT_EQ(trimmedPages(dest), QStringList({"a1", "whole1", "whole2", "b1"}));
        EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
        const QString text = logText();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(
            "(^|\n)warning\t[^\n]*cut\\.pdf\"\t\"The file is damaged and was joined as far as it "
            "could be repaired"))))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Not every file")));
    }
}

TEST_F(CombineFixture, ABatchPartThatCannotBeReadIsKeptBesideTheOthersJoined)
{
    writeAll(path("in/one.xml"), "2");
    // For this word the stub writes a file without pages and still answers crOK, so the batch
    // learns that something is wrong only when it comes to the join.
    writeAll(path("in/two.xml"), "junk");
    writeAll(path("in/three.xml"), "1");
    for (const char *name : {"one", "two", "three"})
        props.List()->Add(path(QStringLiteral("in/%1.xml").arg(QLatin1String(name))));
    props.SetCombineFiles(true);
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    const QString dest = path("out/all.pdf");
    props.SetDestination(dest);
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute());
    EXPECT_EQ(trimmedPages(dest), QStringList({"one1", "one2", "three1"}));
    // The unread part takes no page and no bookmark: three follows directly on the two pages of
    // one.
    EXPECT_EQ(outlineLines(dest), QStringList({"one@1", "three@3"}));
    // The part that could not be joined is kept as an output of its own; the joined ones are in
    // the joined file only.
    const QStringList files = outFolder();
    ASSERT_EQ(files.size(), 2) << files.join(u'|').toStdString();
    // The kept part's name is not laid down here. It is simply whichever of the two files is not
    // the joined one, and it is recognised by its bytes.
    const QString kept = files.at(files.at(0) == QLatin1String("all.pdf") ? 1 : 0);
    EXPECT_EQ(readAll(path("out/" + kept)), "%PDF-1.4\nnot really\n");
    const QString text = logText();
    EXPECT_TRUE(text.contains(QLatin1String("Converted part of ") + path("in/two.xml")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("combine skipped")));
}

namespace {

// Three 300 x 400 pages; the first has links to the other two through every named form (a
// name in /Dests, a string in the /Names tree, a GoTo action with a string) and one explicit:
// each leads to a later page of its own file.
QByteArray namedLinksPdf()
{
    const QByteArray content = "0 0 10 10 re f";
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 9 0 R %1>>";
    auto pageWith = [&](const QByteArray &Extra) { return QByteArray(page).replace("%1", Extra); };
    // The references go by position again: the tables of names are 6 and 7, the links 8 and 10 to
    // 12, with the shared content at 9 between them, which is why the first page's list of
    // annotations leaves 9 out.
    return testsupport::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R /Dests 6 0 R /Names << /Dests 7 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        pageWith("/Annots [8 0 R 10 0 R 11 0 R 12 0 R] "),
        pageWith(""),
        pageWith(""),
        "<< /two [4 0 R /XYZ 0 300 0] >>",
        "<< /Names [(end) << /D [5 0 R /FitH 120] >>] >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /F 4 /Dest /two >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Annot /Subtype /Link /Rect [10 40 60 60] /F 4 /A << /S /GoTo /D (end) >> >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 70 60 90] /F 4 /Dest (end) >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 100 60 120] /F 4 /Dest [4 0 R /Fit] >>",
    });
}

} // namespace

TEST_F(JoinerFixture, TheLinksOfEveryInputLandOnTheirPages)
{
    const QString named = path("in/named.pdf");
    ASSERT_TRUE(writeAll(named, namedLinksPdf()));
    // In the order of the page's annotations: the name two leads to page 2, the string end to page
    // 3 once through an action and once directly, and the explicit link to page 2.
    ASSERT_EQ(pdfjoin::linkTargets(named, 1), std::vector<int>({2, 3, 3, 2}));
    const QString before = pdf("in/before.pdf", 2), after = pdf("in/after.pdf", 1);
    // Pages holds the first page of each copy. With another file between the copies, three pages
    // of the first and two of before.pdf lie ahead of the second, so it starts on 6 and its links
    // have to lead to 7, 8, 8 and 7.
    struct
    {
        const char *Name;
        QStringList Inputs;
        std::vector<int> Pages; // where each copy of named.pdf's first page lands
    } const orders[] = {
        {"named second", {before, named}, {3}},
        {"named third", {before, after, named}, {4}},
        {"named first", {named, after}, {1}},
        // The first copy's names stay in the catalog: the second copy's links must not go by them.
        // qpdf shares the annotations of a page it takes twice from one file: setting where the
        // later copy's links lead must not move the earlier copy's.
        {"named twice", {named, named}, {1, 4}},
        {"named three times", {named, named, named}, {1, 4, 7}},
        {"named twice with another between", {named, before, named}, {1, 6}},
    };
    const QString dest = path("out/all.pdf");
    for (const auto &order : orders)
        for (const TJoiner joiner : {jInProcess, jProgram, jLibrary}) {
            SCOPED_TRACE(std::string(order.Name) + ", " + joinerName(joiner));
            ASSERT_EQ(combine(order.Inputs, dest, [&](TPDFCombineParams &p) { use(joiner, p); }), crOK)
                << logText().toStdString();
            // Each copy's links lead to its own second and third pages.
            for (const int page : order.Pages)
                EXPECT_EQ(pdfjoin::linkTargets(dest, page),
                          std::vector<int>({page + 1, page + 2, page + 2, page + 1}))
                    << "copy at page " << page;
            EXPECT_TRUE(pdfjoin::qpdfCheck(dest));
        }
}

} // namespace

#include "PDFCombineTest.moc"
