#include "Converter/XML/frXMLInfo.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/dmProject.h"
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLLexer.h"
#include "PaneLoadProbe.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>
#include <climits>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <tuple>

namespace {

using Sci = QsciScintillaBase;

// Runs the event loop until the condition holds; the bound is generous and only guards a hang.
bool waitFor(const std::function<bool()> &condition, int boundMs = 120000)
{
    QTimer tick;
    tick.start(5);
    const QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class XMLInfoFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pane = std::make_unique<TXMLInfoFrame>();
        pane->resize(600, 400);
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeAll(path, bytes));
        return path;
    }

    // Shows a file and waits until the pane has it.
    void show(const QString &path)
    {
        pane->FileChanged(path);
        ASSERT_TRUE(waitFor([this] { return !pane->IsLoading(); }));
    }

    long send(unsigned msg, unsigned long w = 0, long l = 0) { return pane->View->SendScintilla(msg, w, l); }
    // The width of a text in the line numbers' style.
    int numbersWidth(const char *Text)
    {
        return int(pane->View->SendScintilla(Sci::SCI_TEXTWIDTH,
                                             static_cast<unsigned long>(Sci::STYLE_LINENUMBER), Text));
    }

    QByteArray viewText()
    {
        const long length = send(Sci::SCI_GETLENGTH);
        QByteArray text(length + 1, '\0');
        pane->View->SendScintilla(Sci::SCI_GETTEXT, static_cast<unsigned long>(length + 1), text.data());
        text.resize(length);
        return text;
    }

    // The editor takes font weights as negative values.
    bool bold(int style)
    {
        return std::abs(send(Sci::SCI_STYLEGETWEIGHT, static_cast<unsigned long>(style))) >= 600;
    }

    int styleAt(long pos) { return int(send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(pos))); }

    // Where the pane draws the caret before the character at a position.
    long drawnX(long pos) { return pane->PointFromPosition(pos).x(); }

    // The notes standing in a cut line for the characters left out.
    static QByteArray noteBefore(qsizetype chars)
    {
        return QByteArray::number(chars) + " characters not shown \xE2\x80\xA6 ";
    }
    static QByteArray noteAfter(qsizetype chars)
    {
        return " \xE2\x80\xA6 " + QByteArray::number(chars) + " more characters not shown";
    }

    // Where the error mark is; -1 without one.
    long markedPos()
    {
        const long end = send(Sci::SCI_INDICATOREND, 8, 0);
        return send(Sci::SCI_INDICATORVALUEAT, 8, 0)       ? 0
               : end > 0 && end < send(Sci::SCI_GETLENGTH) ? end
                                                           : -1;
    }

    // Asks the view to style up to pos, going on from where styling stopped (a start before that
    // would restyle from there).
    void styleTo(long pos)
    {
        send(Sci::SCI_COLOURISE, static_cast<unsigned long>(send(Sci::SCI_GETENDSTYLED)), pos);
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QCoreApplication::sendEvent(pane->View, &press);
    }

    void type(const QString &text)
    {
        for (const QChar c : text)
            key(c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }

    bool wheel(int delta, Qt::KeyboardModifiers mods)
    {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
        event.setAccepted(false);
        const int before = pane->Settings().ViewFont;
        QCoreApplication::sendEvent(pane->View->viewport(), &event);
        return pane->Settings().ViewFont != before;
    }

    QTemporaryDir dir;
    std::unique_ptr<TXMLInfoFrame> pane;
};

} // namespace

TEST_F(XMLInfoFrameTest, MissingFileOrFolderShowsNoFileInLargeGreyText)
{
    show(write(QStringLiteral("bad.json"), "[1,,2]"));
    ASSERT_FALSE(pane->pnError->isHidden());

    pane->FolderChanged();
    EXPECT_EQ(viewText(), QByteArray("<No file to view>"));
    EXPECT_TRUE(pane->pnError->isHidden());
    EXPECT_EQ(pane->View->lexer(), nullptr);
    EXPECT_EQ(send(Sci::SCI_STYLEGETSIZE, 0), 24);
    EXPECT_EQ(pane->ErrorPos(), QPoint());

    show(write(QStringLiteral("ok.xml"), "<a/>"));
    pane->FileChanged(dir.filePath(QStringLiteral("deleted.xml")));
    EXPECT_FALSE(pane->IsLoading());
    EXPECT_EQ(viewText(), QByteArray("<No file to view>"));
    pane->FileChanged(dir.path());
    EXPECT_EQ(viewText(), QByteArray("<No file to view>"));
}

TEST_F(XMLInfoFrameTest, BadJsonShowsTheErrorBarAndMarksTheOffendingCharacter)
{
    const QByteArray cases[] = {
        "[1, 2,, 3]",
        "{\n  \"\xC3\xA4\xC3\xB6\": [1,,2]\n}",
        "{\n\t\"a\": tx\n}",
        "[1,\r\n\"\xE2\x82\xAC\xE2\x82\xAC\" 2]",
    };
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.toStdString());
        show(write(QStringLiteral("bad.json"), text));
        QString message;
        int errorLine = 0, errorColumn = 0;
        try {
            std::string out;
            FormatJSONBytes(text, out);
        } catch (const EJSONParseError &e) {
            message = QString::fromUtf8(e.what());
            errorLine = e.Line;
            errorColumn = e.Column;
        }
        ASSERT_FALSE(message.isEmpty());
        EXPECT_FALSE(pane->pnError->isHidden());
        EXPECT_EQ(pane->lbError->text(), message);
        EXPECT_EQ(pane->ErrorPos(), QPoint(errorColumn - 1, errorLine));
        // The raw file is shown, highlighted as JSON.
        EXPECT_EQ(viewText(), text);
        ASSERT_NE(pane->View->lexer(), nullptr);
        EXPECT_STREQ(pane->View->lexer()->language(), "Miscellaneous::JSON");

        // The marked character is the (Column - 1)th of the line, counted in characters.
        const QList<QByteArray> lines = text.split('\n');
        long faultPos = 0;
        for (int l = 0; l < errorLine - 1; ++l)
            faultPos += lines[l].size() + 1;
        const QString lineText = QString::fromUtf8(lines[errorLine - 1]);
        faultPos += lineText.left(errorColumn - 2).toUtf8().size();
        ASSERT_LT(faultPos, long(text.size()));
        for (long pos = 0; pos < long(text.size()); ++pos) {
            const bool marked = send(Sci::SCI_INDICATORVALUEAT, 8, pos) != 0;
            EXPECT_EQ(marked, pos >= faultPos &&
                                  pos < faultPos + long(lineText.mid(errorColumn - 2, 1).toUtf8().size()))
                << pos;
        }
        const long line = send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(faultPos));
        EXPECT_EQ(pane->ErrorPos().y(), line + 1);
        EXPECT_NE(send(Sci::SCI_MARKERGET, static_cast<unsigned long>(line)) & 2, 0);
        EXPECT_EQ(send(Sci::SCI_GETCURRENTPOS), faultPos);
    }

    // A good file clears the bar and the mark.
    show(write(QStringLiteral("good.json"), "[1,2]"));
    EXPECT_TRUE(pane->pnError->isHidden());
    for (long pos = 0; pos < send(Sci::SCI_GETLENGTH); ++pos)
        EXPECT_EQ(send(Sci::SCI_INDICATORVALUEAT, 8, pos), 0) << pos;
    EXPECT_EQ(send(Sci::SCI_MARKERGET, 0) & 2, 0);
    EXPECT_EQ(viewText(), QByteArray("\xEF\xBB\xBF[\n\t1,\n\t2\n]\n").mid(3));
}

// What the pretty-printer has to say about a file goes to the error bar; the view holds the file's
// own lines, so that the gutter numbers them as the file and the message do.
TEST_F(XMLInfoFrameTest, XmlParseErrorGoesToTheBarAndTheViewKeepsTheFilesLines)
{
    const QByteArray broken = "<a>\n  <b>\n</a>\n";
    show(write(QStringLiteral("broken.xml"), broken));
    EXPECT_EQ(viewText(), broken);
    ASSERT_FALSE(pane->pnError->isHidden());
    const QString message = pane->lbError->text();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Error parsing XML!\n"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("line 3,"))) << message.toStdString();
    const long faultLine =
        send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(broken.indexOf("</a>")));
    EXPECT_EQ(faultLine + 1, 3);
    ASSERT_NE(pane->View->lexer(), nullptr);
    EXPECT_STREQ(pane->View->lexer()->language(), "XML");

    // A file too large to show whole: its first line is the view's first line.
    const QString big = write(QStringLiteral("big.xml"), "<first/>\n<second/>\n");
    ASSERT_TRUE(QFile::resize(big, TooLargeFileSize + 1)); // sparse: fast
    show(big);
    EXPECT_TRUE(viewText().startsWith("<first/>\n<second/>\n"));
    ASSERT_FALSE(pane->pnError->isHidden());
    EXPECT_EQ(pane->lbError->text(), QStringLiteral("File too large. Only part is shown"));

    // A good file hides the bar again.
    show(write(QStringLiteral("good.xml"), "<a/>"));
    EXPECT_TRUE(pane->pnError->isHidden());

    // A JSON-looking file is shown as JSON whatever its name.
    show(write(QStringLiteral("data.xml"), "  {\"a\":1}"));
    EXPECT_STREQ(pane->View->lexer()->language(), "Miscellaneous::JSON");
    EXPECT_EQ(viewText(), QByteArray("{\n\t\"a\": 1\n}\n"));
}

