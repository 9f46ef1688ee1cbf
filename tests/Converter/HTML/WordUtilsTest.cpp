// The word processor runner, RTF to DOCX and the text converters: stand-in programs for the
// failure paths, the real LibreOffice (when installed) for HTML to RTF.
#include "Converter/HTML/MSConv.h"
#include "Converter/HTML/xRichUtils.h"
#include "Converter/HTML/xService.h"
#include "Converter/HTML/xWordUtils.h"
#include "Converter/XML/SyntExport.h"
#include "OfficeProfile.h"
#include "RtfText.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

const QByteArray kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern Consolas;}}"
                        "{\\colortbl;\\red0\\green0\\blue255;}\\f0\\fs20 {\\cf1\\b <a>}\\par\\tab x\\par}";

class WordUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        savedPath_ = WordProcessorPath();
        savedTimeout_ = WordProcessorTimeout();
    }
    void TearDown() override
    {
        WordProcessorPath() = savedPath_;
        WordProcessorTimeout() = savedTimeout_;
    }
    QString path(const QString &Name) const { return dir_.filePath(Name); }

    // A stand-in for soffice that notes its process ids in "pids" and then either copies its
    // source into the output folder under the asked extension ("copy") or hangs with a child
    // of its own ("hang").
    void standIn(const char *Mode)
    {
        const QString script = path(QStringLiteral("soffice"));
        const QByteArray text = "#!/bin/sh\n"
                                "pids='" +
                                QFile::encodeName(path(QStringLiteral("pids"))) +
                                "'\n"
                                "ext=; out=; src=\n"
                                "while [ $# -gt 0 ]; do\n"
                                "  case \"$1\" in\n"
                                "    --convert-to) ext=${2%%:*}; shift ;;\n"
                                "    --outdir) out=$2; shift ;;\n"
                                "    *) src=$1 ;;\n"
                                "  esac\n"
                                "  shift\n"
                                "done\n"
                                "echo $$ >> \"$pids\"\n"
                                "if [ " +
                                QByteArray(Mode) +
                                " = hang ]; then\n"
                                "  sleep 30 & echo $! >> \"$pids\"; wait\n"
                                "fi\n"
                                "name=$(basename \"$src\")\n"
                                "cp \"$src\" \"$out/${name%.*}.$ext\"\n";
        ASSERT_TRUE(writeAll(script, text));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WordProcessorPath() = script;
    }
    QStringList startedPids() const
    {
        return QString::fromLatin1(readAll(dir_.filePath(QStringLiteral("pids"))))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // The stand-in and the child it started.
    void expectAllGone()
    {
        const QStringList pids = startedPids();
        ASSERT_EQ(pids.size(), 2);
        for (const QString &p : pids)
            EXPECT_TRUE(testsupport::waitProcessGone(p.toLongLong())) << "pid " << p.toStdString();
    }

    QTemporaryDir dir_;
    QString savedPath_;
    int savedTimeout_ = 0;
};

TEST_F(WordUtilsTest, HangingWordProcessorIsKilledWithItsGroup)
{
    standIn("hang");
    WordProcessorTimeout() = 300;
    const QString rtf = path(QStringLiteral("a.rtf"));
    ASSERT_TRUE(writeAll(rtf, kRtf));
    TWordRun run;
    EXPECT_FALSE(ConvertWithWord(rtf, path(QStringLiteral("a.docx")), &run));
    EXPECT_FALSE(run.Cancelled);
    EXPECT_TRUE(run.Error.contains(QStringLiteral("did not finish"))) << run.Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("a.docx"))));
    EXPECT_FALSE(WordProcessorBusy());
    expectAllGone();
}

TEST_F(WordUtilsTest, CancelWhileWaitingLeavesNoFile)
{
    standIn("hang");
    const QString out = path(QStringLiteral("b.docx"));
    ASSERT_TRUE(writeAll(out, kRtf));
    TWordRun run;
    int polls = 0;
    run.Poll = [&] { return ++polls < 3; };
    ConvertRtfOutputToDocx(out, false, true, &run);
    EXPECT_TRUE(run.Cancelled);
    EXPECT_EQ(polls, 3);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".rtf")));
    expectAllGone();
}

