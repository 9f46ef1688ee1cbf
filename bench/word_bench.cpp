// XML files to DOCX as one batch (drivers/word_driver: the highlight task writes each RTF and one
// word processor kept running converts them all) beside one `soffice --headless --convert-to docx`
// call converting the same files' RTF, prepared beforehand, as whole processes taking turns. At 10
// and 100 small files. Target: at most 1.5 times the peer's median time at 100 files.
//
// The peer starts with a profile of its own that earlier runs warmed, as a user's profile is; it
// is given the installation's version, as a profile that has seen the program's window holds, so
// that it does not run the first-start self-test at every call. Ours starts with a new private
// profile in its run folder every time, as the program does, copied from the profile template that
// an earlier run made and left in the cache folder (a scratch one here), as the program keeps it.
//   word_bench [benchmark flags]
#include "BenchSupport.h"

#include "Converter/HTML/xWordUtils.h"

#include <QStandardPaths>
#include <QUrl>

namespace {

std::vector<std::string> summary;
double ratio = 0;

// A small record export, different in each file.
bool writeSmall(const QString &path, int index)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<orders batch=\"" + QByteArray::number(index) + "\">\n";
    for (int i = 0; i < 12; ++i) {
        const QByteArray n = QByteArray::number(index * 100 + i);
        text += "  <order id=\"" + n + "\" status=\"" + (i % 3 ? "open" : "closed") + "\">\n    <customer>" +
                bench::prose(index + i, 3) + "</customer>\n    <total currency=\"EUR\">" +
                QByteArray::number(i * 17 % 500) + ".90</total>\n    <!-- checked -->\n  </order>\n";
    }
    text += "</orders>\n";
    return f.write(text) == text.size();
}

void batch(benchmark::State &state, int files)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        state.SkipWithError("LibreOffice is not installed");
        return;
    }
    const QString root = bench::scratch().filePath(QStringLiteral("n%1").arg(files));
    const QString in = root + QStringLiteral("/in"), rtf = root + QStringLiteral("/rtf");
    const QString ours = root + QStringLiteral("/ours"), theirs = root + QStringLiteral("/theirs");
    const QString profile = root + QStringLiteral("/peer-profile");
    for (const QString &f : {in, rtf, ours, theirs})
        QDir().mkpath(f);
    std::vector<std::string> sources, prepared;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("orders%1").arg(i, 3, 10, QChar(u'0'));
        if (!writeSmall(in + u'/' + name + QStringLiteral(".xml"), i)) {
            state.SkipWithError("cannot write the inputs");
            return;
        }
        sources.push_back((in + u'/' + name + QStringLiteral(".xml")).toStdString());
        prepared.push_back((rtf + u'/' + name + QStringLiteral(".rtf")).toStdString());
    }
    std::vector<std::string> prepare{bench::driver("word_driver"), "rtf", rtf.toStdString()};
    prepare.insert(prepare.end(), sources.begin(), sources.end());
    if (!bench::runProcess(prepare).Ok) {
        state.SkipWithError("cannot prepare the RTF files");
        return;
    }
    bench::TSide driver, peer;
    driver.Label = "word batch (kept program)";
    driver.Args = {bench::driver("word_driver"), "docx", ours.toStdString()};
    driver.Args.insert(driver.Args.end(), sources.begin(), sources.end());
    peer.Label = "soffice --convert-to docx";
    peer.Args = {"soffice",
                 "--headless",
                 "-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString().toStdString(),
                 "--convert-to",
                 "docx",
                 "--outdir",
                 theirs.toStdString()};
    peer.Args.insert(peer.Args.end(), prepared.begin(), prepared.end());
    // The peer's profile and our template, made and warmed before the timed runs.
    SeedWordProcessorProfile(profile, soffice);
    if (!bench::runProcess(peer.Args).Ok || !bench::runProcess(driver.Args).Ok) {
        state.SkipWithError("a warming run failed");
        return;
    }
    for (auto _ : state)
        if (!bench::alternate(state, {&driver, &peer}))
            return;
    if (QDir(ours).entryList(QDir::Files).size() != files ||
        QDir(theirs).entryList(QDir::Files).size() != files) {
        state.SkipWithError("a side did not write every file");
        return;
    }
    qint64 bytes = 0;
    for (const std::string &s : sources)
        bytes += bench::fileSize(QString::fromStdString(s));
    bench::report(state, std::to_string(files) + " XML files to DOCX", {&driver, &peer}, bytes, summary);
    std::vector<double> ratios;
    for (size_t i = 0; i < driver.Seconds.size(); ++i)
        ratios.push_back(driver.Seconds[i] / peer.Seconds[i]);
    std::sort(ratios.begin(), ratios.end());
    char line[256];
    std::snprintf(line, sizeof line, "  ratio per round: median %.2fx, from %.2fx to %.2fx",
                  bench::median(ratios), ratios.front(), ratios.back());
    summary.push_back(line);
    if (files == 100)
        ratio = driver.MedianSeconds() / peer.MedianSeconds();
}

} // namespace

BENCHMARK_CAPTURE(batch, files10, 10)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(batch, files100, 100)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The drivers keep the word processor's profile template here, not in the user's cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(bench::scratch().filePath(QStringLiteral("cache"))));
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    if (ratio > 0)
        std::printf("word batch at most 1.5x one soffice call at 100 files: %s (%.2fx)\n",
                    ratio <= 1.5 ? "yes" : "NO", ratio);
    return 0;
}
