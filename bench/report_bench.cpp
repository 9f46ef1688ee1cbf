// Folder reports (drivers/report_driver: the report road of the window, one whole process) beside
// what a user would pick instead, as whole processes taking turns:
//  - CSV against a `find -printf | sort | awk` pipeline writing the same columns. Target: at most
//    1.5 times its median time at 20,000 files.
//  - XLSX against a write-only openpyxl workbook of the same table. Target: no slower at 20,000
//    files. Skipped, with a message, when python3-openpyxl is missing (make bench installs it).
// Folders of 2,000, 20,000 and 100,000 files (KOVELTA_BENCH_REPORT_FILES, comma-separated), mostly
// small files of kinds without document properties and one PDF in a hundred; the growth per
// thousand files is printed at the end.
//   report_bench [benchmark flags]
#include "BenchSupport.h"

namespace {

const char kPdf[] = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
                    "4 0 obj << /Title (Report) /Author (Bench) >> endobj\n"
                    "trailer << /Root 1 0 R /Info 4 0 R /Size 5 >>\n%%EOF\n";

// Count files: names with numbers in several places, kinds as a work folder holds them.
QString makeFolder(int Count)
{
    const QString path = bench::scratch().filePath(QStringLiteral("files-%1")).arg(Count) + u'/';
    QDir().mkpath(path);
    static const char *const kinds[] = {"txt", "xml", "json", "jpg", "log", "csv", "png", "html", "zip"};
    for (int i = 0; i < Count; ++i) {
        const bool pdf = i % 100 == 0;
        const QString name = QStringLiteral("Report %1 part%2.%3")
                                 .arg(i % 997)
                                 .arg(i / 997)
                                 .arg(QLatin1String(pdf ? "pdf" : kinds[i % 9]));
        const QByteArray file = QFile::encodeName(path + name);
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            continue;
        const QByteArray body = pdf ? QByteArray(kPdf) : bench::prose(i, 5 + i % 50);
        if (::write(fd, body.constData(), size_t(body.size())) != body.size())
            std::fprintf(stderr, "cannot write %s\n", file.constData());
        ::close(fd);
    }
    return path;
}

// The CSV a user would make in a shell: name, type, date, size and the six empty document columns.
std::string pipeline(const QString &Folder, const QString &Out)
{
    return "find '" + Folder.toStdString() +
           "' -maxdepth 1 -type f ! -name '.*' -printf '%f\\t%TY-%Tm-%Td %TH:%TM:%TS\\t%s\\n' | sort | "
           "awk -F'\\t' 'BEGIN { print \"\\\"File name\\\",\\\"File type\\\",\\\"Modify date\\\",\\\"File "
           "size\\\",\\\"Subject\\\",\\\"Title\\\",\\\"Keywords\\\",\\\"Author\\\",\\\"Comment\\\","
           "\\\"Number "
           "of Pages\\\"\" } { n = $1; gsub(/\"/, \"\\\"\\\"\", n); e = \"\"; if (match($1, /\\.[^.]*$/)) "
           "e = tolower(substr($1, RSTART + 1, 6)); print \"\\\"\" n \"\\\",\\\"\" e \"\\\",\" substr($2, "
           "1, 19) \",\" $3 \",,,,,,\" }' > '" +
           Out.toStdString() + "'";
}

// The same table through openpyxl's write-only workbook.
const char kOpenpyxl[] = R"py(import datetime, os, sys
from openpyxl import Workbook
folder, out = sys.argv[1], sys.argv[2]
rows = []
with os.scandir(folder) as entries:
    for e in entries:
        if e.name.startswith('.') or not e.is_file(follow_symlinks=False):
            continue
        st = e.stat(follow_symlinks=False)
        ext = os.path.splitext(e.name)[1][1:].lower()[:6]
        rows.append(['    ' + e.name, ext, datetime.datetime.fromtimestamp(st.st_mtime), st.st_size])
rows.sort()
book = Workbook(write_only=True)
sheet = book.create_sheet()
sheet.append(['File name', 'File type', 'Modify date', 'File size', 'Subject', 'Title', 'Keywords',
              'Author', 'Comment', 'Number of Pages'])
for row in rows:
    sheet.append(row + [None] * 6)
book.save(out)
)py";