TEST_F(WordUtilsTest, RtfOutputToDocx)
{
    // The word processor makes the DOCX: the intermediate RTF goes.
    standIn("copy");
    const QString viaWord = path(QStringLiteral("w.docx"));
    ASSERT_TRUE(writeAll(viaWord, kRtf));
    TWordRun run;
    ConvertRtfOutputToDocx(viaWord, false, true, &run);
    EXPECT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
    EXPECT_EQ(readAll(viaWord), kRtf); // what the stand-in "converted"
    EXPECT_FALSE(QFileInfo::exists(viaWord + QStringLiteral(".rtf")));

    // Without it, our own route writes the DOCX and the RTF stays beside it.
    WordProcessorPath() = path(QStringLiteral("missing/soffice"));
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        bool StripFormFeeds;
        bool Converted;
    };
    const TCase cases[] = {
        {"lower", kRtf, false, true},
        {"upper", QByteArray(kRtf).replace("{\\rtf1", "{\\RTF1"), false, true},
        {"formfeeds", QByteArray(kRtf).replace("\\tab x", "\\tab \fx\f"), true, true},
        {"two bytes", "{\\", false, false},
        {"not rtf1", "{\\rtf2 x}", false, false},
        {"zip", "PK\x03\x04....", false, false},
        {"no text", "{\\rtf1{\\fonttbl{\\f0 Consolas;}}\\par}", false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = path(QString::fromLatin1(c.Name) + QStringLiteral(".docx"));
        ASSERT_TRUE(writeAll(file, c.Bytes));
        TWordRun own;
        ConvertRtfOutputToDocx(file, c.StripFormFeeds, true, &own);
        const QByteArray result = readAll(file);
        EXPECT_EQ(result.startsWith("PK\x03\x04") && !c.Bytes.startsWith("PK"), c.Converted);
        const bool signature = c.Bytes.toLower().startsWith("{\\rtf1");
        // The renamed RTF stays whenever the file was RTF; it alone remains when no DOCX came.
        EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".rtf")), signature);
        if (!signature) {
            EXPECT_EQ(result, c.Bytes);
        }
        if (c.StripFormFeeds) {
            EXPECT_FALSE(readAll(file + QStringLiteral(".rtf")).contains('\f'));
        }
    }
}

TEST_F(WordUtilsTest, XhtmlIsNeverHandedToTheWordProcessor)
{
    standIn("copy");
    const QString rtf = path(QStringLiteral("x.rtf"));
    ASSERT_TRUE(writeAll(rtf, kRtf));
    EXPECT_FALSE(ConvertWithWord(rtf, path(QStringLiteral("x.XHTML"))));
    EXPECT_TRUE(startedPids().isEmpty());
}

TEST(RtfReader, TextAndFormats)
{
    struct TRecorder : TRtfReader
    {
        QString Text;
        QStringList Formats;
        void OnText(const TFormat &F, std::string_view S) override
        {
            Text += QString::fromUtf8(S.data(), qsizetype(S.size()));
            Formats << QStringLiteral("%1:%2:%3")
                           .arg(F.Rgb, 6, 16, QChar(u'0'))
                           .arg(int(F.Bold))
                           .arg(F.StyleName);
        }
        void OnTab(const TFormat &) override { Text += u'\t'; }
        void OnParagraph() override { Text += u'\n'; }
    };
    struct TCase
    {
        const char *Rtf;
        const char *Text;
    };
    const TCase cases[] = {
        {"{\\rtf1 a\\'e9b}", "a\u00E9b"},
        {"{\\rtf1 \\u26085?\\u-10179?\\u-8704? x}", "\u65E5\U0001F600 x"},
        {"{\\rtf1\\uc2 \\u233\\'65\\'65 x}", "\u00E9 x"},
        {"{\\rtf1{\\fonttbl{\\f0 Consolas;}}{\\*\\generator Me;}{\\info{\\title T}}\\\\\\{\\} y}", "\\{} y"},
        {"{\\rtf1 a\\tab b\\par c\\line d}", "a\tb\nc\nd"},
        {"{\\rtf1 a{\\b b}c\r\nd}", "abcd"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Rtf);
        TRecorder r;
        ASSERT_TRUE(r.Read(QByteArray(c.Rtf)));
        EXPECT_EQ(r.Text, QString::fromUtf8(c.Text));
    }
    TRecorder notRtf;
    EXPECT_FALSE(notRtf.Read("plain"));

    // Colours come from the table, names from the character style sheet; \plain resets.
    TRecorder styled;
    ASSERT_TRUE(styled.Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}"
                            "{\\stylesheet{\\s0 Normal;}{\\*\\cs1\\additive\\cf1\\b Tag bound;}}"
                            "\\cs1\\cf1\\b x\\plain y}"));
    EXPECT_EQ(styled.Formats,
              (QStringList{QStringLiteral("ff0000:1:Tag bound"), QStringLiteral("000000:0:")}));
}