TEST_F(XMLInfoFrameTest, ZoomStepsFollowTheWheelWithinBounds)
{
    show(write(QStringLiteral("a.xml"), "<a>text</a>"));
    const int gutter[] = {6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 14, 15, 16, 17, 18, 18, 19};
    EXPECT_EQ(pane->Settings().ViewFont, 10);
    EXPECT_EQ(pane->Settings().GutterFont, 8);

    // Without Control the wheel scrolls as usual.
    EXPECT_FALSE(wheel(120, Qt::NoModifier));
    EXPECT_FALSE(pane->ViewMouseWheel(Qt::ShiftModifier, 120));
    EXPECT_FALSE(pane->ViewMouseWheel(Qt::ControlModifier, 0));

    while (pane->Settings().ViewFont > 8)
        ASSERT_TRUE(wheel(-240, Qt::ControlModifier)); // one step whatever the delta
    for (int size = 8; size <= 24; ++size) {
        EXPECT_EQ(pane->Settings().ViewFont, size);
        EXPECT_EQ(pane->Settings().GutterFont, gutter[size - 8]) << size;
        EXPECT_EQ(send(Sci::SCI_STYLEGETSIZE, xsText), size);
        EXPECT_EQ(send(Sci::SCI_STYLEGETSIZE, Sci::STYLE_LINENUMBER), gutter[size - 8]);
        // The numbers' band follows their font: wide enough for two digits, no wider.
        EXPECT_GE(pane->View->marginWidth(0), numbersWidth("99"));
        EXPECT_LT(pane->View->marginWidth(0), numbersWidth("99") + 16);
        pane->miIncreaseFont->trigger();
    }
    // The editor's own zoom stays untouched.
    EXPECT_EQ(send(Sci::SCI_GETZOOM), 0);
    // At a bound the event is still handled but nothing changes.
    EXPECT_EQ(pane->Settings().ViewFont, 24);
    EXPECT_TRUE(pane->ViewMouseWheel(Qt::ControlModifier, 1));
    EXPECT_EQ(pane->Settings().ViewFont, 24);
    pane->miDecreaseFont->trigger();
    EXPECT_EQ(pane->Settings().ViewFont, 23);
    EXPECT_EQ(pane->Settings().GutterFont, 18);
}

// The line-number band is as wide as the document's last number needs: a short file leaves the
// pane's width to the text, a long one shows its numbers whole.
TEST_F(XMLInfoFrameTest, TheGutterFitsTheLineCount)
{
    show(write(QStringLiteral("short.xml"), "<a>\n<b/>\n</a>"));
    const int small = pane->View->marginWidth(0);
    QByteArray many = "<a>\n";
    for (int i = 0; i < 12000; ++i)
        many += "<b/>\n";
    many += "</a>";
    show(write(QStringLiteral("long.xml"), many));
    ASSERT_GE(pane->View->lines(), 12000);
    EXPECT_GE(pane->View->marginWidth(0), numbersWidth("12000"));
    EXPECT_GT(pane->View->marginWidth(0), small);
    // Two digits' band on a 600-pixel pane leaves nearly all of it to the text.
    EXPECT_LT(small + pane->View->marginWidth(1) + pane->View->marginWidth(2), 80);
}

TEST_F(XMLInfoFrameTest, FontSizesPersistThroughTheSettingsStore)
{
    const QString settings = dir.filePath(QStringLiteral("desktop.xml"));
    pane->miIncreaseFont->trigger();
    pane->miIncreaseFont->trigger();
    {
        IXMLIniPtr ini = TXMLIni::Create(settings);
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Info"), true));
        pane->Save(ini);
        ASSERT_TRUE(ini->Flush());
    }
    {
        IXMLIniPtr ini = TXMLIni::Create(settings);
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Info"), false));
        TXMLInfoFrame other;
        other.Load(ini);
        EXPECT_EQ(other.Settings().ViewFont, 12);
        EXPECT_EQ(other.Settings().GutterFont, 10);
        EXPECT_EQ(ini->ReadInteger(QStringLiteral("ViewFont"), 0), 12);

        // Sizes out of range are brought back within the zoom's bounds.
        ini->WriteInteger(QStringLiteral("ViewFont"), 400);
        ini->WriteInteger(QStringLiteral("GutterFont"), -3);
        other.Load(ini);
        EXPECT_EQ(other.Settings().ViewFont, 24);
        EXPECT_EQ(other.Settings().GutterFont, 6);
    }
    // A key without the values keeps the current sizes.
    {
        IXMLIniPtr ini = TXMLIni::Create(dir.filePath(QStringLiteral("empty.xml")));
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Info"), true));
        TXMLInfoFrame fresh;
        fresh.Load(ini);
        EXPECT_EQ(fresh.Settings().ViewFont, 10);
        EXPECT_EQ(fresh.Settings().GutterFont, 8);
    }
}