// The system's Python, which the Debian package serves, whatever else PATH finds first.
const char kPython[] = "/usr/bin/python3";

bool haveOpenpyxl()
{
    return bench::runProcess({kPython, "-c", "import openpyxl"}).Ok;
}

std::vector<std::string> summary;
// Median seconds per thousand files of each side by folder size, for the growth lines.
std::map<std::string, std::map<qint64, double>> perThousand;
std::map<int, double> csvRatio, xlsxRatio;

void report(benchmark::State &state, int Count)
{
    const QString dir = makeFolder(Count);
    const std::string driver = bench::driver("report_driver");
    const auto out = [](const char *Name) {
        return bench::scratch().filePath(QLatin1String(Name)).toStdString();
    };
    bench::TSide csv{"report CSV", {driver, "csv", dir.toStdString(), out("ours.csv")}};
    bench::TSide shell{"find | sort | awk",
                       {"sh", "-c", pipeline(dir, bench::scratch().filePath(QStringLiteral("theirs.csv")))}};
    for (auto _ : state)
        if (!bench::alternate(state, {&csv, &shell}))
            return;
    bench::report(state, "CSV report of " + std::to_string(Count) + " files", {&csv, &shell}, 0, summary);
    csvRatio[Count] = csv.MedianSeconds() / shell.MedianSeconds();
    perThousand[csv.Label][Count] = csv.MedianSeconds() / Count * 1000;
    perThousand[shell.Label][Count] = shell.MedianSeconds() / Count * 1000;

    if (!haveOpenpyxl()) {
        summary.push_back("XLSX: python3-openpyxl is not installed (make bench installs it): skipped");
        return;
    }
    const QString script = bench::scratch().filePath(QStringLiteral("openpyxl_report.py"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly) || f.write(kOpenpyxl) < 0)
        return;
    f.close();
    bench::TSide xlsx{"report XLSX", {driver, "xlsx", dir.toStdString(), out("ours.xlsx")}};
    bench::TSide openpyxl{"openpyxl write-only",
                          {kPython, script.toStdString(), dir.toStdString(), out("theirs.xlsx")}};
    if (!bench::alternate(state, {&xlsx, &openpyxl}))
        return;
    bench::report(state, "XLSX report of " + std::to_string(Count) + " files", {&xlsx, &openpyxl}, 0,
                  summary);
    xlsxRatio[Count] = xlsx.MedianSeconds() / openpyxl.MedianSeconds();
    perThousand[xlsx.Label][Count] = xlsx.MedianSeconds() / Count * 1000;
    perThousand[openpyxl.Label][Count] = openpyxl.MedianSeconds() / Count * 1000;
    QDir(dir).removeRecursively();
}

std::vector<int> counts()
{
    std::vector<int> out;
    for (const QString &part :
         qEnvironmentVariable("KOVELTA_BENCH_REPORT_FILES", QStringLiteral("2000,20000,100000")).split(u','))
        if (part.trimmed().toInt() > 0)
            out.push_back(part.trimmed().toInt());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    for (const int count : counts())
        benchmark::RegisterBenchmark(("report/" + std::to_string(count)).c_str(), report, count)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    bench::printGrowth(perThousand, "1,000 files", "files");
    // The targets are set at 20,000 files; the other sizes show the growth.
    constexpr int targetFiles = 20000;
    auto verdict = [](const char *what, int count, double ratio, double target) {
        if (count == targetFiles)
            std::printf("%s at most %.1fx at %d files: %s (%.2fx)\n", what, target, count,
                        ratio <= target ? "yes" : "NO", ratio);
        else
            std::printf("%s at %d files: %.2fx (no target at this size)\n", what, count, ratio);
    };
    for (const auto &[count, ratio] : csvRatio)
        verdict("CSV against the pipeline", count, ratio, 1.5);
    for (const auto &[count, ratio] : xlsxRatio)
        verdict("XLSX against openpyxl", count, ratio, 1.0);
    return 0;
}
