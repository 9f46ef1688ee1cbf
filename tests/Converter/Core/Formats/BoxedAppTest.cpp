/*
 * Tests the lookup, running and unpacking of helper programs by TBoxedApp, and the packed and
 * encrypted streams their resources are stored in. The stream test sends data through a packer, an
 * encryptor and both together, and expects damaged input to be refused. The fixture tests point
 * TBoxedApp's static folders into a temporary directory, so each test decides what can be found.
 * Small shell scripts serve as the programs and report by writing files that the test reads back.
 */
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Converter/Core/Formats/PDF/xBoxedApp.h"
#include "Converter/Core/Formats/PDF/xCompressedStream.h"
#include "PdfJoinSupport.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// setData() has no effect on an open QBuffer, so the input is filled before it is opened.
QByteArray compress(TCompressedStream &Stream, const QByteArray &Plain, const QByteArray &Pass)
{
    QBuffer in, out;
    in.setData(Plain);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    Stream.Compress(in, out, Pass);
    return out.data();
}

// An EStreamError passes straight through to the caller and the partly filled buffer is dropped,
// so a test sees either a full result or the exception.
QByteArray decompress(TCompressedStream &Stream, const QByteArray &Packed, const QByteArray &Pass)
{
    QBuffer in, out;
    in.setData(Packed);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    Stream.Decompress(in, out, Pass);
    return out.data();
}

TEST(BoxedStreams, RoundTripInEveryCombination)
{
    QByteArray plain;
    // The lines repeat every 37 rounds, which gives the packer the redundancy that the size check
    // below relies on.
    for (int i = 0; i < 2000; ++i)
        plain += "line " + QByteArray::number(i % 37) + " of the packaged program\n";
    const QByteArray pass = BoxedAppPassPhrase(QStringLiteral("qpdf32")).toUtf8();

    // With no encryptor the packer's own header stays readable, so the length can be checked at
    // offset 5.
    TCompressedStream lzma(std::make_unique<TLZMAStreamPacker>(), nullptr);
    const QByteArray packed = compress(lzma, plain, pass);
    EXPECT_LT(packed.size(), plain.size() / 10);
    // 5 bytes of coder properties, then the length, little-endian.
    QByteArray length(8, '\0');
    // The lowest byte goes first: the text has 63458 bytes, which is 0xF7E2, so the field is E2 F7
    // and six zero bytes.
    for (int i = 0; i < 8; ++i)
        length[i] = char((quint64(plain.size()) >> (8 * i)) & 0xFF);
    EXPECT_EQ(packed.mid(5, 8), length);
    EXPECT_EQ(decompress(lzma, packed, pass), plain);

    TCompressedStream aes(nullptr, std::make_unique<TAESStreamEncryptor>());
    const QByteArray sealed = compress(aes, plain, pass);
    EXPECT_FALSE(sealed.contains("packaged program"));
    EXPECT_NE(compress(aes, plain, pass), sealed); // fresh salt and nonce each time
    EXPECT_EQ(decompress(aes, sealed, pass), plain);

    TBoxedAppCompressor both;
    const QByteArray stored = compress(both, plain, pass);
    EXPECT_EQ(decompress(both, stored, pass), plain);
    // Empty input must still give a stream that can be opened again, not an error.
    EXPECT_EQ(decompress(both, compress(both, QByteArray(), pass), pass), QByteArray());

    // A wrong pass phrase, a changed byte or a cut stream is refused.
    EXPECT_THROW(decompress(both, stored, "wrong"), EStreamError);
    QByteArray changed = stored;
    // Flips a single bit, so even the smallest change in the stored bytes has to be noticed.
    changed[40] = char(changed[40] ^ 1);
    EXPECT_THROW(decompress(both, changed, pass), EStreamError);
    EXPECT_THROW(decompress(both, stored.left(20), pass), EStreamError);
    // No encryptor takes part here, so the packer itself has to notice that the last 8 bytes are
    // missing.
    EXPECT_THROW(decompress(lzma, packed.left(packed.size() - 8), pass), EStreamError);
}

