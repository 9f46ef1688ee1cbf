/*
 * Checks the file-type guessing and the external converter launcher against small inputs built on
 * the spot. Detection tests write bytes to a temporary directory that goes away with the test,
 * call one detector on the path and compare its verdict, while the base64 check works on strings
 * in memory. The launcher test writes shell scripts, marks them executable and judges the run by
 * its exit code, the files the scripts leave and /proc. It therefore needs a Unix shell and a
 * Linux process table.
 */
#include "Converter/Core/xWeb.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <thread>

namespace {

// Lines are joined, not ended, by CR LF, so the last one has no break after it. At width 76 a new
// line starts each 78 characters, which the offsets in the cases below count on.
QString base64Lines(int count, int width, int lastWidth)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString(i + 1 == count ? lastWidth : width, QLatin1Char('Q'));
    return lines.join(QLatin1String("\r\n"));
}

TEST(xWebTest, LooksLikeBase64)
{
    const QString oneLine(400, QLatin1Char('A'));
    struct Case
    {
        const char *what;
        QString text;
        bool expected;
    };
    // Several refusals turn on one character. In "ragged", offset 400 is 5 * 78 + 10, so the sixth
    // line loses a character and is 75 wide among lines of 76. In "spaces", offset 300 falls in
    // the fourth line. "few lines" has 4 * 78 + 20 = 332 characters, more than "short", yet is
    // still refused.
    const std::vector<Case> cases = {
        {"short", QString(254, QLatin1Char('A')), false},
        {"one line", oneLine, true},
        {"data url", QStringLiteral("data:image/png;base64,") + oneLine, true},
        {"quoted", QStringLiteral("src=\"") + oneLine + QStringLiteral("\""), true},
        {"bad char", oneLine.left(200) + QLatin1Char('!') + oneLine, false},
        {"json", QStringLiteral("  {") + oneLine, false},
        {"markup", QStringLiteral("\x01\t<") + oneLine, false},
        {"few lines", base64Lines(5, 76, 20), false},
        {"block", base64Lines(20, 76, 20), true},
        {"ragged", base64Lines(10, 76, 20).replace(400, 1, QString()), false},
        {"spaces", base64Lines(20, 76, 20).replace(300, 1, QStringLiteral(" ")), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LooksLikeBase64(c.text), c.expected) << c.what;
}

TEST(xWebTest, IsValidJsonJudgesSmallFilesByParsingAndLargeOnesByTheirStart)
{
    QTemporaryDir dir;
    // The lambda returns a path, so it must use EXPECT_TRUE: the ASSERT macros return without a
    // value and would not compile here.
    const auto file = [&dir](const char *name, const QByteArray &content) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(testsupport::writeAll(path, content));
        return path;
    };
    EXPECT_TRUE(IsValidJson(file("ok", "\xEF\xBB\xBF {\"a\": [1, 2.5e3, \"\\u00e9\"]}")));
    EXPECT_FALSE(IsValidJson(file("bad", "{\"a\": }")));
    EXPECT_FALSE(IsValidJson(file("xml", "<a>{}</a>")));
    // Nesting far deeper than any stack would allow.
    EXPECT_TRUE(IsValidJson(file("deep", QByteArray(100000, '[') + QByteArray(100000, ']'))));

    // The array is left open and ends in a comma, so a full parse would reject it. Acceptance
    // shows that a file of this size is judged without reading to a proper end.
    QByteArray records = "[";
    while (records.size() < 300000)
        records += "{\"id\": 1, \"name\": \"n\", \"tags\": {\"a\": 1}},";
    EXPECT_TRUE(IsValidJson(file("large", records)));
    EXPECT_FALSE(IsValidJson(file("large-text", QByteArray(300000, 'x'))));

    QString kind;
    EXPECT_FALSE(DetectJsonKind(file("text", "a\nb\n"), kind));
}

TEST(xWebTest, IsMhtFileLooksForBrowserMarkers)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved"));
    ASSERT_TRUE(testsupport::writeAll(saved, "Subject: x\r\nFrom: <Saved by Blink>\r\n"));
    EXPECT_TRUE(IsMhtFile(saved));
    const QString part = dir.filePath(QStringLiteral("part"));
    ASSERT_TRUE(testsupport::writeAll(part, "Content-ID: <frame-9@mhtml.blink>\n"));
    EXPECT_TRUE(IsMhtFile(part));
    const QString mail = dir.filePath(QStringLiteral("mail"));
    // An ordinary mail has the same two header names as the samples above, so a header alone must
    // not be enough for a match.
    ASSERT_TRUE(testsupport::writeAll(mail, "From: Ann <a@example.org>\r\nContent-ID: <1@x>\r\n"));
    EXPECT_FALSE(IsMhtFile(mail));
}

