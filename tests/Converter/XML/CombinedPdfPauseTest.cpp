// A batch of XML files joined into one PDF, paused through its progress window and resumed from
// the resume file as a later start of the program would: the joined file holds every file once,
// in order, with one bookmark each. Read back with qpdf and poppler's tools.
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "HighlightTestSupport.h"
#include "RecordingController.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using testsupport::runTool;

namespace {

// The converter whose progress window is "clicked": Pause is pressed at the given progress call
// of the given file (call 1 is the file's start, before its task runs; later calls come from the
// task while it renders).
class TPausingConverter : public TCustomConverter
{
public:
    TPausingConverter(TCustomProperties *Properties, int File, int Call)
        : TCustomConverter(Properties), FFile(File), FCall(Call)
    {
    }
    bool Pressed = false;

protected:
    std::unique_ptr<TCommonProgressDialog> CreateProgressDialog() override
    {
        auto dialog = std::make_unique<TCommonProgressDialog>();
        auto clock = std::make_shared<qint64>(0);
        // Every progress call is a refresh, so every call runs the pump.
        dialog->SetClock([clock] { return *clock += 1000; });
        TCommonProgressDialog *d = dialog.get();
        dialog->SetEventPump([this, d] {
            if (d->Processed() != FFile || Pressed)
                return;
            if (++FCalls == FCall) {
                d->SetPause(true);
                d->SetCancel(true);
                Pressed = true;
            }
        });
        return dialog;
    }

private:
    int FFile, FCall;
    int FCalls = 0;
};

QStringList outlineTitles(const QString &Pdf)
{
    const testsupport::TToolRun run = runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), Pdf});
    QStringList titles;
    for (const QJsonValue &item :
         QJsonDocument::fromJson(run.Out.toUtf8()).object().value(QStringLiteral("outlines")).toArray())
        titles << item.toObject().value(QStringLiteral("title")).toString();
    return titles;
}

int pageCount(const QString &Pdf)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(runTool(QStringLiteral("pdfinfo"), {Pdf}).Out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

struct TPausePoint
{
    int File; // the file of the run (from 1) during which Pause is pressed
    int Call; // the progress call of that file
};

struct TPauseCase
{
    const char *Name;
    std::vector<TPausePoint> Pauses; // one run each, every one after the first resumed
    int Left;                        // files the last resumed run converts
};

void PrintTo(const TPauseCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class CombinedPdfPauseTest : public ::testing::TestWithParam<TPauseCase>
{
protected:
    static void SetUpTestSuite()
    {
        highlight::registerHighlightTasks();
        registerHclHTMPDFTask();
        ConverterManager().UnregisterCombine(QStringLiteral("PDF"));
        registerPDFCombine();
    }
    void SetUp() override
    {
        if (!testsupport::havePdfTools())
            GTEST_SKIP() << "qpdf or poppler-utils missing";
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        savedUserData = UserDataFolder();
        UserDataFolder() = root + QStringLiteral("user/");
    }
    void TearDown() override { UserDataFolder() = savedUserData; }

    QTemporaryDir dir;
    QString root, savedUserData;
};

const char *const kNames[] = {"alpha", "beta", "gamma", "delta"};

TEST_P(CombinedPdfPauseTest, ResumedRunJoinsEveryFileOnceInOrder)
{
    const TPauseCase c = GetParam();
    QStringList sources;
    for (const char *name : kNames) {
        const QString file = root + QStringLiteral("in/%1.xml").arg(QLatin1String(name));
        ASSERT_TRUE(testsupport::writeAll(file, QByteArray("<doc><item>") + name + "-text</item></doc>"));
        sources << file;
    }
    const QString joined = root + QStringLiteral("out/all.pdf");
    auto controller = std::make_shared<TRecordingController>();

    bool first = true;
    for (const TPausePoint &pause : c.Pauses) {
        TXMLProperties props;
        if (first) {
            props.SetConvertType(xctPDF);
            props.SetCombineFiles(true);
            for (const QString &s : sources)
                props.List()->Add(s);
            props.List()->FindBasePath();
            props.SetDestination(joined);
        } else {
            ASSERT_TRUE(LoadPausedWork(&props));
        }
        first = false;
        TPausingConverter converter(&props, pause.File, pause.Call);
        converter.SetController(controller);
        converter.Execute();
        ASSERT_TRUE(converter.Pressed);
        // Nothing is joined until the batch is whole.
        EXPECT_FALSE(QFileInfo::exists(joined));
        ASSERT_TRUE(QFileInfo::exists(PausedWorkFileName()));
    }

    // A later start of the program: a fresh option set from the resume file.
    TXMLProperties resumed;
    ASSERT_TRUE(LoadPausedWork(&resumed));
    EXPECT_TRUE(resumed.CombineFiles());
    EXPECT_EQ(resumed.Destination(), joined);
    EXPECT_EQ(resumed.List()->Count(), c.Left);
    resumed.NoGUI = true;
    {
        TCustomConverter converter(&resumed);
        converter.SetController(controller);
        EXPECT_TRUE(converter.Execute());
    }
    EXPECT_TRUE(controller->Messages.isEmpty()) << controller->Messages.join(u'|').toStdString();

    ASSERT_TRUE(QFileInfo::exists(joined));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), joined}).Code, 0);
    EXPECT_EQ(pageCount(joined), 4);
    const QString text = runTool(QStringLiteral("pdftotext"), {joined, QStringLiteral("-")}).Out;
    qsizetype at = -1;
    for (const char *name : kNames) {
        const QString word = QLatin1String(name) + QStringLiteral("-text");
        EXPECT_EQ(text.count(word), 1) << word.toStdString();
        const qsizetype next = text.indexOf(word);
        EXPECT_GT(next, at) << word.toStdString();
        at = next;
    }
    const QStringList titles = outlineTitles(joined);
    ASSERT_EQ(titles.size(), 4) << titles.join(u'|').toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(titles[i].contains(QLatin1String(kNames[i]))) << titles[i].toStdString();
    // The kept parts went into the joined file.
    EXPECT_TRUE(QDir(PausedPartsFolder()).entryList(QDir::Files).isEmpty());
}