// The folders are static in TBoxedApp and outlast a test, so TearDown clears them; otherwise they
// would still name a directory that is deleted together with dir.
class BoxedFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(program());
        QDir().mkpath(installed());
        TBoxedApp::SetProgramFolder(program());
        TBoxedApp::SetSearchPath({installed()});
    }
    void TearDown() override
    {
        TBoxedApp::SetProgramFolder(QString());
        TBoxedApp::SetSearchPath({});
        TBoxedApp::SetResourceFolder(QString());
    }
    QString program() const { return dir.filePath(QStringLiteral("program")); }
    QString installed() const { return dir.filePath(QStringLiteral("installed")); }
    QString path(const QString &Name) const { return dir.filePath(Name); }
    // A stand-in that writes its name and working folder to a file.
    void standIn(const QString &File)
    {
        // The two-argument arg() fills both places in one pass, so a percent sign in the first
        // path is not taken for a place marker. A later run overwrites the report of an earlier
        // one.
        pdfjoin::writeScript(File, QStringLiteral("echo \"%1 $(pwd)\" > '%2'").arg(File, path("ran.txt")));
    }
    // A resource in the stored form.
    void store(const QString &Name, const QByteArray &Plain, const QString &AppName)
    {
        // The pass phrase comes from the program's name, so AppName has to be the name later given
        // to Extract or LoadApp.
        TBoxedAppCompressor c;
        ASSERT_TRUE(writeAll(path("res/") + Name, compress(c, Plain, BoxedAppPassPhrase(AppName).toUtf8())));
    }
    QTemporaryDir dir;
};

TEST_F(BoxedFixture, LookupOrderBesideTheProgramThenInstalled)
{
    EXPECT_TRUE(TBoxedApp::FindProgram(QStringLiteral("tool"), QStringLiteral("alt")).isEmpty());
    // Files of earlier steps stay in place, so each new file must win over all those before it.
    // The ranking, lowest first, is the installed folder, bin beside the program, the program
    // folder, then the alternative name. The first step also shows that asking for "tool.exe"
    // finds a plain "tool".
    struct
    {
        const char *Make;
        const char *Expected;
    } steps[] = {
        {"installed/tool", "installed/tool"},
        {"program/bin/tool.exe", "program/bin/tool.exe"},
        {"program/tool.exe", "program/tool.exe"},
        {"program/alt", "program/alt"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Make);
        standIn(path(QLatin1String(step.Make)));
        EXPECT_EQ(TBoxedApp::FindProgram(QStringLiteral("tool.exe"), QStringLiteral("alt")),
                  path(QLatin1String(step.Expected)));
    }
    // Without an alternative name the program's own name comes first.
    EXPECT_EQ(TBoxedApp::FindProgram(QStringLiteral("tool.exe"), QString()), path("program/tool.exe"));
}

TEST_F(BoxedFixture, ExecuteRunsInItsOwnWorkingFolder)
{
    standIn(path("program/bin/tool"));
    const QString before = QDir::currentPath();
    EXPECT_EQ(TBoxedApp::Execute(QStringLiteral("tool"), {}, QString(), QString(), 10, 10000), 0);
    const QString ran = QString::fromUtf8(readAll(path("ran.txt"))).trimmed();
    EXPECT_TRUE(ran.startsWith(path("program/bin/tool") + u' ')) << ran.toStdString();
    // Takes everything after the first space, so the working folder is read whole; the script's
    // own path must not contain a space.
    const QString work = ran.section(u' ', 1);
    EXPECT_NE(work, before);
    EXPECT_FALSE(QFileInfo::exists(work)); // removed afterwards
    EXPECT_EQ(QDir::currentPath(), before);

    // Caught by hand because the message is checked as well as the type; it repeats the name as
    // requested, extension included.
    try {
        TBoxedApp::Execute(QStringLiteral("nothing.exe"), {}, QString(), QString(), 0, 1000);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "TBoxedApp.Execute nothing.exe not found");
    }
}

