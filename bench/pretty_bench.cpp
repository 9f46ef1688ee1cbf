// Speed and peak memory of the XML and JSON pretty-printers against xmllint --format and jq . on
// generated files of about 90 MB, measured side by side in the same run. Every measurement runs in
// a fresh child process so that its peak resident size is its own.
//   pretty_bench [MB]                       the whole comparison
//   pretty_bench --ours xml|json IN OUT     one run of ours: prints "seconds peak-KiB"
//   pretty_bench --tool IN OUT PROG ARGS.. one run of a tool, stdin from IN, stdout to OUT
#include "Converter/XML/XMLFormatter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

long peakKiB(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

QByteArray makeXML(qint64 target)
{
    QByteArray out;
    out.reserve(target + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<catalog>\n";
    for (int i = 0; out.size() < target; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "<record id=\"" + n + "\" type=\"person\" score=\"" + QByteArray::number(i % 1000) + ".5\">";
        out += "<name>Person " + n + "</name><email>person" + n + "@example.com</email>";
        out += "<address city=\"Springfield\">" + n + " Main Street &amp; Co, Apt " +
               QByteArray::number(i % 97) + "</address>";
        out += "<note>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod tempor "
               "incididunt ut labore et dolore magna aliqua.</note>";
        if (i % 10 == 0)
            out += "<!-- checkpoint " + n + " --><data><![CDATA[a < b && c > d]]></data>";
        out += "</record>\n";
    }
    out += "</catalog>\n";
    return out;
}

QByteArray makeJSON(qint64 target)
{
    QByteArray out;
    out.reserve(target + 4096);
    out += "[";
    for (int i = 0; out.size() < target; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i)
            out += ",\n";
        out += "{\"id\":" + n + ",\"name\":\"Person " + n + "\",\"email\":\"person" + n +
               "@example.com\",\"score\":" + QByteArray::number(i % 1000) +
               ".50,\"active\":" + (i % 3 ? "true" : "false") +
               ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"address\":{\"city\":"
               "\"Springfield\",\"street\":\"" +
               n +
               " Main Street\",\"zip\":null},\"note\":\"Lorem ipsum dolor sit "
               "amet, \\\"consectetur\\\" adipiscing elit\\nsed do eiusmod tempor.\",\"ratio\":1e-5}";
    }
    out += "]\n";
    return out;
}

int runOurs(const QString &kind, const QString &in, const QString &out)
{
    QElapsedTimer t;
    t.start();
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    if (kind == QLatin1String("xml"))
        FormatXMLFile(in, f);
    else
        FormatJSONFile(in, f);
    f.close();
    std::printf("%.3f %ld\n", double(t.nsecsElapsed()) / 1e9, peakKiB(RUSAGE_SELF));
    return 0;
}

int runTool(const QStringList &args)
{
    QProcess p;
    p.setStandardInputFile(args[0]);
    p.setStandardOutputFile(args[1]);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(args[2], args.mid(3));
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return 3;
    std::printf("%.3f %ld\n", double(t.nsecsElapsed()) / 1e9, peakKiB(RUSAGE_CHILDREN));
    return 0;
}

struct Result
{
    double Seconds = 0;
    long PeakKiB = 0;
};

// Best time of `runs` fresh child processes, and the largest peak.
Result measure(const QStringList &args, int runs)
{
    Result best{1e30, 0};
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), args);
        p.waitForFinished(-1);
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        if (p.exitCode() != 0 || parts.size() != 2) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(args.join(' ')));
            return {};
        }
        best.Seconds = std::min(best.Seconds, parts[0].toDouble());
        best.PeakKiB = std::max(best.PeakKiB, parts[1].toLong());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == QLatin1String("--ours"))
        return runOurs(args[1], args[2], args[3]);
    if (args.size() >= 4 && args[0] == QLatin1String("--tool"))
        return runTool(args.mid(1));

    const qint64 mb = args.isEmpty() ? 90 : args[0].toLongLong();
    QTemporaryDir dir;
    const QString xml = dir.filePath("bench.xml"), json = dir.filePath("bench.json");
    {
        QFile f(xml);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeXML(mb << 20)) < 0)
            return 1;
        QFile g(json);
        if (!g.open(QIODevice::WriteOnly) || g.write(makeJSON(mb << 20)) < 0)
            return 1;
    }
    const double xmlMB = double(QFileInfo(xml).size()) / (1 << 20);
    const double jsonMB = double(QFileInfo(json).size()) / (1 << 20);
    const QString out = dir.filePath("out");
    const int runs = 2;
    const Result ox = measure({"--ours", "xml", xml, out}, runs);
    const Result tx = measure({"--tool", xml, out, "xmllint", "--format", "-"}, runs);
    const Result oj = measure({"--ours", "json", json, out}, runs);
    const Result tj = measure({"--tool", json, out, "jq", "."}, runs);

    auto row = [](const char *name, double size, const Result &r) {
        std::printf("%-22s %8.3f s %9.1f MiB peak  %5.2fx file\n", name, r.Seconds, r.PeakKiB / 1024.0,
                    r.PeakKiB / 1024.0 / size);
    };
    std::printf("XML file %.1f MiB, JSON file %.1f MiB, best of %d runs\n", xmlMB, jsonMB, runs);
    row("ours XML pretty-print", xmlMB, ox);
    row("xmllint --format", xmlMB, tx);
    row("ours JSON pretty-print", jsonMB, oj);
    row("jq .", jsonMB, tj);
    const bool xmlOk = ox.Seconds <= tx.Seconds, jsonOk = oj.Seconds <= tj.Seconds / 2;
    const bool memOk = ox.PeakKiB / 1024.0 <= 6 * xmlMB && oj.PeakKiB / 1024.0 <= 6 * jsonMB;
    std::printf("XML no slower than xmllint: %s (%.2fx)\n", xmlOk ? "yes" : "NO", ox.Seconds / tx.Seconds);
    std::printf("JSON at most half of jq: %s (%.2fx)\n", jsonOk ? "yes" : "NO", oj.Seconds / tj.Seconds);
    std::printf("peak memory at most 6x file: %s\n", memOk ? "yes" : "NO");
    return 0;
}