TEST_F(XMLInfoFrameTest, ASecondFileDuringALargeLoadIsTheOnlyOneShown)
{
    QByteArray big = "<root>";
    big.reserve(21 << 20);
    for (int i = 0; big.size() < (20 << 20); ++i)
        big += "<item id=\"" + QByteArray::number(i) + "\"><name>big entry</name><v>" +
               QByteArray::number(i * 7) + "</v></item>";
    big += "</root>";
    const QString bigFile = write(QStringLiteral("big.xml"), big);
    big.clear();
    const QString small = write(QStringLiteral("small.xml"), "<small><b>x</b></small>");

    pane->FileChanged(bigFile);
    // The work runs elsewhere: the call returns at once.
    EXPECT_TRUE(pane->IsLoading());
    pane->FileChanged(small);
    ASSERT_TRUE(waitFor([this] { return !pane->IsLoading() && pane->PendingJobs() == 0; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(viewText(), QByteArray("<small>\n  <b>x</b>\n</small>\n"));
    EXPECT_EQ(pane->FileName(), small);

    // The large file on its own is shown whole.
    show(bigFile);
    EXPECT_GT(send(Sci::SCI_GETLENGTH), 20 << 20);
    EXPECT_EQ(QByteArray(viewText().left(20)), QByteArray("<root>\n  <item id=\"0"));

    // A pane closed during a load waits for its worker and is gone cleanly.
    pane->FileChanged(small);
    pane->FileChanged(bigFile);
    pane.reset();
    QCoreApplication::processEvents();
}

TEST_F(XMLInfoFrameTest, AResultArrivingAfterANewerSelectionIsDropped)
{
    const QString first = write(QStringLiteral("first.xml"), "<first/>");
    const QString second = write(QStringLiteral("second.xml"), "<second/>");
    // Each time the first file's result is already posted, not yet delivered, when the selection
    // moves on.
    const std::function<void()> moves[] = {
        [&] { pane->FileChanged(second); },
        [&] { pane->FileChanged(dir.filePath(QStringLiteral("missing.xml"))); },
        [&] { pane->FolderChanged(); },
    };
    const QByteArray expected[] = {"<second/>\n", "<No file to view>", "<No file to view>"};
    for (size_t i = 0; i < std::size(moves); ++i) {
        SCOPED_TRACE(i);
        pane->FileChanged(first);
        while (pane->PendingJobs() > 0)
            std::this_thread::yield();
        moves[i]();
        ASSERT_TRUE(waitFor([this] { return !pane->IsLoading() && pane->PendingJobs() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(viewText(), expected[i]);
    }
}

TEST_F(XMLInfoFrameTest, StylesInTheEditorAreTheLexersAndComeLineByLine)
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n"
                           "<!-- a comment\n   over lines -->\n"
                           "<doc kind=\"x\">\n"
                           "  <item>text &amp; more</item>\n"
                           "  <![CDATA[ raw\n data ]]>\n"
                           "</doc>\n";
    show(write(QStringLiteral("doc.xml"), xml));
    const QByteArray shown = viewText();
    ASSERT_TRUE(shown.contains("<!-- a comment"));

    // Style lazily, a few bytes at a time: every request restarts from the saved line state.
    for (long pos = 7; pos < long(shown.size()); pos += 7)
        styleTo(pos);
    styleTo(-1);
    std::vector<TStyleRun> runs;
    TXMLLexer().Lex(std::string_view(shown.constData(), size_t(shown.size())), 0, runs);
    for (const TStyleRun &run : runs)
        for (qsizetype i = run.Start; i < run.Start + run.Length; ++i)
            ASSERT_EQ(styleAt(long(i)), run.Style) << i;

    const auto at = [&](const char *token) { return long(shown.indexOf(token)); };
    EXPECT_EQ(styleAt(at("<doc")), xsTagBound);
    EXPECT_EQ(styleAt(at("doc ")), xsTagIdent);
    EXPECT_EQ(styleAt(at("\"x\"")), xsTagParam);
    EXPECT_EQ(styleAt(at("over")), xsComment);
    EXPECT_EQ(styleAt(at("text")), xsText);
    EXPECT_EQ(styleAt(at("&amp;")), xsTagKey);
    EXPECT_EQ(styleAt(at("data")), xsCDATA);
    // Colours and weights as the lexer gives them.
    EXPECT_EQ(send(Sci::SCI_STYLEGETFORE, xsTagIdent), clGreen);
    EXPECT_EQ(send(Sci::SCI_STYLEGETFORE, xsComment), clOlive);
    EXPECT_EQ(send(Sci::SCI_STYLEGETFORE, xsTagParam), clNavy);
    EXPECT_TRUE(bold(xsText));
    EXPECT_FALSE(bold(xsTagBound));
    // Elements fold.
    EXPECT_NE(send(Sci::SCI_GETFOLDLEVEL, send(Sci::SCI_LINEFROMPOSITION, at("<doc"))) &
                  Sci::SC_FOLDLEVELHEADERFLAG,
              0);

    show(
        write(QStringLiteral("doc.json"), "{\"name\": \"v\", \"n\": 1.5e3, \"ok\": true, \"list\": [null]}"));
    send(Sci::SCI_COLOURISE, 0, -1);
    const QByteArray json = viewText();
    const auto jat = [&](const char *token) { return long(json.indexOf(token)); };
    EXPECT_EQ(styleAt(jat("\"name\"")), jsIdentifier);
    EXPECT_EQ(styleAt(jat("\"v\"")), jsString);
    EXPECT_EQ(styleAt(jat("1.5e3")), jsNumber);
    EXPECT_EQ(styleAt(jat("true")), jsReserved);
    EXPECT_EQ(styleAt(jat("[")), jsSymbol);
    EXPECT_EQ(send(Sci::SCI_STYLEGETFORE, jsNumber), 16711808);
    EXPECT_TRUE(bold(jsNumber));
    EXPECT_TRUE(bold(jsSymbol));
    EXPECT_FALSE(bold(jsString));
    EXPECT_EQ(send(Sci::SCI_STYLEGETFORE, jsIdentifier), clMaroon);
}

TEST_F(XMLInfoFrameTest, RawTextWithCarriageReturnLinesIsStyledLineByLine)
{
    // Shown raw (it does not parse), with lone CR line ends, which the editor counts as lines.
    const QByteArray text = "{\r/* a\rlong\rcomment */\r\"k\": tx\r\t\"s\": \"v\"\r}";
    show(write(QStringLiteral("cr.json"), text));
    ASSERT_EQ(viewText(), text);
    ASSERT_EQ(send(Sci::SCI_GETLINECOUNT), 7);
    for (long pos = 3; pos < long(text.size()); pos += 3)
        styleTo(pos);
    styleTo(-1);
    std::vector<TStyleRun> runs;
    TJSONLexer().Lex(std::string_view(text.constData(), size_t(text.size())), 0, runs);
    for (const TStyleRun &run : runs)
        for (qsizetype i = run.Start; i < run.Start + run.Length; ++i)
            ASSERT_EQ(styleAt(long(i)), run.Style) << i;
    EXPECT_EQ(styleAt(long(text.indexOf("long"))), jsComment);
    EXPECT_EQ(styleAt(long(text.indexOf("\"s\""))), jsIdentifier);
}

TEST_F(XMLInfoFrameTest, ViewShowsOnlyWhatItIsAskedToStyle)
{
    QByteArray xml = "<list>\n";
    for (int i = 0; i < 20000; ++i)
        xml += "<e>" + QByteArray::number(i) + "</e>\n";
    xml += "</list>\n";
    show(write(QStringLiteral("long.xml"), xml));
    pane->show();
    QCoreApplication::processEvents();
    const long length = send(Sci::SCI_GETLENGTH);
    EXPECT_LT(send(Sci::SCI_GETENDSTYLED), length / 2);
    // Jumping to the end styles up to there, continuing from where styling stopped.
    styleTo(-1);
    EXPECT_EQ(send(Sci::SCI_GETENDSTYLED), length);
    EXPECT_EQ(styleAt(long(viewText().lastIndexOf("list"))), xsTagIdent);
}

TEST_F(XMLInfoFrameTest, LinesTooLongForTheEditorAreShownCutWithANote)
{
    constexpr qsizetype max = TXMLInfoFrame::MaxLineLength;
    // Room for the text of a cut line: what its note leaves of MaxLineLength bytes.
    const auto room = [](qsizetype totalChars) { return max - noteAfter(totalChars).size(); };

    // A line of exactly MaxLineLength bytes is shown whole; one byte more is cut, its note counting
    // the characters left out. The file itself stays as it was.
    for (const qsizetype length : {max, max + 1, 3 * max}) {
        SCOPED_TRACE(length);
        const QByteArray text = "[x\"" + QByteArray(length - 5, 'x') + "\"]";
        const QString file = write(QStringLiteral("plain.json"), text);
        show(file);
        const QByteArray shown = viewText();
        EXPECT_LE(shown.size(), max);
        if (length == max) {
            EXPECT_EQ(shown, text);
        } else {
            const qsizetype kept = room(length);
            EXPECT_EQ(shown, text.left(kept) + noteAfter(length - kept));
            styleTo(-1);
            EXPECT_EQ(styleAt(long(shown.indexOf("more characters"))), TXMLInfoFrame::CutNoteStyle);
        }
        EXPECT_EQ(testsupport::readAll(file), text);
    }

    // Whole characters only: two-byte characters after "<r>" are cut before a character, not in it.
    QByteArray accents = "<r>";
    for (int i = 0; i < 3000; ++i)
        accents += "\xC3\xA9";
    accents += "</r>";
    show(write(QStringLiteral("accents.xml"), accents));
    const qsizetype total = 3 + 3000 + 4;
    const qsizetype pairs = (room(total) - 3) / 2;
    EXPECT_EQ(viewText(), accents.left(3 + 2 * pairs) + noteAfter(total - 3 - pairs) + "\n");

    // Shown raw after a parse error, each line break kept; only the long line is cut.
    const QByteArray longLine = "\"" + QByteArray(max + 5, 'y') + "\",";
    show(write(QStringLiteral("raw.json"), "[x,\r" + longLine + "\r\n\"short\"\n]"));
    const qsizetype kept = room(longLine.size());
    EXPECT_EQ(viewText(),
              "[x,\r" + longLine.left(kept) + noteAfter(longLine.size() - kept) + "\r\n\"short\"\n]");

    // An error far along a long line: the stretch around it is shown between two notes, marked, with
    // the caret on it in view; the error position stays the file's.
    pane->show();
    show(write(QStringLiteral("wrapped.xml"), "<a/>"));
    const QByteArray line =
        "[" + QByteArray("1,").repeated(int(max)) + "x," + QByteArray("2,").repeated(int(max)) + "3]";
    show(write(QStringLiteral("line.json"), line));
    const QPoint error = pane->ErrorPos();
    ASSERT_EQ(error.y(), 1);
    const qsizetype errorChar = error.x() - 1; // ASCII: characters are bytes
    ASSERT_EQ(line[errorChar], 'x');
    const QByteArray view = viewText();
    EXPECT_LE(view.size(), max);
    const QRegularExpressionMatch parts =
        QRegularExpression(
            QStringLiteral(
                "^(\\d+) characters not shown \u2026 (.*) \u2026 (\\d+) more characters not shown$"))
            .match(QString::fromUtf8(view));
    ASSERT_TRUE(parts.hasMatch()) << view.left(200).toStdString();
    const qsizetype first = parts.captured(1).toLongLong();
    const QByteArray middle = parts.captured(2).toUtf8();
    EXPECT_EQ(line.mid(first, middle.size()), middle);
    EXPECT_EQ(first + middle.size() + parts.captured(3).toLongLong(), line.size());
    const long mark = markedPos();
    EXPECT_EQ(mark, long(noteBefore(first).size() + errorChar - first));
    EXPECT_EQ(view.at(mark), 'x');
    EXPECT_EQ(send(Sci::SCI_GETCURRENTPOS), mark);
    EXPECT_NE(send(Sci::SCI_MARKERGET, 0) & 2, 0);
    // The view is scrolled sideways to the mark, coming from a wrapped view.
    ASSERT_TRUE(waitFor([this] { return send(Sci::SCI_GETXOFFSET) > 0; }, 10000));
    const long markX = send(Sci::SCI_POINTXFROMPOSITION, 0, mark);
    EXPECT_GE(markX, 0);
    EXPECT_LT(markX, pane->View->viewport()->width());

    // Near the end of the line, the stretch runs to the end: a note before it only.
    const QByteArray late = "[" + QByteArray("1,").repeated(int(max)) + "1x]";
    show(write(QStringLiteral("late.json"), late));
    const QByteArray lateView = viewText();
    const qsizetype lateFirst = late.size() - (lateView.size() - lateView.indexOf("\xE2\x80\xA6 ") - 4);
    EXPECT_EQ(lateView, noteBefore(lateFirst) + late.mid(lateFirst));
    EXPECT_EQ(lateView.at(markedPos()), 'x');
}

// Right-to-left words read right to left inside rows that stay left to right: each token takes the
// width its glyphs need, what follows it in the line comes after it, and what is copied is the
// file's text.
TEST_F(XMLInfoFrameTest, RightToLeftWordsKeepTheRowInOrder)
{
    const QByteArray misr = "\xD9\x85\xD8\xB5\xD8\xB1";           // three Arabic letters
    const QByteArray shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"; // four Hebrew letters
    const QByteArray longRun = (misr + " ").repeated(60) + misr;  // wider than the view
    const QByteArray json = "{\"name\": \"" + misr + "\", \"" + misr + "\": [\"" + misr + " 2020 " + misr +
                            "\", 1], \"long\": \"" + longRun + "\"}";
    const QByteArray xml = "<r><t lang=\"he\">" + shalom + "</t><" + misr + ">x</" + misr + "></r>";
    for (const auto &[name, source] : {std::pair{"ar.json", json}, std::pair{"he.xml", xml}}) {
        SCOPED_TRACE(name);
        show(write(QString::fromLatin1(name), source));
        pane->show();
        std::string pretty;
        if (source == json)
            FormatJSONBytes(source, pretty);
        else
            FormatXMLBytes(source, pretty);
        const QByteArray expected = QByteArray::fromStdString(pretty).mid(3); // without the mark
        const QByteArray view = viewText();
        EXPECT_EQ(view, expected);
        styleTo(send(Sci::SCI_GETLENGTH));

        int words = 0;
        for (long line = 0; line < send(Sci::SCI_GETLINECOUNT); ++line) {
            const long start = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
            const long end = send(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
            long right = LONG_MIN; // where the row has got to, left to right
            qreal advance = 0;     // the widths of its tokens' glyphs, from its indentation on
            long indented = start;
            while (indented < end && (view.at(indented) == ' ' || view.at(indented) == '\t'))
                ++indented;
            for (long pos = start; pos < end;) {
                // A token: a run of one style; its characters lie after what comes before it.
                long tokenEnd = pos;
                while (tokenEnd < end && styleAt(tokenEnd) == styleAt(pos))
                    ++tokenEnd;
                const QString token =
                    QString::fromUtf8(view.mid(std::max(pos, indented), tokenEnd - std::max(pos, indented)));
                advance += QFontMetricsF(pane->View->lexer()->font(styleAt(pos)), pane->View->viewport())
                               .horizontalAdvance(token);
                long tokenRight = LONG_MIN;
                for (long p = pos; p < tokenEnd;
                     p = send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(p))) {
                    EXPECT_GE(drawnX(p), right) << "line " << line + 1 << " at " << p - start;
                    tokenRight = std::max(tokenRight, drawnX(p));
                }
                // Inside a right-to-left word, the first letters lie right of the last ones.
                long letter = pos;
                while (letter < tokenEnd && static_cast<unsigned char>(view.at(letter)) < 0xD7)
                    ++letter;
                if (tokenEnd - letter >= 6) {
                    ++words;
                    const long second = send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(letter));
                    const long third = send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(second));
                    EXPECT_GT(drawnX(second), drawnX(third)) << token.toStdString();
                }
                right = std::max(right, tokenRight);
                pos = tokenEnd;
            }
            // Nothing is misplaced by a width the glyphs do not have.
            EXPECT_NEAR(drawnX(end) - drawnX(indented), advance, 2.0) << "line " << line + 1;
        }
        EXPECT_EQ(words, source == json ? 4 : 3);

        // A copy is the file's text.
        send(Sci::SCI_SELECTALL);
        key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(expected));
    }

    // A fault after right-to-left words, in a file shown raw: the caret and the mark are on the
    // faulty character.
    const QByteArray bad = "{\"" + misr + "\": \"" + misr + "\", \"b\": tx}";
    show(write(QStringLiteral("bad.json"), bad));
    ASSERT_FALSE(pane->pnError->isHidden());
    int column = 0;
    try {
        std::string out;
        FormatJSONBytes(bad, out);
    } catch (const EJSONParseError &e) {
        column = e.Column;
    }
    ASSERT_GT(column, 1);
    const QByteArray before = QString::fromUtf8(bad).left(column - 2).toUtf8();
    ASSERT_GT(before.size(), bad.indexOf("\", "));
    const long fault = long(before.size());
    EXPECT_EQ(viewText().mid(fault, 1), bad.mid(before.size(), 1));
    EXPECT_EQ(markedPos(), fault);
    EXPECT_EQ(send(Sci::SCI_GETCURRENTPOS), fault);
}

// The editor's protected hand-over to the clipboard and the selection, reached from outside.
struct TMimeAccess : QsciScintillaBase
{
    using QsciScintillaBase::toMimeData;
};

// Rows of right-to-left names, values and texts as users' files have them.
class RightToLeftRowsTest : public XMLInfoFrameTest
{
protected:
    static QByteArray json() { return "{\"שם\": \"ערך\", \"כתובת\": \"הרצל 12\"}"; }
    static QByteArray xml() { return "<r><שם>\"ציטוט\"</שם><n v=\"مرحبا\">عالم</n><name>שלום</name></r>"; }

    // Shows the file pretty-printed; answers the view's text.
    QByteArray showRows(const char *Name, const QByteArray &Source)
    {
        show(write(QString::fromLatin1(Name), Source));
        pane->show();
        QCoreApplication::processEvents();
        styleTo(send(Sci::SCI_GETLENGTH));
        return viewText();
    }

    // Where the characters between two positions are drawn: the caret places strictly inside.
    std::pair<long, long> span(long From, long To)
    {
        long left = LONG_MAX, right = LONG_MIN;
        for (long p = send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(From)); p < To;
             p = send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(p))) {
            left = std::min(left, drawnX(p));
            right = std::max(right, drawnX(p));
        }
        return {left, right};
    }

    QByteArray selectedFileText()
    {
        const long from = send(Sci::SCI_GETSELECTIONSTART), to = send(Sci::SCI_GETSELECTIONEND);
        return viewText().mid(from, to - from);
    }
};