TEST_F(BoxedFixture, ThreadExecEndsAProgramThatOutlivesItsTime)
{
    const QString pids = path("pids.txt");
    // The script starts a background child, records its own process id and the child's, then
    // waits, so that both are still running when the time is up.
    pdfjoin::writeScript(path("installed/sleeper"),
                         QStringLiteral("sleep 60 &\necho \"$$ $!\" > '%1'\nwait").arg(pids));
    const QString before = QDir::currentPath();
    // Starts as true, so the false expected below must have been set by the call.
    bool completed = true;
    QElapsedTimer timer;
    timer.start();
    TBoxedApp::ThreadExec(QStringLiteral("sleeper"), {}, QString(), 300, completed);
    EXPECT_FALSE(completed);
    // Well under the 60 seconds of the sleep, so simply waiting for the script to end would fail.
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(QDir::currentPath(), before);
    const QStringList ids = QString::fromUtf8(readAll(pids)).split(u' ', Qt::SkipEmptyParts);
    ASSERT_EQ(ids.size(), 2);
    // Ending only the shell would leave the sleep running, so both ids are checked. The second
    // still carries the line break from echo, hence the trim.
    for (const QString &id : ids) // the script and the program it started
        EXPECT_TRUE(pdfjoin::processGone(id.trimmed().toLongLong())) << id.toStdString();

    pdfjoin::writeScript(path("installed/quick"), QStringLiteral("exit 3"));
    // The script's exit code is handed through, and completed goes back to true after the false of
    // the first run.
    EXPECT_EQ(TBoxedApp::ThreadExec(QStringLiteral("quick"), {}, QString(), 10000, completed), 3);
    EXPECT_TRUE(completed);
    EXPECT_THROW(TBoxedApp::ThreadExec(QStringLiteral("absent"), {}, QString(), 1000, completed),
                 std::runtime_error);
}

TEST_F(BoxedFixture, PackagedProgramsUnpackOnlyWithAManifestAndSafePaths)
{
    TBoxedApp::SetResourceFolder(path("res"));
    try {
        TBoxedApp::LoadApp(QStringLiteral("qpdf32"));
        ADD_FAILURE() << "no exception";
    } catch (const ERoutineException &e) {
        EXPECT_STREQ(e.what(), "Can not find routine qpdf32");
    }
    // Once tried, a name is not tried again.
    EXPECT_NO_THROW(TBoxedApp::LoadApp(QStringLiteral("qpdf32")));
    // Extract still reports the missing program, although LoadApp has gone quiet about it.
    EXPECT_THROW(TBoxedApp::Extract(QStringLiteral("qpdf32"), path("out")), ERoutineException);

    // The manifest is stored under the program's name with ".data" and maps each path to a
    // resource named by its guid. The backslash in the second path must come out as a folder
    // separator, giving doc/readme.txt.
    store(QStringLiteral("tool.data"),
          "<app><file path=\"bin/tool\" guid=\"R1\"/><file path=\"doc\\readme.txt\" guid=\"R2\"/></app>",
          QStringLiteral("tool"));
    store(QStringLiteral("R1"), "#!/bin/sh\nexit 0\n", QStringLiteral("tool"));
    store(QStringLiteral("R2"), "read me", QStringLiteral("tool"));
    TBoxedApp::Extract(QStringLiteral("tool"), path("out"));
    EXPECT_EQ(readAll(path("out/doc/readme.txt")), QByteArray("read me"));
    // The resource holds only the file's bytes, so the execute permission has to be set during
    // unpacking.
    EXPECT_TRUE(QFileInfo(path("out/bin/tool")).isExecutable());
    // LoadApp takes no target; the folder it unpacked to is asked for afterwards with
    // LoadedFolder.
    TBoxedApp::LoadApp(QStringLiteral("tool"));
    EXPECT_EQ(readAll(TBoxedApp::LoadedFolder(QStringLiteral("tool")) + QStringLiteral("/doc/readme.txt")),
              QByteArray("read me"));

    // This manifest can be read, but its root is not "app", and that alone must be refused.
    store(QStringLiteral("noapp.data"), "<files/>", QStringLiteral("noapp"));
    EXPECT_THROW(TBoxedApp::Extract(QStringLiteral("noapp"), path("out")), ERoutineException);
    // Covers a leading parent step, an absolute path, parent steps that climb out after entering a
    // subfolder, and the backslash spelling. The third goes into "a" and up twice, ending one
    // level above the target.
    for (const char *bad : {"../escape.txt", "/tmp/escape.txt", "a/../../escape.txt", "..\\escape.txt"}) {
        SCOPED_TRACE(bad);
        store(QStringLiteral("evil.data"), QByteArray("<app><file path=\"") + bad + "\" guid=\"R2\"/></app>",
              QStringLiteral("evil"));
        EXPECT_THROW(TBoxedApp::Extract(QStringLiteral("evil"), path("out/evil")), ERoutineException);
    }
    EXPECT_FALSE(QFileInfo::exists(path("escape.txt")));
    // A refused manifest must not leave even an empty target folder behind.
    EXPECT_FALSE(QFileInfo::exists(path("out/evil")));
}

} // namespace