// A batch paused after a file whose wide line needed a sheet of its own saves the paper the
// user chose, and the resumed batch starts from it.
class PausedPaperTest : public CombinedPdfPauseTest
{
};

TEST_F(PausedPaperTest, APausedBatchSavesTheUsersPaper)
{
    QByteArray line;
    for (int i = 0; line.size() < 11213; ++i)
        line += "c" + QByteArray::number(i % 10);
    const QString wide = root + QStringLiteral("in/wide.xml"), plain = root + QStringLiteral("in/plain.xml");
    ASSERT_TRUE(testsupport::writeAll(wide, "<t>" + line + "</t>\n"));
    ASSERT_TRUE(testsupport::writeAll(plain, "<doc><item>plain-text</item></doc>"));
    TXMLProperties props;
    props.SetConvertType(xctPDF);
    props.SetCombineFiles(true);
    props.List()->Add(wide);
    props.List()->Add(plain);
    props.List()->FindBasePath();
    props.SetDestination(root + QStringLiteral("out/all.pdf"));
    const TPaperProperties *paper = props.Paper();
    const TPaperSize size = paper->Size();
    const TPaperOptions options = paper->Options();
    // Paused as the second file starts, after the wide one.
    TPausingConverter converter(&props, 2, 1);
    converter.SetController(std::make_shared<TRecordingController>());
    converter.Execute();
    ASSERT_TRUE(converter.Pressed);

    TXMLProperties resumed;
    ASSERT_TRUE(LoadPausedWork(&resumed));
    EXPECT_EQ(resumed.Paper()->Size(), size);
    EXPECT_EQ(resumed.Paper()->Orientation(), poPortrait);
    EXPECT_EQ(resumed.Paper()->Options(), options);
    EXPECT_TRUE(resumed.Paper()->CustomPaperSizeStr().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CombinedPdfPauseTest,
                         ::testing::Values(
                             // Between files: the third one has not started.
                             TPauseCase{"BeforeTheThirdFile", {{3, 1}}, 2},
                             // While the third file renders: its task gives the file up.
                             TPauseCase{"DuringTheThirdFile", {{3, 2}}, 2},
                             // While the last file renders: one part is kept.
                             TPauseCase{"DuringTheLastFile", {{4, 2}}, 1},
                             // Paused before the second file, then the resumed run paused while
                             // rendering its second file (the third of the batch): the parts of
                             // the first run stay kept through the second pause.
                             TPauseCase{"PausedTwice", {{2, 1}, {2, 2}}, 2}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