// A row reads in the order of its tokens: between two right-to-left words, quotes, colons and
// markup stay where the file has them.
TEST_F(RightToLeftRowsTest, TokensAreDrawnInTheFilesOrder)
{
    const struct
    {
        const char *Name;
        QByteArray Source;
        QList<QByteArray> Groups; // one row's groups, in the file's order
    } rows[] = {
        {"kv.json", json(), {"\"שם\"", ": ", "\"ערך\""}},
        {"quote.xml", xml(), {"<שם>", "\"ציטוט\"", "</שם>"}},
        {"attr.xml", xml(), {"<n v=", "\"مرحبا\"", ">", "عالم", "</n>"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        const QByteArray view = showRows(r.Name, r.Source);
        const QByteArray row = r.Groups.join();
        const qsizetype at = view.indexOf(row);
        ASSERT_GE(at, 0) << view.toStdString();
        qsizetype offset = at;
        long before = LONG_MIN;
        for (const QByteArray &g : r.Groups) {
            const auto [left, right] = span(long(offset), long(offset + g.size()));
            EXPECT_GE(left, before) << g.toStdString();
            before = right;
            offset += g.size();
        }
    }
}

// Inside a value, a number after right-to-left words is drawn where the highlighted PDF draws
// it: on their left, the way such a value reads.
TEST_F(RightToLeftRowsTest, ANumberReadsWithTheWordsBeforeIt)
{
    const QByteArray view = showRows("num.json", json());
    const long word = long(view.indexOf("הרצל 12"));
    ASSERT_GE(word, 0);
    const long between = drawnX(word + 10); // between the digits
    for (const long letter : {2, 4, 6})     // between the letters
        EXPECT_LT(between, drawnX(word + letter)) << letter;
}

// Search, the clipboard and the selection see the file's characters, whatever the view puts
// around right-to-left stretches.
TEST_F(RightToLeftRowsTest, SearchAndCopyGetTheFilesText)
{
    for (const auto &[name, source, needles] :
         {std::tuple{"find.json", json(), QList<QByteArray>{"הרצל 12", "\"שם\": \"ערך\"", "ערך\","}},
          std::tuple{"find.xml", xml(), QList<QByteArray>{">שלום<", "<name>שלום", "مرحبا\">عالم</n>"}}}) {
        SCOPED_TRACE(name);
        const QByteArray view = showRows(name, source);
        for (const QByteArray &needle : needles) {
            SCOPED_TRACE(needle.toStdString());
            const long where = long(view.indexOf(needle));
            send(Sci::SCI_GOTOPOS, 0);
            // Typed, and found again with "Find next".
            key(Qt::Key_E, Qt::ControlModifier);
            type(QString::fromUtf8(needle));
            key(Qt::Key_Escape);
            EXPECT_EQ(selectedFileText(), needle);
            EXPECT_EQ(send(Sci::SCI_GETSELECTIONSTART), where);
            send(Sci::SCI_GOTOPOS, 0);
            pane->miFindNext->trigger();
            EXPECT_EQ(selectedFileText(), needle);

            // The clipboard and what is handed to the selection.
            QApplication::clipboard()->clear();
            send(Sci::SCI_COPY);
            EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(needle));
            const long from = send(Sci::SCI_GETSELECTIONSTART), to = send(Sci::SCI_GETSELECTIONEND);
            QMimeData *(QsciScintillaBase::*toMime)(const QByteArray &, bool) const =
                &TMimeAccess::toMimeData;
            std::unique_ptr<QMimeData> data((pane->View->*toMime)(view.mid(from, to - from), false));
            EXPECT_EQ(data->text(), QString::fromUtf8(needle));
            if (QApplication::clipboard()->supportsSelection()) {
                QCoreApplication::processEvents();
                EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection), QString::fromUtf8(needle));
            }
        }
    }
}