TEST_F(WordUtilsTest, TextConverterCodes)
{
    TMSConverters converters;
    const QString html = path(QStringLiteral("page.html"));
    ASSERT_TRUE(writeAll(html, "<html><body><p>Hello <b>world</b></p></body></html>"));
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    const auto codeOf = [&](const std::function<void()> &Call) {
        try {
            Call();
        } catch (const EMSConverterException &e) {
            return e.Code();
        }
        return 0;
    };

    WordProcessorPath() = path(QStringLiteral("missing/soffice"));
    EXPECT_EQ(codeOf([&] { converters.ConvertToRTF(html, stream); }), 1);
    EXPECT_EQ(codeOf([&] { converters.ConvertToRTF(html, stream, {}, QStringLiteral("NoSuchClass")); }), 4);
    EXPECT_EQ(codeOf([&] { converters.ConvertToRTF(path(QStringLiteral("a.xyz")), stream); }), 4);
    EXPECT_EQ(EMSConverterException(4).what(), std::string("Converter error 4"));

    // A second conversion started from a progress event is refused; the first one completes.
    standIn("copy");
    int nested = -1;
    const TMSConverterProgress progress = [&](TMSConverter *, int) {
        if (nested < 0)
            nested = codeOf([&] {
                QBuffer other;
                other.open(QIODevice::WriteOnly);
                converters.ConvertToRTF(html, other);
            });
    };
    EXPECT_EQ(codeOf([&] { converters.ConvertToRTF(html, stream, progress); }), 0);
    EXPECT_EQ(nested, 5);
    EXPECT_TRUE(stream.data().contains("Hello"));

    // The lists: classes, extensions as patterns, and the filter of every extension once.
    TMSConverterList *import = converters.ImportConverters();
    ASSERT_NE(import->FindConvClass(QStringLiteral("html")), nullptr);
    EXPECT_EQ(import->FindConvClass(QStringLiteral("html"))->Filter(), QStringLiteral("*.htm;*.html"));
    EXPECT_EQ(import->FindConvClass(QStringLiteral("htm html")),
              import->FindConvClass(QStringLiteral("HTML")));
    EXPECT_TRUE(import->GetFilter().startsWith(QStringLiteral("htm;html;doc;")));
    EXPECT_EQ(import->Find(path(QStringLiteral("x.ht"))), nullptr);
    EXPECT_EQ(import->Find(path(QStringLiteral("missing.doc"))), nullptr); // the format test reads
    EXPECT_NE(converters.ExportConverters()->Find(path(QStringLiteral("new.doc"))), nullptr);
}

TEST_F(WordUtilsTest, HtmlToRtfThroughTheWordProcessor)
{
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TSharedOfficeProfile profile;
    const QString html = path(QStringLiteral("page.html"));
    ASSERT_TRUE(writeAll(html, "<html><body><p>Hello <b>world</b> \xC3\xA9</p></body></html>"));
    TMSConverters converters;
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    int calls = 0;
    converters.ConvertToRTF(html, stream, [&](TMSConverter *c, int) {
        ++calls;
        EXPECT_EQ(c->ConvClass(), QStringLiteral("HTML"));
    });
    EXPECT_GE(calls, 2);
    ASSERT_TRUE(stream.data().startsWith("{\\rtf1"));
    QString text;
    ASSERT_TRUE(testsupport::rtfPlainText(stream.data(), text));
    EXPECT_TRUE(text.contains(QStringLiteral("Hello world \u00E9"))) << text.toStdString();
}

TEST(ProcessList, FindsThisProcessAndItsParent)
{
    TProcessList list;
    const TProcessEntry *self = list.FindProcess(::getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->ParentProcessId, ::getppid());
    EXPECT_FALSE(self->ExeFile.isEmpty());
    EXPECT_EQ(list.FindProcess(-5), nullptr);
    EXPECT_FALSE(IsServiceProcess());
}

} // namespace