TEST(xWebTest, RunConverterAppPassesArgumentsAndEndsSlowPrograms)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("conv.sh"));
    // The script writes its first three arguments, parted by bars, into the file named by the
    // second, and exits with 7 so that the code can be told from success and from -1.
    ASSERT_TRUE(testsupport::writeAll(script, "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$2\" \"$3\" "
                                              "> \"$2\"\nexit 7\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString out = dir.filePath(QStringLiteral("out file.txt"));
    // Spaces, a semicolon and $(x) would be split or expanded if a shell saw the command line.
    // They must reach the script unchanged.
    EXPECT_EQ(RunConverterApp(script, QStringLiteral("in; $(x).doc"), out, {QStringLiteral("--flag")}, 10000),
              7);
    EXPECT_EQ(testsupport::readAll(out), QByteArray("in; $(x).doc|" + out.toUtf8() + "|--flag"));

    const QString slow = dir.filePath(QStringLiteral("slow.sh"));
    // With exec the sleep takes the place of the shell, so this case has a single process to end.
    ASSERT_TRUE(testsupport::writeAll(slow, "#!/bin/sh\nexec sleep 30\n"));
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(RunConverterApp(slow, QString(), QString(), {}, 100), -1);
    EXPECT_LT(timer.elapsed(), 10000);

    // What the program started ends with it.
    const QString spawning = dir.filePath(QStringLiteral("spawning.sh"));
    // The script stores the process id of its background child in the destination file, then waits
    // so that it is still running when the limit of 1500 ms is reached.
    ASSERT_TRUE(testsupport::writeAll(spawning, "#!/bin/sh\nsleep 30 &\necho $! > \"$2\"\nwait\n"));
    QFile::setPermissions(spawning, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    EXPECT_EQ(RunConverterApp(spawning, QString(), pidFile, {}, 1500), -1);
    const QByteArray pid = testsupport::readAll(pidFile).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // Gone, or a zombie nobody reaped yet; a SIGKILL needs a moment to land.
    const auto ended = [&pid] {
        const QByteArray stat = testsupport::readAll(QStringLiteral("/proc/") + QString::fromLatin1(pid) +
                                                     QStringLiteral("/stat"));
        // The name in the stat line may itself hold brackets, so the last one is sought. In "123
        // (sleep) Z" it is at 10 and the state letter at 12.
        const qsizetype close = stat.lastIndexOf(')');
        return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
    };
    QElapsedTimer waited;
    waited.start();
    while (!ended() && waited.elapsed() < 5000)
        std::this_thread::yield();
    EXPECT_TRUE(ended()) << pid.constData();

    // A bare name is looked for beside the program only, never on PATH.
    EXPECT_EQ(RunConverterApp(QStringLiteral("sh"), QString(), QString(), {}, 1000), -1);
}

} // namespace

namespace {

TEST(xWebTest, DetectDelimitedText)
{
    QTemporaryDir dir;
    const auto detect = [&dir](const char *name, const QByteArray &content, QString &ext, QChar &delimiter) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(testsupport::writeAll(path, content));
        return DetectDelimitedText(path, ext, delimiter);
    };
    QByteArray csv, tds, prose;
    for (int i = 0; i < 12; ++i) {
        // The quoted field holds a comma, so a row has five commas but five fields, not six.
        csv += "name" + QByteArray::number(i) + ",\"x, y\",12.5,true,last\r\n";
        tds += "a^b^c^d^" + QByteArray::number(i) + "^rest\n";
        prose += "A sentence, with one comma in it.\n";
    }
    QString ext;
    QChar delimiter;
    EXPECT_TRUE(detect("a.csv", csv, ext, delimiter));
    EXPECT_EQ(ext, QStringLiteral(".csv"));
    EXPECT_EQ(delimiter, QLatin1Char(','));
    EXPECT_TRUE(detect("b.tds", tds, ext, delimiter));
    EXPECT_EQ(ext, QStringLiteral(".tds"));
    EXPECT_EQ(delimiter, QLatin1Char('^'));
    EXPECT_FALSE(detect("c.txt", prose, ext, delimiter));
    // One row is refused even with five commas in it, as there is no second row to agree with it.
    EXPECT_FALSE(detect("d.txt", "a,b,c,d,e,f\n", ext, delimiter));
}

} // namespace