// The selection is drawn over the characters selected, inside a right-to-left word too, and the
// caret goes from character to character, never stopping on what the view puts around the word.
TEST_F(RightToLeftRowsTest, SelectionAndCaretFollowTheCharacters)
{
    const QByteArray view = showRows("sel.xml", xml());
    const long row = long(view.indexOf("<name>\xD7\xA9")); // ש, then ל ו ם
    ASSERT_GE(row, 0);
    // Starts of the second and third letters, and of the end tag.
    const long lamed = row + 8, vav = row + 10;
    const long endTag = row + 14;
    ASSERT_EQ(view.mid(endTag, 2), "</");
    const long y = send(Sci::SCI_POINTYFROMPOSITION, 0, lamed) + 1;
    const auto x = [&](long pos) { return int(drawnX(pos)); };
    // A letter inside the word lies between the places of its start and of the next one.
    const auto middle = [&](long pos) {
        return (x(pos) + x(send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(pos)))) / 2;
    };
    const auto tinted = [&](const QImage &image, int at) {
        const QRgb px = image.pixel(at, int(y));
        return qBlue(px) - qRed(px) > 30;
    };
    const struct
    {
        long From, To;
        QList<long> In, Out; // characters drawn selected, and not
    } cases[] = {
        {lamed, vav, {lamed}, {vav, endTag}},
        {vav, endTag + 2, {vav, endTag}, {lamed}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.From << ".." << c.To);
        send(Sci::SCI_SETSEL, static_cast<unsigned long>(c.From), c.To);
        QCoreApplication::processEvents();
        const QImage image = pane->View->viewport()->grab().toImage();
        for (const long pos : c.In)
            EXPECT_TRUE(tinted(image, middle(pos))) << pos;
        for (const long pos : c.Out)
            EXPECT_FALSE(tinted(image, middle(pos))) << pos;
    }

    // Right from the row's start to its end, and back: one step per character of the file.
    const long line = send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(lamed));
    const long lineStart = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineEnd = send(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    const int chars = int(QString::fromUtf8(view.mid(lineStart, lineEnd - lineStart)).size());
    for (const auto &[k, from, to] :
         {std::tuple{Qt::Key_Right, lineStart, lineEnd}, std::tuple{Qt::Key_Left, lineEnd, lineStart}}) {
        SCOPED_TRACE(k);
        send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(from));
        QCoreApplication::processEvents();
        int steps = 0;
        while (send(Sci::SCI_GETCURRENTPOS) != to && steps <= chars + 10) {
            key(k);
            QCoreApplication::processEvents();
            ++steps;
        }
        EXPECT_EQ(steps, chars);
    }
}

// Inside a token the text lies as the bidirectional algorithm lays it: a right-to-left sentence with
// ordinary punctuation reads from the right, its first clause rightmost, whatever the markup or
// quotes around it.
TEST_F(RightToLeftRowsTest, ClausesOfATokenReadFromTheRight)
{
    const struct
    {
        const char *Name;
        QByteArray Source;
        QList<QByteArray> LeftToRight; // pieces of one row, each drawn wholly left of the next
    } rows[] = {
        {"p.xml", "<r><p>אחד, שניים, שלושה</p></r>", {"<p>", "שלושה", "שניים", "אחד", "</p>"}},
        {"q.xml", "<r><q>שלום: עולם</q></r>", {"<q>", "עולם", "שלום", "</q>"}},
        {"address.json", "{\"כתובת\": \"תל אביב, הרצל 12\"}", {"\"כתובת\"", "12", "הרצל", "אביב", "תל"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        const QByteArray view = showRows(r.Name, r.Source);
        long before = LONG_MIN;
        for (const QByteArray &piece : r.LeftToRight) {
            const long at = long(view.indexOf(piece));
            ASSERT_GE(at, 0) << piece.toStdString();
            const auto [left, right] = span(at, at + long(piece.size()));
            EXPECT_GE(left, before) << piece.toStdString();
            before = right;
        }
    }
}

// A click on a letter of a right-to-left word puts the caret before that letter on the half it is
// read from and after it on the other, and a drag selects the characters under the pointer.
TEST_F(RightToLeftRowsTest, ClicksAndDragsLandOnTheCharactersUnderThePointer)
{
    const struct
    {
        const char *Name;
        QByteArray Source, Word, After; // the word, and a piece of the row right after it
    } rows[] = {
        {"name.xml", xml(), "שלום", "</name>"},
        {"attr.xml", xml(), "مرحبا", "\">"},
        {"value.json", "{\"כתובת\": \"תל אביב, הרצל 12\"}", "אביב", ""},
    };
    QWidget *viewport = pane->View->viewport();
    const auto mouse = [viewport](QEvent::Type Type, QPointF At, Qt::MouseButtons Buttons) {
        QMouseEvent event(Type, At, viewport->mapToGlobal(At),
                          Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    };
    const auto click = [&](QPointF At) {
        mouse(QEvent::MouseButtonPress, At, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, At, Qt::NoButton);
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        const QByteArray view = showRows(r.Name, r.Source);
        const long word = long(view.indexOf(r.Word));
        ASSERT_GE(word, 0);
        // The letters' widths as the word alone is laid in the view's font; it ends on the right
        // where the caret before its first letter stands.
        QTextLayout alone(QString::fromUtf8(r.Word), pane->View->lexer()->font(styleAt(word)), viewport);
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        alone.setTextOption(option);
        alone.beginLayout();
        const QTextLine laid = alone.createLine();
        alone.endLayout();
        const qreal right = qreal(drawnX(word));
        const qreal y = pane->PointFromPosition(word).y() + send(Sci::SCI_TEXTHEIGHT, 0) / 2.0;
        const int letters = int(QString::fromUtf8(r.Word).size());
        std::vector<qreal> edges; // the letters' right ends, and the word's left end
        for (int i = 0; i <= letters; ++i)
            edges.push_back(right - (laid.cursorToX(0) - laid.cursorToX(i)));
        for (int i = 0; i < letters; ++i) {
            SCOPED_TRACE(i);
            const long letter = word + 2 * i;
            const qreal quarter = (edges[size_t(i)] - edges[size_t(i) + 1]) / 4;
            click(QPointF(edges[size_t(i)] - quarter, y));
            EXPECT_EQ(send(Sci::SCI_GETCURRENTPOS), letter);
            click(QPointF(edges[size_t(i) + 1] + quarter, y));
            EXPECT_EQ(send(Sci::SCI_GETCURRENTPOS), letter + 2);
        }
        // From the second letter to the fourth, then on past the word.
        const qreal second = edges[1] - (edges[1] - edges[2]) / 4,
                    fourth = edges[3] - (edges[3] - edges[4]) / 4;
        mouse(QEvent::MouseButtonPress, QPointF(second, y), Qt::LeftButton);
        mouse(QEvent::MouseMove, QPointF(fourth, y), Qt::LeftButton);
        EXPECT_EQ(send(Sci::SCI_GETSELECTIONSTART), word + 2);
        EXPECT_EQ(send(Sci::SCI_GETSELECTIONEND), word + 6);
        if (!r.After.isEmpty()) {
            const long after = long(view.indexOf(r.After, word));
            mouse(QEvent::MouseMove, QPointF(drawnX(after + 1) + 1, y), Qt::LeftButton);
            EXPECT_EQ(send(Sci::SCI_GETANCHOR), word + 2);
            EXPECT_EQ(send(Sci::SCI_GETCURRENTPOS), after + 1);
        }
        mouse(QEvent::MouseButtonRelease, QPointF(fourth, y), Qt::NoButton);
        EXPECT_EQ(send(Sci::SCI_GETANCHOR), word + 2);
    }
}

// Up and down the caret goes to the character drawn nearest above or below where it stands, into and
// out of a right-to-left row alike.
TEST_F(RightToLeftRowsTest, UpAndDownKeepTheCaretsPlaceInTheRow)
{
    const QByteArray view =
        showRows("rows.xml", "<r><a>abcdefghijklmnopqrstuvwxyz</a><b>אחד, שניים, שלושה</b>"
                             "<c>abcdefghijklmnopqrstuvwxyz</c></r>");
    const long hebrew = send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(view.indexOf("<b>")));
    const long start = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(hebrew));
    const long end = send(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(hebrew));
    pane->View->setFocus();
    for (const char *letter : {"e", "h", "k", "n", "q", "t"}) {
        SCOPED_TRACE(letter);
        const long from = long(view.indexOf(letter));
        const long x = drawnX(from);
        send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(from));
        key(Qt::Key_Down);
        const long down = send(Sci::SCI_GETCURRENTPOS);
        ASSERT_EQ(send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(down)), hebrew);
        // No place of the row is drawn nearer.
        for (long p = start; p <= end;
             p = p < end ? send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(p)) : end + 1)
            EXPECT_LE(std::abs(drawnX(down) - x), std::abs(drawnX(p) - x)) << p - start;
        key(Qt::Key_Down);
        EXPECT_LE(std::abs(drawnX(send(Sci::SCI_GETCURRENTPOS)) - drawnX(down)), 4);
    }
}

