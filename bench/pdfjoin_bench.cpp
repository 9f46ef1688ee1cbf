// Joining 200 generated 5-page PDFs with bookmarks (CombinePdfGroup: qpdf, then the bookmark
// tree of every input written into the result) against
// qpdf --empty --pages <the same files> -- out.pdf, side by side in the same run.
// Target: at most 1.3 times qpdf's time.
//   pdfjoin_bench [benchmark flags]
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

constexpr int kFiles = 200;
constexpr int kPages = 5;

// The inputs: five A4 pages of text each, with a bookmark per page.
struct TJoinFixture
{
    QTemporaryDir Dir;
    QStringList Inputs;
    TJoinFixture()
    {
        for (int i = 0; i < kFiles; ++i) {
            const QString name = Dir.filePath(QStringLiteral("in%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
            {
                QPdfWriter writer(name);
                writer.setResolution(72);
                writer.setPageSize(QPageSize(QPageSize::A4));
                QPainter p(&writer);
                p.setFont(QFont(QStringLiteral("Liberation Serif"), 11));
                for (int page = 1; page <= kPages; ++page) {
                    if (page > 1)
                        writer.newPage();
                    for (int line = 0; line < 40; ++line)
                        p.drawText(QPointF(40, 60 + line * 14),
                                   QStringLiteral("File %1, page %2, line %3: the quick brown fox jumps over "
                                                  "the lazy dog.")
                                       .arg(i)
                                       .arg(page)
                                       .arg(line + 1));
                }
            }
            TxPDF pdf;
            if (!pdf.LoadFromFile(name))
                continue;
            for (int page = 1; page <= kPages; ++page)
                pdf.NewOutline(0, QStringLiteral("Section %1").arg(page), page, -1);
            pdf.SaveToFile(name);
            Inputs << name;
        }
    }
};

TJoinFixture &fixture()
{
    static TJoinFixture f;
    return f;
}

double bestOurs = 0, bestQpdf = 0;

void BM_CombinePdfGroup(benchmark::State &state)
{
    const QString dest = fixture().Dir.filePath(QStringLiteral("joined.pdf"));
    TPDFCombineParams params;
    InitPDFCombineParams(params);
    params.Sources = fixture().Inputs;
    for (auto _ : state) {
        QFile::remove(dest);
        const auto start = std::chrono::steady_clock::now();
        if (CombinePdfGroup(nullptr, dest, params) != crOK) {
            state.SkipWithError("joining failed");
            return;
        }
        const double s = bench::seconds(start);
        state.SetIterationTime(s);
        bench::record(bestOurs, s);
    }
    state.counters["pages"] = GetPdfPageCount(dest);
}

void BM_QpdfEmptyPages(benchmark::State &state)
{
    std::vector<QByteArray> args{"qpdf", "--empty", "--pages"};
    for (const QString &input : std::as_const(fixture().Inputs))
        args.push_back(input.toLocal8Bit());
    args.push_back("--");
    args.push_back(fixture().Dir.filePath(QStringLiteral("qpdf.pdf")).toLocal8Bit());
    bench::runProgramTimed(state, args, bestQpdf);
}

} // namespace

BENCHMARK(BM_CombinePdfGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QpdfEmptyPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("input %lld files of %d pages\n", qlonglong(fixture().Inputs.size()), kPages);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestOurs > 0 && bestQpdf > 0)
        std::printf("best: CombinePdfGroup %.3f s, qpdf --empty --pages %.3f s, ratio %.2f (target <= 1.3)\n",
                    bestOurs, bestQpdf, bestOurs / bestQpdf);
    return 0;
}