// Rows of right-to-left text are painted with a selection over them at about the cost of painting
// them without: the caret blinks, and the view scrolls, as often with a selection as without.
TEST_F(RightToLeftRowsTest, ARepaintWithASelectionCostsAtMostTwiceOneWithout)
{
    QByteArray xml = "<r>";
    for (int i = 0; i < 60; ++i)
        xml += "<p>" + QByteArray("אחד, שניים, שלושה; ").repeated(12) + "</p>";
    showRows("long.xml", xml + "</r>");
    QWidget *viewport = pane->View->viewport();
    const auto paint = [viewport] {
        QElapsedTimer timer;
        timer.start();
        viewport->repaint();
        return timer.nsecsElapsed();
    };
    const auto median = [](std::vector<qint64> Times) {
        std::sort(Times.begin(), Times.end());
        return Times[Times.size() / 2];
    };
    std::vector<qint64> plain, selected;
    for (int round = 0; round < 7; ++round) {
        send(Sci::SCI_SETEMPTYSELECTION, 0);
        paint();
        plain.push_back(paint());
        send(Sci::SCI_SELECTALL);
        paint();
        selected.push_back(paint());
    }
    EXPECT_LE(median(selected), 2 * median(plain)) << median(selected) << " ns against " << median(plain);
}

// Every copy gives the file's characters: a rectangle and several ranges keep the file's own
// left-to-right marks.
TEST_F(RightToLeftRowsTest, EveryCopyKeepsTheFilesOwnMarks)
{
    const QByteArray mark = "\xE2\x80\x8E";
    const QByteArray view =
        showRows("marks.xml", "<r><a>" + mark + "שלום" + mark + " 12</a><b>x" + mark + "y</b></r>");
    const long a = send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(view.indexOf("<a>")));
    const long b = send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(view.indexOf("<b>")));
    const auto marksSelected = [&] {
        qsizetype marks = 0;
        for (long n = 0; n < send(Sci::SCI_GETSELECTIONS); ++n) {
            const long from = send(Sci::SCI_GETSELECTIONNSTART, static_cast<unsigned long>(n));
            const long to = send(Sci::SCI_GETSELECTIONNEND, static_cast<unsigned long>(n));
            marks += view.mid(from, to - from).count(mark);
        }
        return marks;
    };
    const QByteArray ranges[][2] = {{"<a>", "</a>"}, {"<b>", "</b>"}};
    const struct
    {
        const char *Name;
        std::function<void()> Select;
    } selections[] = {
        {"rectangle",
         [&] {
             send(Sci::SCI_SETRECTANGULARSELECTIONANCHOR,
                  static_cast<unsigned long>(send(Sci::SCI_POSITIONFROMLINE, a)));
             send(Sci::SCI_SETRECTANGULARSELECTIONCARET,
                  static_cast<unsigned long>(send(Sci::SCI_GETLINEENDPOSITION, b)));
         }},
        {"ranges",
         [&] {
             for (const auto &[open, close] : ranges) {
                 const long from = long(view.indexOf(open)), to = long(view.indexOf(close));
                 send(open == ranges[0][0] ? Sci::SCI_SETSELECTION : Sci::SCI_ADDSELECTION,
                      static_cast<unsigned long>(to), from);
             }
         }},
    };
    for (const auto &s : selections) {
        SCOPED_TRACE(s.Name);
        s.Select();
        const qsizetype marks = marksSelected();
        ASSERT_GT(marks, 1);
        QApplication::clipboard()->clear();
        send(Sci::SCI_COPY);
        EXPECT_EQ(QApplication::clipboard()->text().count(QChar(0x200E)), marks);
    }
}

TEST_F(XMLInfoFrameTest, OnlyShortFewLinesAreWrapped)
{
    const struct
    {
        const char *Name;
        QByteArray Text;
        bool Wrapped;
    } cases[] = {
        {"short.xml", "<a><b>text</b></a>", true},
        {"wide.xml", "<a>" + QByteArray(TXMLInfoFrame::MaxWrappedLength, 'w') + "</a>", false},
        {"many.json", "[" + QByteArray("1,").repeated(int(TXMLInfoFrame::MaxWrappedLines)) + "1]", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        show(write(QString::fromLatin1(c.Name), c.Text));
        EXPECT_EQ(send(Sci::SCI_GETWRAPMODE), c.Wrapped ? Sci::SC_WRAP_WORD : Sci::SC_WRAP_NONE);
    }
    pane->FolderChanged();
    EXPECT_EQ(send(Sci::SCI_GETWRAPMODE), Sci::SC_WRAP_WORD);
}

TEST_F(XMLInfoFrameTest, LinesAfterACutLineAreStyledAsInTheWholeText)
{
    const QByteArray filler = QByteArray("1, ").repeated(int(TXMLInfoFrame::MaxLineLength));
    // What the cut-away part opens (a comment, a nesting) goes on after the cut. Both files are
    // shown raw: the first does not parse as JSON, the second not as XML.
    const struct
    {
        QString Name;
        QByteArray Before, Long, After;
    } cases[] = {
        {QStringLiteral("cut.json"), "[x,\n", "[" + filler + "[{ /* open", "\nstill */ \"k\": 1\n}]]\n"},
        {QStringLiteral("cut.xml"), "<r>\n", "<a>" + filler + "<b><!-- open",
         "\r\nstill --> <c/>\n</b></a>\n</r>\n<broken"},
    };
    const TJSONLexer json;
    const TXMLLexer xml;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const bool isJson = c.Name.endsWith(QLatin1String(".json"));
        const TSyntaxLexer &lexer = isJson ? static_cast<const TSyntaxLexer &>(json) : xml;
        show(write(c.Name, c.Before + c.Long + c.After));
        const QByteArray view = viewText();
        const long cutLine =
            send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(view.indexOf("more characters")));
        const long cutStart = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(cutLine));
        const long cutEnd = send(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(cutLine));
        const long nextLine = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(cutLine + 1));
        ASSERT_TRUE(view.mid(cutStart, cutEnd - cutStart).startsWith(c.Long.left(100)));
        // The view with the whole line put back, lexed at once.
        const QByteArray whole = view.left(cutStart) + c.Long + view.mid(cutEnd);
        const qsizetype shift = c.Long.size() - (cutEnd - cutStart);
        std::vector<TStyleRun> runs;
        std::vector<TLexState> states;
        lexer.Lex(std::string_view(whole.constData(), size_t(whole.size())), 0, runs, &states);

        // Styled a few bytes at a time, so that styling restarts on, and right after, the cut line.
        for (long pos = 7; pos < long(view.size()); pos += 7)
            styleTo(pos);
        styleTo(-1);
        for (const TStyleRun &run : runs)
            for (qsizetype i = std::max(run.Start, qsizetype(nextLine) + shift); i < run.Start + run.Length;
                 ++i)
                ASSERT_EQ(styleAt(long(i - shift)), run.Style) << i;
        for (long l = cutLine + 1; l < send(Sci::SCI_GETLINECOUNT); ++l)
            EXPECT_EQ(send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(l)) &
                          Sci::SC_FOLDLEVELNUMBERMASK,
                      Sci::SC_FOLDLEVELBASE + TSyntaxLexer::Depth(states[size_t(l - 1)]))
                << l;
        EXPECT_EQ(styleAt(long(view.indexOf("still"))), isJson ? int(jsComment) : int(xsComment));
        EXPECT_EQ(styleAt(long(view.indexOf("more characters"))), TXMLInfoFrame::CutNoteStyle);
    }
}

// Loading these files once froze the window for seconds. The largest gap between two turns of the
// event loop must stay far below that. The bounds are loose, for sanitizer builds on a busy machine:
// the processor time the thread spent in the gap, which other load does not stretch, and the gap
// itself (the benchmark gives the real figures). A text of millions of short lines once held the
// window while the editor visited every line, three times over, when it was shown: there the
// processor time is held closer, and so it is with an error near the end of a large text, where every
// update of the view once counted the characters up to the caret from the start of the text.
TEST_F(XMLInfoFrameTest, LargeFilesLoadWithoutStallingTheWindow)
{
    constexpr qsizetype MiB = qsizetype(1) << 20;
    pane->show();
    const struct
    {
        QString Name;
        std::function<QByteArray()> Make;
        bool Cut, Error, Marked; // the error bar shows; the faulty character is marked
        double MaxCpuMs = 1000;
    } files[] = {
        {QStringLiteral("bad.json"), [] { return paneprobe::oneLineJson(30 * MiB, true); }, true, true, true},
        {QStringLiteral("base64.xml"), [] { return paneprobe::xmlWithBase64(20 * MiB, 15 * MiB); }, true,
         false, false},
        {QStringLiteral("broken.xml"), [] { return paneprobe::oneLineBrokenXml(9 * MiB); }, true, true,
         false},
        {QStringLiteral("valid.xml"), [] { return paneprobe::recordsXml(30 * MiB); }, false, false, false},
        {QStringLiteral("valid.json"), [] { return paneprobe::oneLineJson(30 * MiB, false); }, false, false,
         false},
        {QStringLiteral("lines.json"), [] { return paneprobe::numbersJson(24 * MiB); }, false, false, false,
         200},
        {QStringLiteral("late.json"), [] { return paneprobe::prettyJsonWithLateError(30 * MiB); }, false,
         true, true, 200},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.Name.toStdString());
        const QString path = write(f.Name, f.Make());
        const paneprobe::TStall stall = paneprobe::measureLoad(*pane, path);
        RecordProperty(f.Name.toStdString() + "_stall_ms", int(stall.MaxGapMs));
        RecordProperty(f.Name.toStdString() + "_stall_cpu_ms", int(stall.MaxGapCpuMs));
        RecordProperty(f.Name.toStdString() + "_load_ms", int(stall.LoadMs));
        EXPECT_LT(stall.MaxGapCpuMs, f.MaxCpuMs);
        EXPECT_LT(stall.MaxGapMs, 3000);
        ASSERT_FALSE(pane->IsLoading());
        const long note =
            send(Sci::SCI_GETLENGTH) > 0 ? long(viewText().indexOf("more characters not shown")) : -1;
        EXPECT_EQ(note >= 0, f.Cut);
        EXPECT_EQ(send(Sci::SCI_GETWRAPMODE), Sci::SC_WRAP_NONE);
        EXPECT_EQ(!pane->pnError->isHidden(), f.Error);
        if (f.Marked) {
            EXPECT_EQ(markedPos(), send(Sci::SCI_GETCURRENTPOS));
            // With the caret far down, on the error, each move or scroll is painted without a pause:
            // the editor styles what comes into view for a few tens of milliseconds at most, and
            // leaves the rest for idle time.
            for (const paneprobe::TMove &move : paneprobe::userMoves()) {
                const paneprobe::TStep step = paneprobe::measureMove(*pane, move);
                RecordProperty(f.Name.toStdString() + "_" + move.Name + "_cpu_ms", int(step.CpuMs));
                EXPECT_LT(step.CpuMs, 120) << move.Name;
            }
        }
        QFile::remove(path);
    }
}

// Screen readers count in characters: the caret's offset, the pieces of text around an offset and
// the text between two offsets must agree with the characters of the view, whatever the bytes of a
// character and the line ends.
TEST_F(XMLInfoFrameTest, ScreenReadersGetTheViewsTextByCharacters)
{
    pane->show();
    // Shown raw, as the file has it, after the parse error.
    show(write(QStringLiteral("chars.json"), "{\"a\": \"caf\xC3\xA9 bar\",\r\n\"b\": \"\xE2\x82\xAC 5\",\n"
                                             "\"c\": \"\xF0\x9F\x98\x80 x\"\r\n,,}\n"));
    ASSERT_FALSE(pane->pnError->isHidden());
    QAccessibleInterface *acc = QAccessible::queryAccessibleInterface(pane->View);
    ASSERT_NE(acc, nullptr);
    QAccessibleTextInterface *text = acc->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(acc->state().readOnly);

    const QByteArray view = viewText();
    ASSERT_TRUE(view.contains("\xF0\x9F\x98\x80") && view.contains("\r\n"));
    const QString all = QString::fromUtf8(view);
    const QList<uint> chars = all.toUcs4();
    const int count = int(chars.size());
    const auto span = [&chars](int from, int to) {
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()) + from, to - from);
    };
    EXPECT_EQ(text->characterCount(), count);
    for (int k = 0; k <= count; ++k) {
        EXPECT_EQ(text->text(0, k), span(0, k)) << k;
        EXPECT_EQ(text->text(k, count), span(k, count)) << k;
    }
    // The caret on each character, and on the end.
    int offset = 0;
    for (qsizetype pos = 0; pos <= view.size(); ++pos) {
        const char c = pos < view.size() ? view[pos] : '\0';
        if ((c & 0xC0) == 0x80)
            continue;
        if (pos == 0 || view[pos - 1] != '\r' || c != '\n') {
            send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(pos));
            EXPECT_EQ(text->cursorPosition(), offset) << pos;
            text->setCursorPosition(offset);
            EXPECT_EQ(send(Sci::SCI_GETCURRENTPOS), long(pos)) << offset;
        }
        ++offset;
    }

    const int euro = int(chars.indexOf(0x20AC)), smile = int(chars.indexOf(0x1F600));
    const int secondLine = int(all.left(all.indexOf(QLatin1String("\"b\""))).toUcs4().size());
    const int thirdLine = int(all.left(all.indexOf(QLatin1String("\"c\""))).toUcs4().size());
    const struct
    {
        int Step; // -1 before, 0 at, 1 after
        int Offset;
        QAccessible::TextBoundaryType Boundary;
        int Start, End;
    } pieces[] = {
        {0, euro, QAccessible::LineBoundary, secondLine, thirdLine},
        {-1, euro, QAccessible::LineBoundary, 0, secondLine},
        {1, euro, QAccessible::LineBoundary, thirdLine, int(chars.indexOf(uint('\n'), thirdLine)) + 1},
        {0, smile, QAccessible::CharBoundary, smile, smile + 1},
        {-1, smile, QAccessible::CharBoundary, smile - 1, smile},
        {1, smile, QAccessible::CharBoundary, smile + 1, smile + 2},
        {0, int(chars.indexOf(0xE9)), QAccessible::WordBoundary, int(chars.indexOf(0xE9)) - 3,
         int(chars.indexOf(0xE9)) + 1},
        {0, 0, QAccessible::NoBoundary, 0, count},
    };
    for (const auto &p : pieces) {
        SCOPED_TRACE(testing::Message() << p.Step << " " << p.Offset << " " << int(p.Boundary));
        int start = -2, end = -2;
        const QString piece = p.Step < 0   ? text->textBeforeOffset(p.Offset, p.Boundary, &start, &end)
                              : p.Step > 0 ? text->textAfterOffset(p.Offset, p.Boundary, &start, &end)
                                           : text->textAtOffset(p.Offset, p.Boundary, &start, &end);
        EXPECT_EQ(start, p.Start);
        EXPECT_EQ(end, p.End);
        EXPECT_EQ(piece, span(p.Start, p.End));
    }

    text->setSelection(0, euro, smile + 1);
    EXPECT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, euro);
    EXPECT_EQ(end, smile + 1);
    EXPECT_EQ(pane->View->selectedText(), span(euro, smile + 1));
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);

    // A point on a character gives its offset.
    pane->View->SendScintilla(Sci::SCI_GOTOPOS, 0L);
    for (const int k : {euro, smile})
        EXPECT_EQ(text->offsetAtPoint(text->characterRect(k).center()), k);

    // The pane's own note, set without a worker.
    pane->FolderChanged();
    EXPECT_EQ(text->characterCount(), int(QString::fromUtf8(viewText()).toUcs4().size()));
    EXPECT_EQ(text->text(0, text->characterCount()), QString::fromUtf8(viewText()));
}

TEST_F(XMLInfoFrameTest, IncrementalSearchFollowsTheTypedText)
{
    show(write(QStringLiteral("s.xml"), "<r><Item>one</Item><item>two</item></r>"));
    const QByteArray text = viewText();
    const QString idle = pane->lbSearch->text();
    EXPECT_EQ(idle, QStringLiteral("Ctrl+E to incremental search"));

    key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(pane->lbSearch->text(), QStringLiteral("Search for: "));
    type(QStringLiteral("ite"));
    EXPECT_EQ(pane->lbSearch->text(), QStringLiteral("Search for: ite"));
    // Letter case is ignored.
    const long first = text.indexOf("Item");
    EXPECT_EQ(send(Sci::SCI_GETSELECTIONSTART), first);
    EXPECT_EQ(send(Sci::SCI_GETSELECTIONEND), first + 3);

    key(Qt::Key_E, Qt::ControlModifier); // the next one
    const long second = text.indexOf("Item", first + 1);
    EXPECT_EQ(send(Sci::SCI_GETSELECTIONSTART), second);

    key(Qt::Key_Backspace);
    EXPECT_EQ(pane->lbSearch->text(), QStringLiteral("Search for: it"));
    EXPECT_EQ(send(Sci::SCI_GETSELECTIONSTART), first);

    key(Qt::Key_Escape);
    EXPECT_EQ(pane->lbSearch->text(), idle);
    // "Find next" goes on with the same text.
    pane->miFindNext->trigger();
    EXPECT_EQ(send(Sci::SCI_GETSELECTIONSTART), second);
    pane->miFindNext->trigger();
    EXPECT_EQ(send(Sci::SCI_GETSELECTIONSTART), long(text.indexOf("item", second + 1)));
}

TEST(XMLInfoFrameRegistration, TheClassRegistryMakesThePane)
{
    registerXMLInfo();
    const TClassRef cls = GetRegisteredClass(QStringLiteral("xmlinfo"));
    ASSERT_EQ(cls, &TXMLInfoFrame::staticMetaObject);
    std::unique_ptr<QObject> obj(cls->newInstance(Q_ARG(QWidget *, nullptr)));
    EXPECT_NE(qobject_cast<TXMLInfoFrame *>(obj.get()), nullptr);
    EXPECT_NE(qobject_cast<TInfoFrame *>(obj.get()), nullptr);
}

// Writes pictures of the pane to look at, when KOVELTA_PANE_SHOT names a PNG file (run under a real
// display server); skipped otherwise.
TEST(XMLInfoFrameScreenshot, SampleFiles)
{
    const QString target = qEnvironmentVariable("KOVELTA_PANE_SHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "KOVELTA_PANE_SHOT not set";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString xml = dir.filePath(QStringLiteral("sample.xml"));
    ASSERT_TRUE(testsupport::writeAll(
        xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE catalog>\n"
             "<!-- Sample catalogue -->\n<catalog xmlns:x=\"urn:sample\" updated=\"2024-05-01\">"
             "<book id=\"b1\" lang='en'><author>Ilse Marten</author>"
             "<title>Notes on Lenient Parsing &amp; Other Tales</title><price currency=\"EUR\">44.95</price>"
             "<description><![CDATA[Markup <kept> as text]]></description></book>"
             "<x:note>Caf\xC3\xA9 &amp; more &#169;</x:note><empty/></catalog>\n"));
    const QString json = dir.filePath(QStringLiteral("broken.json"));
    ASSERT_TRUE(testsupport::writeAll(json,
                                      "{\n  \"name\": \"sample\",\n  \"values\": [1, 2.5e3, true,, null],\n"
                                      "  \"nested\": {\"a\": \"b\"}\n}\n"));
    const QString good = dir.filePath(QStringLiteral("good.json"));
    ASSERT_TRUE(testsupport::writeAll(
        good,
        "{\"name\": \"sample\", \"values\": [1, 2.5e3, true, false, null], \"nested\": {\"a\": \"b\"}}"));

    // Long lines shown cut: an error far along one line, and a long text element.
    const QString cut = dir.filePath(QStringLiteral("cut.json"));
    ASSERT_TRUE(testsupport::writeAll(cut, "[\"" + QByteArray("lorem ipsum ").repeated(1000) +
                                               "\", 1,, 2, \"" +
                                               QByteArray("dolor sit amet ").repeated(1000) + "\"]\n"));
    const QString cutXml = dir.filePath(QStringLiteral("cut.xml"));
    ASSERT_TRUE(testsupport::writeAll(cutXml, "<doc><data encoding=\"base64\">" +
                                                  QByteArray("QUJDREVGR0hJSktMTU5PUFFS").repeated(500) +
                                                  "</data><next a=\"1\">text</next></doc>"));

    // Right-to-left names, values and texts between markup.
    const QString rtl = dir.filePath(QStringLiteral("rtl.xml"));
    ASSERT_TRUE(testsupport::writeAll(rtl, "<r><שם>\"ציטוט\"</שם><n v=\"مرحبا\">عالم</n>"
                                           "<name>שלום</name><a>הרצל 12</a></r>\n"));

    TXMLInfoFrame pane;
    pane.resize(700, 420);
    pane.show();
    const struct
    {
        QString file;
        QString suffix;
    } shots[] = {{xml, QString()},
                 {json, QStringLiteral("-error")},
                 {good, QStringLiteral("-json")},
                 {cut, QStringLiteral("-cut")},
                 {cutXml, QStringLiteral("-cutxml")},
                 {rtl, QStringLiteral("-rtl")}};
    for (const auto &shot : shots) {
        pane.FileChanged(shot.file);
        ASSERT_TRUE(waitFor([&pane] { return !pane.IsLoading(); }));
        QCoreApplication::processEvents();
        QString name = target;
        name.insert(name.lastIndexOf(QLatin1Char('.')), shot.suffix);
        ASSERT_TRUE(pane.grab().save(name, "PNG")) << name.toStdString();
    }
    // A selection from inside a right-to-left word to the markup after it.
    const QByteArray shown = [&pane] {
        QByteArray text(int(pane.View->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) + 1, '\0');
        pane.View->SendScintilla(QsciScintillaBase::SCI_GETTEXT, static_cast<unsigned long>(text.size()),
                                 text.data());
        return text;
    }();
    const long from = long(shown.indexOf("\xD7\x9C\xD7\x95\xD7\x9D")); // the last three letters of שלום
    pane.View->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(from),
                             long(shown.indexOf("</name>") + 4));
    QCoreApplication::processEvents();
    QString name = target;
    name.insert(name.lastIndexOf(QLatin1Char('.')), QStringLiteral("-rtl-selected"));
    ASSERT_TRUE(pane.grab().save(name, "PNG")) << name.toStdString();
}

// A file cut short while the pane reads it: the view holds the file as it is then, once, and the
// bar says that it changed while it was read.
TEST_F(XMLInfoFrameTest, AFileCutShortWhileItLoadsShowsOneTextAndANotice)
{
    QByteArray text = "<catalog>\n";
    for (int i = 0; text.size() < (6 << 20); ++i)
        text += "  <item n=\"" + QByteArray::number(i) + "\">an ordinary line of text</item>\n";
    text += "</catalog>\n";
    const QString path = write(QStringLiteral("cut.xml"), text);
    const QByteArray cut = text.left(text.size() * 5 / 6);
    SetBetweenPassesHook([&path, &cut] { EXPECT_TRUE(testsupport::writeAll(path, cut)); });
    show(path);
    SetBetweenPassesHook({});
    EXPECT_EQ(viewText().size(), cut.size());
    EXPECT_TRUE(viewText() == cut);
    ASSERT_FALSE(pane->pnError->isHidden());
    EXPECT_TRUE(pane->lbError->text().startsWith(
        QStringLiteral("The file changed while it was read\nError parsing XML!\n")))
        << pane->lbError->text().toStdString();
}
