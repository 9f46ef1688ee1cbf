#include "Converter/XML/frXMLInfo.h"

#include "Converter/Core/dmProject.h"
#include "Converter/XML/BidiRow.h"
#include "Converter/XML/ViewAccessible.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLLexer.h"
#include "Platform/GetText.h"
#include "Platform/SourceFile.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <Qsci/qscilexercustom.h>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Indicators and marker of the error mark.
constexpr int ErrorBoxIndicator = 8;
constexpr int ErrorTextIndicator = 9;
constexpr int ErrorMarker = 1;
constexpr int LineNumberMargin = 0, FoldMargin = 1, MarkerMargin = 2;
constexpr int NoFileFontSize = 24;
const QColor SelectionColour(204, 230, 255);

int gutterFontFor(int viewFont)
{
    return (viewFont * 8 + 5) / 10; // viewFont * 4 / 5 rounded; no halves occur
}

// Where the text area of the view begins, right of the margins.
int textLeft(const QsciScintilla *View)
{
    int left = 0;
    for (int margin = 0; margin <= MarkerMargin; ++margin)
        left += View->marginWidth(margin);
    return left;
}

} // namespace

// The editor component's document loader (SCI_CREATELOADER): filled on any thread, then turned into a
// document for SCI_SETDOCPOINTER. Its header is not installed with the component; the interface is
// declared here under the component's own name, so that run-time type checks know it.
class ILoader
{
public:
    virtual int Release() = 0;
    virtual int AddData(const char *data, std::ptrdiff_t length) = 0;
    virtual void *ConvertToDocument() = 0;

protected:
    ~ILoader() = default;
};

// Holds one reference to a document made by the loader, dropped with the holder on any thread.
class TViewDocument
{
public:
    // Nullptr when the editor makes no loader.
    static std::shared_ptr<TViewDocument> Create(QsciScintilla *View)
    {
        auto *loader =
            static_cast<ILoader *>(View->SendScintillaPtrResult(QsciScintillaBase::SCI_CREATELOADER));
        return loader ? std::make_shared<TViewDocument>(loader) : nullptr;
    }
    explicit TViewDocument(ILoader *Loader) : FLoader(Loader) {}
    ~TViewDocument() { FLoader->Release(); }
    TViewDocument(const TViewDocument &) = delete;
    TViewDocument &operator=(const TViewDocument &) = delete;

    // Appends text; false when the editor could not take it (memory).
    bool Add(const char *Data, qsizetype Size)
    {
        // The component's older builds count lengths in an int.
        constexpr qsizetype block = qsizetype(1) << 30;
        for (qsizetype done = 0; done < Size; done += block)
            if (FLoader->AddData(Data + done, std::min(block, Size - done)) != 0)
                return false;
        return true;
    }
    void *Document() { return FLoader->ConvertToDocument(); }

private:
    ILoader *FLoader;
};

// A line of the view shown cut: the part shown, and the lexer states that the whole line gives, so
// that the lines after it are styled as in the file.
struct TXMLViewCut
{
    qsizetype Line = 0;       // 0-based line of the view
    qsizetype FirstChar = 0;  // characters of the line left out before the shown part
    qsizetype ShownChars = 0; // characters shown
    qsizetype TotalChars = 0; // characters of the whole line, its line break not counted
    qsizetype NoteBefore = 0; // bytes of the note before the shown part, 0 without one
    qsizetype NoteBeforeChars = 0;
    qsizetype NoteAfter = 0; // bytes of the note after it
    TLexState Begin = 0;     // where the shown part starts
    TLexState End = 0;       // at the start of the next line

    bool operator<(qsizetype OtherLine) const { return Line < OtherLine; }
};

// What the worker hands to the user-interface thread.
struct TXMLViewResult
{
    quint64 Generation = 0;
    QByteArray Text; // UTF-8 without byte-order mark, unless it is in Document already
    std::shared_ptr<TViewDocument> Document;
    std::vector<TXMLViewCut> Cuts;
    bool RightToLeft = false; // some lines hold right-to-left text
    bool Wrap = true;         // lines short and few enough to wrap quickly
    qsizetype Lines = 0;
    qsizetype Longest = 0; // bytes of the longest line as shown
    bool Json = false;
    QString ErrorText;
    QPoint ErrorPos;
};

// Our lexers behind Scintilla: styles only the lines Scintilla asks for, restarting from the state
// saved with the first of them, and sets the fold levels from the nesting depth.
class TXMLPaneLexer : public QsciLexerCustom
{
public:
    TXMLPaneLexer(const TSyntaxLexer &Lexer, const QString &Family, int Size, QObject *Parent)
        : QsciLexerCustom(Parent), FLexer(Lexer), FFamily(Family), FSize(Size)
    {
    }

    const char *language() const override { return FLexer.Name(); }

    QString description(int style) const override
    {
        return style >= 0 && style < FLexer.StyleCount() ? QString::fromLatin1(FLexer.Style(style).Name)
                                                         : QString();
    }

    QColor defaultColor(int style) const override { return TColorToQColor(Effective(style).Color); }

    QColor defaultPaper(int style) const override
    {
        const TColor back = Effective(style).Background;
        return TColorToQColor(back == clNone ? clWindow : back);
    }

    QFont defaultFont(int style) const override
    {
        QFont font(FFamily);
        font.setPointSize(FSize);
        font.setBold(Effective(style).Bold);
        return font;
    }

    void SetBaseFont(const QString &Family, int Size)
    {
        FFamily = Family;
        FSize = Size;
        for (int style = 0; style < FLexer.StyleCount(); ++style)
            setFont(defaultFont(style), style);
    }

    // A new text and its cut lines, sorted by line (none when null); no line is styled yet.
    void Reset(const std::vector<TXMLViewCut> *Cuts)
    {
        FCuts = Cuts;
        FLineStates.clear();
    }

    void styleText(int start, int end) override
    {
        QsciScintilla *ed = editor();
        if (!ed || end <= start)
            return;
        const long length = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const long lineCount = ed->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
        const long firstLine = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start);
        const long from = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, firstLine);
        const long lastLine = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end - 1);
        const long to = lastLine + 1 < lineCount
                            ? ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1)
                            : length;
        if (to <= from)
            return;
        const TLexState lineState =
            size_t(firstLine) < FLineStates.size() ? FLineStates[size_t(firstLine)] : 0;
        const auto *text = reinterpret_cast<const char *>(
            ed->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, from, to - from));
        if (!text)
            return;
        FRuns.clear();
        FStates.clear();
        // The shown part of a cut line is lexed on its own from the state where it starts in the file,
        // and the next line from the state the whole line ends in; the notes get a style of their own.
        long pos = from;
        TLexState state = lineState;
        const auto lex = [&](long a, long b, TLexState s) {
            return FLexer.Lex(std::string_view(text + (a - from), size_t(b - a)), s, FRuns, &FStates,
                              a - from);
        };
        const auto note = [&](long a, long b) {
            if (b > a)
                FRuns.push_back({a - from, b - a, TXMLInfoFrame::CutNoteStyle});
        };
        if (FCuts)
            for (auto cut = std::lower_bound(FCuts->begin(), FCuts->end(), qsizetype(firstLine));
                 cut != FCuts->end() && cut->Line <= lastLine; ++cut) {
                const long cutStart =
                    ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(cut->Line));
                const long cutEnd =
                    ed->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(cut->Line));
                const long next =
                    cut->Line + 1 < lineCount
                        ? ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(cut->Line + 1))
                        : length;
                if (cutStart > pos)
                    lex(pos, cutStart, state);
                const long shownStart = cutStart + long(cut->NoteBefore),
                           shownEnd = cutEnd - long(cut->NoteAfter);
                note(cutStart, shownStart);
                FLexer.Lex(std::string_view(text + (shownStart - from), size_t(shownEnd - shownStart)),
                           cut->Begin, FRuns, nullptr, shownStart - from);
                note(shownEnd, cutEnd);
                if (next > cutEnd) {
                    FRuns.push_back({cutEnd - from, next - cutEnd, 0});
                    FStates.push_back(cut->End);
                }
                state = cut->End;
                pos = next;
            }
        if (pos < to)
            lex(pos, to, state);

        // One styling call for the whole range: Scintilla notifies each call.
        FStyles.assign(size_t(to - from), '\0');
        for (const TStyleRun &run : FRuns)
            std::memset(FStyles.data() + run.Start, run.Style, size_t(run.Length));
        startStyling(int(from));
        ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(FStyles.size()),
                          FStyles.data());

        // Line states restart later requests. They are kept here, not in the editor, which redraws the
        // view for each line state set.
        if (FLineStates.size() < size_t(firstLine) + FStates.size() + 1)
            FLineStates.resize(size_t(firstLine) + FStates.size() + 1);
        FLineStates[size_t(firstLine)] = lineState;
        std::copy(FStates.begin(), FStates.end(), FLineStates.begin() + firstLine + 1);

        // Fold levels follow the depth at each line start; the editor notifies each change, so an
        // unchanged level is not set again.
        constexpr int maxDepth =
            QsciScintillaBase::SC_FOLDLEVELNUMBERMASK - QsciScintillaBase::SC_FOLDLEVELBASE;
        int depth = std::min(TSyntaxLexer::Depth(lineState), maxDepth);
        for (size_t i = 0; i <= FStates.size(); ++i) {
            const long line = firstLine + long(i);
            if (line >= lineCount)
                break;
            const int next = i < FStates.size() ? std::min(TSyntaxLexer::Depth(FStates[i]), maxDepth) : depth;
            int level = QsciScintillaBase::SC_FOLDLEVELBASE + depth;
            if (next > depth)
                level |= QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
            if (ed->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line) != level)
                ed->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, line, long(level));
            depth = next;
        }
    }

private:
    // A disabled style is drawn like the default one.
    const TLexStyle &Effective(int style) const
    {
        const TLexStyle &s = FLexer.Style(style >= 0 && style < FLexer.StyleCount() ? style : 0);
        return s.Enabled ? s : FLexer.Style(0);
    }

    const TSyntaxLexer &FLexer;
    const std::vector<TXMLViewCut> *FCuts = nullptr;
    QString FFamily;
    int FSize;
    std::vector<TStyleRun> FRuns;
    std::vector<TLexState> FStates;
    std::vector<TLexState> FLineStates; // at each line start, as far as styled
    std::string FStyles;
};

class TXMLFindDialog : public QDialog
{
public:
    explicit TXMLFindDialog(QWidget *Parent) : QDialog(Parent)
    {
        setWindowTitle(_("Find"));
        edText = new QLineEdit(this);
        cbCase = new QCheckBox(_("Match case"), this);
        cbWord = new QCheckBox(_("Whole words only"), this);
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *next = buttons->addButton(_("Find next"), QDialogButtonBox::AcceptRole);
        next->setDefault(true);
        buttons->addButton(QDialogButtonBox::Close);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(_("Text to find:"), this));
        layout->addWidget(edText);
        layout->addWidget(cbCase);
        layout->addWidget(cbWord);
        layout->addWidget(buttons);
        connect(next, &QPushButton::clicked, this, [this] {
            if (OnFindNext)
                OnFindNext();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    }

    QLineEdit *edText;
    QCheckBox *cbCase;
    QCheckBox *cbWord;
    std::function<void()> OnFindNext;
};

// The pane's editor: rows that hold right-to-left text it draws, and the pointer and keys in them it
// handles, through the pane.
class TXMLView : public QsciScintilla
{
public:
    explicit TXMLView(TXMLInfoFrame *Frame) : QsciScintilla(Frame), FFrame(Frame) {}

protected:
    void paintEvent(QPaintEvent *Event) override
    {
        QsciScintilla::paintEvent(Event);
        if (!FFrame->FRightToLeft)
            return;
        QPainter painter(viewport());
        FFrame->PaintRows(painter, Event->rect());
    }

    void mousePressEvent(QMouseEvent *Event) override
    {
        if (!FFrame->RowMousePress(Event, false))
            QsciScintilla::mousePressEvent(Event);
    }

    void mouseDoubleClickEvent(QMouseEvent *Event) override
    {
        if (!FFrame->RowMousePress(Event, true))
            QsciScintilla::mouseDoubleClickEvent(Event);
    }

    void mouseMoveEvent(QMouseEvent *Event) override
    {
        if (!FFrame->RowMouseMove(Event))
            QsciScintilla::mouseMoveEvent(Event);
    }

    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        if (!FFrame->RowMouseRelease(Event))
            QsciScintilla::mouseReleaseEvent(Event);
    }

    void keyPressEvent(QKeyEvent *Event) override
    {
        if (!FFrame->RowKey(Event))
            QsciScintilla::keyPressEvent(Event);
    }

private:
    TXMLInfoFrame *FFrame;
};

namespace {

QByteArray readRaw(const QString &FileName)
{
    TSourceFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds what the pane shows for a file; runs on a worker thread and touches no widget. Raises
// EFormatCancelled when cancelled.
TXMLViewResult buildView(const QString &FileName, const TCancelCheck &Cancel)
{
    TXMLViewResult result;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Notices and failures of the formatter go to the error bar: the view's lines are the file's.
    std::string notice;
    if (LooksLikeJson(FileName)) {
        result.Json = true;
        try {
            LoadJSONView(FileName, buffer, Cancel, &notice);
        } catch (const EFormatCancelled &) {
            throw;
        } catch (const std::exception &e) {
            // The raw file, decoded as the parser read it, so that the reported position fits.
            result.ErrorText = QString::fromUtf8(e.what());
            if (const auto *parse = dynamic_cast<const EJSONParseError *>(&e))
                result.ErrorPos = QPoint(parse->Column - 1, parse->Line);
            result.Text = DecodeTextToUtf8(readRaw(FileName), false);
            return result;
        }
    } else {
        try {
            LoadXMLView(FileName, buffer, Cancel, &notice);
        } catch (const EFormatCancelled &) {
            throw;
        } catch (const std::exception &e) {
            result.ErrorText = QString::fromUtf8(e.what());
        }
    }
    if (result.ErrorText.isEmpty())
        result.ErrorText = QString::fromStdString(notice);
    buffer.close();
    result.Text = std::move(buffer.buffer());
    if (result.Text.startsWith("\xEF\xBB\xBF"))
        result.Text.remove(0, 3);
    return result;
}

inline bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

qsizetype countChars(const char *p, qsizetype from, qsizetype to)
{
    qsizetype n = 0;
    for (qsizetype i = from; i < to; ++i)
        n += !isContinuation(p[i]);
    return n;
}

// End of a line's text (before its break) from pos; lines end as in the editor (LF, CR LF, CR).
qsizetype lineContentEnd(const char *p, qsizetype pos, qsizetype n)
{
    while (pos < n && p[pos] != '\n' && p[pos] != '\r')
        ++pos;
    return pos;
}

qsizetype afterLineBreak(const char *p, qsizetype pos, qsizetype n)
{
    if (pos < n && p[pos] == '\r')
        return pos + 1 < n && p[pos + 1] == '\n' ? pos + 2 : pos + 1;
    return pos < n && p[pos] == '\n' ? pos + 1 : pos;
}

// The notes that stand in a cut line for the characters left out.
QByteArray noteBefore(qsizetype Chars)
{
    return _("%1 characters not shown").arg(Chars).toUtf8() + " \xE2\x80\xA6 ";
}

QByteArray noteAfter(qsizetype Chars)
{
    return " \xE2\x80\xA6 " + _("%1 more characters not shown").arg(Chars).toUtf8();
}

struct TTextShape
{
    qsizetype Lines = 0;
    qsizetype Longest = 0; // bytes of the longest line as shown
};

// Cuts, in place, every line longer than MaxLineLength bytes to a part of it (whole characters) and a
// note for the rest, MaxLineLength bytes in all: the start of the line, or on the error line the
// stretch around the error with a note on each side. Answers the cuts with the lexer states around
// each, which the text before it decides.
std::vector<TXMLViewCut> cutLongLines(QByteArray &Text, const TSyntaxLexer &Lexer, QPoint ErrorPos,
                                      const TCancelCheck &Cancel, TTextShape &Shape)
{
    constexpr qsizetype limit = TXMLInfoFrame::MaxLineLength;
    struct TLong
    {
        qsizetype Line, Start, ContentEnd, Next;
    };
    std::vector<TLong> longLines;
    {
        const char *p = Text.constData();
        const qsizetype n = Text.size();
        qsizetype line = 0;
        for (qsizetype pos = 0; pos < n; ++line) {
            const qsizetype end = lineContentEnd(p, pos, n);
            const qsizetype next = afterLineBreak(p, end, n);
            if (end - pos > limit)
                longLines.push_back({line, pos, end, next});
            Shape.Longest = std::max(Shape.Longest, std::min(end - pos, limit));
            pos = next;
        }
        Shape.Lines = line;
    }
    std::vector<TXMLViewCut> cuts;
    if (longLines.empty())
        return cuts;

    char *p = Text.data();
    const qsizetype n = Text.size();
    const qsizetype errorLine = ErrorPos.y() - 1;
    const qsizetype errorChar = ErrorPos.x() - 1; // the marked character, counted from 0
    qsizetype read = 0, write = 0;
    TLexState state = 0;
    // What is written never overtakes what is still to be read: a cut line and its notes are shorter
    // than the line was.
    const auto keep = [&](qsizetype from, qsizetype to) {
        if (from != write)
            std::memmove(p + write, p + from, size_t(to - from));
        write += to - from;
    };
    const auto put = [&](const QByteArray &bytes) {
        std::memcpy(p + write, bytes.constData(), size_t(bytes.size()));
        write += bytes.size();
    };
    cuts.reserve(longLines.size());
    for (const TLong &l : longLines) {
        // The lines before it, in steps that let a newer selection stop the work.
        while (read < l.Start) {
            if (Cancel && Cancel())
                throw EFormatCancelled();
            qsizetype to = std::min(l.Start, read + (qsizetype(1) << 22));
            if (to < l.Start)
                to = afterLineBreak(p, lineContentEnd(p, to, n), n);
            state = Lexer.Scan(std::string_view(p + read, size_t(to - read)), state);
            keep(read, to);
            read = to;
        }
        TXMLViewCut cut;
        cut.Line = l.Line;
        cut.TotalChars = countChars(p, l.Start, l.ContentEnd);
        // Room for the text: what the notes leave, sized for the largest count they can show.
        qsizetype room = limit - noteAfter(cut.TotalChars).size();
        qsizetype shownStart = l.Start;
        if (l.Line == errorLine && errorChar >= 0) {
            qsizetype at = l.Start;
            for (qsizetype c = 0; at < l.ContentEnd; ++at)
                if (!isContinuation(p[at]) && c++ == errorChar)
                    break;
            if (at - l.Start > room - room / 4) {
                room -= noteBefore(cut.TotalChars).size();
                shownStart = at - room / 2;
                while (shownStart < l.ContentEnd && isContinuation(p[shownStart]))
                    ++shownStart;
            }
        }
        qsizetype shownEnd = std::min(l.ContentEnd, shownStart + room);
        while (shownEnd > shownStart && shownEnd < l.ContentEnd && isContinuation(p[shownEnd]))
            --shownEnd;
        cut.FirstChar = countChars(p, l.Start, shownStart);
        cut.ShownChars = countChars(p, shownStart, shownEnd);
        cut.Begin = shownStart > l.Start
                        ? Lexer.Scan(std::string_view(p + l.Start, size_t(shownStart - l.Start)), state)
                        : state;
        cut.End = Lexer.Scan(std::string_view(p + l.Start, size_t(l.Next - l.Start)), state);
        state = cut.End;

        const QByteArray before = shownStart > l.Start ? noteBefore(cut.FirstChar) : QByteArray();
        const QByteArray after = shownEnd < l.ContentEnd
                                     ? noteAfter(cut.TotalChars - cut.FirstChar - cut.ShownChars)
                                     : QByteArray();
        cut.NoteBefore = before.size();
        cut.NoteBeforeChars = countChars(before.constData(), 0, before.size());
        cut.NoteAfter = after.size();
        put(before);
        keep(shownStart, shownEnd);
        put(after);
        keep(l.ContentEnd, l.Next);
        read = l.Next;
        cuts.push_back(cut);
    }
    keep(read, n);
    Text.truncate(write);
    return cuts;
}

// Cuts the long lines of the result's text and moves the text into the document; keeps the text
// when the document cannot take it.
void fillDocument(TXMLViewResult &Result, const std::shared_ptr<TViewDocument> &Doc,
                  const TCancelCheck &Cancel)
{
    const TSyntaxLexer *lexer =
        LexerForFileName(Result.Json ? QStringLiteral("src.json") : QStringLiteral("src.xml"));
    TTextShape shape;
    Result.Cuts = cutLongLines(Result.Text, *lexer, Result.ErrorPos, Cancel, shape);
    Result.RightToLeft =
        HoldsRightToLeft(std::string_view(Result.Text.constData(), size_t(Result.Text.size())));
    Result.Wrap =
        shape.Longest <= TXMLInfoFrame::MaxWrappedLength && shape.Lines <= TXMLInfoFrame::MaxWrappedLines;
    Result.Lines = shape.Lines;
    Result.Longest = shape.Longest;
    if (Cancel && Cancel())
        throw EFormatCancelled();
    if (Doc && Doc->Add(Result.Text.constData(), Result.Text.size())) {
        Result.Document = Doc;
        Result.Text = QByteArray();
    }
}

} // namespace

TXMLInfoFrame::TXMLInfoFrame(QWidget *AOwner)
    : TInfoFrame(AOwner), FCancel(), FJobCount(std::make_shared<std::atomic<int>>(0))
{
    setObjectName(QStringLiteral("XMLInfoFrame"));
    FFontFamily = QFontDatabase::hasFamily(QStringLiteral("Consolas"))
                      ? QStringLiteral("Consolas")
                      : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    FPool.setMaxThreadCount(2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The error bar.
    pnError = new QFrame(this);
    pnError->setObjectName(QStringLiteral("pnError"));
    pnError->setAutoFillBackground(true);
    QPalette errorPalette = pnError->palette();
    errorPalette.setColor(QPalette::Window, QColor(0xFF, 0xEB, 0xEB));
    errorPalette.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    pnError->setPalette(errorPalette);
    auto *errorLayout = new QHBoxLayout(pnError);
    errorLayout->setContentsMargins(4, 2, 4, 2);
    auto *errorIcon = new QLabel(pnError);
    errorIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    lbError = new QLabel(pnError);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setWordWrap(true);
    lbError->setTextFormat(Qt::PlainText);
    lbError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    errorLayout->addWidget(lbError, 1);
    pnError->hide();

    View = new TXMLView(this);
    View->setObjectName(QStringLiteral("View"));
    // Before the view has an accessible object: the component's own would count the characters up to
    // the caret from the start of the text after every update of the view.
    InstallViewAccessibility();

    // The search label.
    pnSearch = new QFrame(this);
    pnSearch->setObjectName(QStringLiteral("pnSearch"));
    auto *searchLayout = new QHBoxLayout(pnSearch);
    searchLayout->setContentsMargins(4, 2, 4, 2);
    lbSearch = new QLabel(_("Ctrl+E to incremental search"), pnSearch);
    lbSearch->setObjectName(QStringLiteral("lbSearch"));
    lbSearch->setTextFormat(Qt::PlainText);
    searchLayout->addWidget(lbSearch, 1);

    layout->addWidget(pnError);
    layout->addWidget(View, 1);
    layout->addWidget(pnSearch);
    pnToolbar->raise();

    // The popup menu.
    pmView = new QMenu(this);
    miFind = pmView->addAction(_("Find..."));
    miFind->setShortcut(QKeySequence::Find);
    miFindNext = pmView->addAction(_("Find next"));
    miFindNext->setShortcut(QKeySequence::FindNext);
    pmView->addSeparator();
    miIncreaseFont = pmView->addAction(_("Increase font"));
    miDecreaseFont = pmView->addAction(_("Decrease font"));
    for (QAction *action : {miFind, miFindNext}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        View->addAction(action);
    }
    connect(miFind, &QAction::triggered, this, [this] { Find(); });
    connect(miFindNext, &QAction::triggered, this, [this] { FindNext(); });
    connect(miIncreaseFont, &QAction::triggered, this, [this] { miIncreaseFontClick(); });
    connect(miDecreaseFont, &QAction::triggered, this, [this] { miDecreaseFontClick(); });

    FFindDlg = new TXMLFindDialog(this);
    FFindDlg->OnFindNext = [this] { FindNext(); };

    // The editor: read-only, UTF-8, word wrap, line numbers, folding and the error mark.
    const TSyntaxLexer *xml = LexerForFileName(QStringLiteral("src.xml"));
    const TSyntaxLexer *json = LexerForFileName(QStringLiteral("src.json"));
    FXMLLexer = new TXMLPaneLexer(*xml, FFontFamily, FSettings.ViewFont, View);
    FJSONLexer = new TXMLPaneLexer(*json, FFontFamily, FSettings.ViewFont, View);
    View->setUtf8(true);
    View->setReadOnly(true);
    View->setTabWidth(4);
    View->setWrapMode(QsciScintilla::WrapWord);
    // Selected text keeps its colours: a selection's own text colour would split the runs the
    // editor draws at its edges, a right-to-left stretch too.
    View->resetSelectionForegroundColor();
    View->setSelectionBackgroundColor(SelectionColour);
    View->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0L);
    View->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1UL);
    // No annotations are shown: while they are, the editor visits every line of a document it is
    // given to size them.
    View->setAnnotationDisplay(QsciScintilla::AnnotationHidden);
    // Only changes of the text are reported: a signal for every line styled or folded is felt on long
    // documents.
    View->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
                        static_cast<unsigned long>(QsciScintillaBase::SC_MOD_INSERTTEXT |
                                                   QsciScintillaBase::SC_MOD_DELETETEXT));
    // Documents are built elsewhere and swapped in; the editor's own one comes back at the end.
    FInitialDoc = View->SendScintillaPtrResult(QsciScintillaBase::SCI_GETDOCPOINTER);
    View->SendScintilla(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0UL, FInitialDoc);
    // Layouts are kept for the visible lines only: a cache for every line of the document costs a slot
    // per line each time a document is shown.
    View->SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE,
                        static_cast<unsigned long>(QsciScintillaBase::SC_CACHE_PAGE));
    // Text far below the visible part (the caret on an error near the end) is styled a slice at a time
    // when idle rather than all at once.
    View->SendScintilla(QsciScintillaBase::SCI_SETIDLESTYLING,
                        static_cast<unsigned long>(QsciScintillaBase::SC_IDLESTYLING_TOVISIBLE));
    View->setMarginType(LineNumberMargin, QsciScintilla::NumberMargin);
    View->setMarginLineNumbers(LineNumberMargin, true);
    View->setFolding(QsciScintilla::BoxedTreeFoldStyle, FoldMargin);
    View->setMarginWidth(FoldMargin, 16);
    // A plain fold band in the colour of the line numbers' band.
    const long numberBack = View->SendScintilla(
        QsciScintillaBase::SCI_STYLEGETBACK, static_cast<unsigned long>(QsciScintillaBase::STYLE_LINENUMBER));
    const QColor gutterBack = TColorToQColor(TColor(numberBack));
    View->setFoldMarginColors(gutterBack, gutterBack);
    const QColor silver(0xC0, 0xC0, 0xC0);
    for (int marker = int(QsciScintillaBase::SC_MARKNUM_FOLDEREND);
         marker <= int(QsciScintillaBase::SC_MARKNUM_FOLDEROPEN); ++marker) {
        View->setMarkerForegroundColor(TColorToQColor(clWindow), marker);
        View->setMarkerBackgroundColor(silver, marker);
    }
    View->setMarginType(MarkerMargin, QsciScintilla::SymbolMargin);
    View->setMarginWidth(MarkerMargin, 16);
    View->setMarginMarkerMask(MarkerMargin, 1 << ErrorMarker);
    View->markerDefine(QsciScintilla::Circle, ErrorMarker);
    View->setMarkerForegroundColor(Qt::red, ErrorMarker);
    View->setMarkerBackgroundColor(Qt::red, ErrorMarker);
    View->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, ErrorBoxIndicator,
                        long(QsciScintillaBase::INDIC_FULLBOX));
    View->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, ErrorBoxIndicator, QColor(Qt::red));
    View->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, ErrorBoxIndicator, 255L);
    View->SendScintilla(QsciScintillaBase::SCI_INDICSETOUTLINEALPHA, ErrorBoxIndicator, 255L);
    View->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, ErrorBoxIndicator, 1L);
    View->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, ErrorTextIndicator,
                        long(QsciScintillaBase::INDIC_TEXTFORE));
    View->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, ErrorTextIndicator, QColor(Qt::white));
    // The pane zooms by its own steps; Scintilla's zoom keys would bypass them.
    for (const int key :
         {QsciScintillaBase::SCK_ADD, QsciScintillaBase::SCK_SUBTRACT, QsciScintillaBase::SCK_DIVIDE})
        View->SendScintilla(QsciScintillaBase::SCI_CLEARCMDKEY,
                            static_cast<unsigned long>(key + (QsciScintillaBase::SCMOD_CTRL << 16)));
    View->installEventFilter(this);
    View->viewport()->installEventFilter(this);

    // A view that stopped wrapping lays lines out at the old width until it has painted once, so the
    // caret on an error is brought into view sideways only then, in the middle of the text area.
    connect(View, &QsciScintillaBase::SCN_PAINTED, this, [this] {
        if (!FScrollToCaret)
            return;
        FScrollToCaret = false;
        View->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
        const long x = PointFromPosition(View->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)).x();
        const int textStart = textLeft(View);
        const long middle = textStart + (View->viewport()->width() - textStart) / 2;
        const long offset = View->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
        View->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET,
                            static_cast<unsigned long>(std::max(0L, offset + x - middle)));
    });
    connect(View, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int Updated) {
        if (Updated & QsciScintillaBase::SC_UPDATE_SELECTION)
            CaretMoved(Updated & QsciScintillaBase::SC_UPDATE_H_SCROLL);
        else if (Updated & QsciScintillaBase::SC_UPDATE_H_SCROLL)
            FXOffset = View->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
    });
    connect(&FCaretBlink, &QTimer::timeout, this, [this] {
        FCaretOn = !FCaretOn;
        const long caret = View->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        const QPoint at = PointFromPosition(caret);
        View->viewport()->update(QRect(textLeft(View), at.y(), View->viewport()->width(),
                                       int(View->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL))));
    });
    FLoadingTimer.setSingleShot(true);
    FLoadingTimer.setInterval(200);
    connect(&FLoadingTimer, &QTimer::timeout, this, [this] { ShowLoading(); });

    ShowNoFile();
    FDefSearchCaption = lbSearch->text();
}

TXMLInfoFrame::~TXMLInfoFrame()
{
    CancelLoad();
    FXMLLexer->Reset(nullptr);
    FJSONLexer->Reset(nullptr);
    AttachDocument(FInitialDoc);
    View->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, FInitialDoc);
    DropDocument(FShownDoc);
    // Workers touch no widget, but they post to this object: let them finish first.
    FPool.waitForDone();
}

void TXMLInfoFrame::FileChanged(const QString &FileName)
{
    TInfoFrame::FileChanged(FileName);
    CancelLoad();
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) {
        ShowNoFile();
        return;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FCancel = cancel;
    FLoading = true;
    FLoadingTimer.start();
    const quint64 generation = FGeneration;
    std::shared_ptr<std::atomic<int>> jobs = FJobCount;
    ++*jobs;
    // The loader is made here, empty, and filled by the worker.
    std::shared_ptr<TViewDocument> doc = TViewDocument::Create(View);
    PrepareDocument(doc.get());
    FPool.start([this, FileName, cancel, jobs, generation, doc]() mutable {
        // Superseded while it waited for a thread: the file need not even be read.
        if (cancel->load()) {
            doc.reset();
            --*jobs;
            return;
        }
        TXMLViewResult result;
        try {
            const TCancelCheck check = [&cancel] { return cancel->load(std::memory_order_relaxed); };
            result = buildView(FileName, check);
            fillDocument(result, doc, check);
        } catch (const EFormatCancelled &) {
            --*jobs;
            return;
        } catch (const std::exception &e) {
            result = TXMLViewResult();
            result.ErrorText = QString::fromUtf8(e.what());
        } catch (...) {
            result = TXMLViewResult();
            result.ErrorText = QStringLiteral("Unknown error");
        }
        result.Generation = generation;
        if (!cancel->load())
            QMetaObject::invokeMethod(
                this,
                [this, result = std::move(result)]() mutable {
                    // Nothing may escape into the event loop.
                    try {
                        ApplyResult(result);
                    } catch (const std::exception &e) {
                        SetErrorText(QString::fromUtf8(e.what()));
                    }
                },
                Qt::QueuedConnection);
        --*jobs;
    });
}

void TXMLInfoFrame::FolderChanged()
{
    TInfoFrame::FolderChanged();
    ShowNoFile();
}

void TXMLInfoFrame::Load(const IXMLIniPtr &Ini)
{
    TInfoFrame::Load(Ini);
    if (!Ini)
        return;
    // Sizes from an edited or damaged file would make the text unreadable.
    FSettings.ViewFont = std::clamp(Ini->ReadInteger(QStringLiteral("ViewFont"), FSettings.ViewFont),
                                    MinViewFont, MaxViewFont);
    FSettings.GutterFont = std::clamp(Ini->ReadInteger(QStringLiteral("GutterFont"), FSettings.GutterFont),
                                      MinGutterFont, MaxGutterFont);
    ApplyFontSizes();
}

void TXMLInfoFrame::Save(const IXMLIniPtr &Ini)
{
    TInfoFrame::Save(Ini);
    if (!Ini)
        return;
    Ini->WriteInteger(QStringLiteral("ViewFont"), FSettings.ViewFont);
    Ini->WriteInteger(QStringLiteral("GutterFont"), FSettings.GutterFont);
}

bool TXMLInfoFrame::ViewMouseWheel(Qt::KeyboardModifiers Shift, int WheelDelta)
{
    if (!(Shift & Qt::ControlModifier) || WheelDelta == 0)
        return false;
    FSettings.ViewFont = std::clamp(FSettings.ViewFont + (WheelDelta > 0 ? 1 : -1), MinViewFont, MaxViewFont);
    FSettings.GutterFont = gutterFontFor(FSettings.ViewFont);
    ApplyFontSizes();
    View->viewport()->update();
    return true;
}

void TXMLInfoFrame::miIncreaseFontClick()
{
    ViewMouseWheel(Qt::ControlModifier, 1);
}

void TXMLInfoFrame::miDecreaseFontClick()
{
    ViewMouseWheel(Qt::ControlModifier, -1);
}

void TXMLInfoFrame::ApplyFontSizes()
{
    ForgetRows();
    FXMLLexer->SetBaseFont(FFontFamily, FSettings.ViewFont);
    FJSONLexer->SetBaseFont(FFontFamily, FSettings.ViewFont);
    QFont gutter(FFontFamily);
    gutter.setPointSize(FSettings.GutterFont);
    View->setMarginsFont(gutter);
    // The notes in cut lines: grey italics on yellow, apart from the file's text.
    const QByteArray family = FFontFamily.toUtf8();
    const auto note = static_cast<unsigned long>(CutNoteStyle);
    View->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, note, family.constData());
    View->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZE, note, long(FSettings.ViewFont));
    View->SendScintilla(QsciScintillaBase::SCI_STYLESETITALIC, note, 1L);
    View->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, note, QColor(0x50, 0x50, 0x50));
    View->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, note, QColor(0xFF, 0xF4, 0xC8));
    UpdateLineNumberWidth();
}

void TXMLInfoFrame::UpdateLineNumberWidth()
{
    // The line numbers take what the document's last number needs (two digits at least), so a
    // narrow pane keeps its room for the text.
    QFont gutter(FFontFamily);
    gutter.setPointSize(FSettings.GutterFont);
    const QString digits(std::max<qsizetype>(QString::number(std::max(View->lines(), 1)).size(), 2),
                         QLatin1Char('9'));
    View->setMarginWidth(LineNumberMargin, QFontMetrics(gutter).horizontalAdvance(digits) + 8);
}

void TXMLInfoFrame::SetErrorText(const QString &Text)
{
    lbError->setText(Text);
    pnError->setVisible(!Text.isEmpty());
}

void TXMLInfoFrame::SetViewText(const QByteArray &Utf8)
{
    ShowDocument(nullptr, Utf8, {}, HoldsRightToLeft(std::string_view(Utf8.constData(), size_t(Utf8.size()))),
                 true, 0);
}

void TXMLInfoFrame::AttachDocument(void *Doc)
{
    // What belongs to a document rather than to the view is set again on each.
    const long eol = View->SendScintilla(QsciScintillaBase::SCI_GETEOLMODE);
    View->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, Doc);
    View->SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, static_cast<unsigned long>(eol));
    View->SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE,
                        static_cast<unsigned long>(QsciScintillaBase::SC_CP_UTF8));
    View->SendScintilla(QsciScintillaBase::SCI_SETTABWIDTH, 4UL);
    View->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    View->SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 1UL);
}

void TXMLInfoFrame::PrepareDocument(TViewDocument *Doc)
{
    // A document keeps fold levels for all its lines from the first one set: set while it is empty,
    // they grow line by line as the worker adds the text, rather than all at once (a pause on a
    // document of millions of lines) when the view first styles it.
    if (!Doc)
        return;
    if (!FDocumentPrep) {
        FDocumentPrep = new QsciScintillaBase(this);
        FDocumentPrep->setObjectName(QStringLiteral("DocumentPrep"));
        FDocumentPrep->hide();
    }
    FDocumentPrep->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, Doc->Document());
    // A screen reader asks for character offsets: the document's index of lines in characters then
    // grows with the text on the worker too, rather than in one walk here when first asked. It costs
    // a slot per line, so it is not kept for nothing.
    if (QAccessible::isActive()) {
        FDocumentPrep->SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE,
                                     static_cast<unsigned long>(QsciScintillaBase::SC_CP_UTF8));
        IndexViewCharacters(FDocumentPrep);
    }
    FDocumentPrep->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, 0UL,
                                 long(QsciScintillaBase::SC_FOLDLEVELBASE));
    FDocumentPrep->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, static_cast<void *>(nullptr));
}

void TXMLInfoFrame::DropDocument(std::shared_ptr<TViewDocument> &Doc)
{
    // Handing a large document's memory back takes long enough to be felt: a worker does it.
    if (Doc)
        FPool.start([doc = std::move(Doc)]() mutable { doc.reset(); });
}

void TXMLInfoFrame::ShowDocument(std::shared_ptr<TViewDocument> Doc, const QByteArray &Utf8,
                                 std::vector<TXMLViewCut> Cuts, bool RightToLeft, bool Wrap,
                                 qsizetype Longest)
{
    // The old document goes first, whole: emptying it would take as long as filling it. Wrapping is
    // set while the view is empty.
    FScrollToCaret = false;
    AttachDocument(nullptr);
    DropDocument(FShownDoc);
    FCuts = std::move(Cuts);
    FRightToLeft = RightToLeft;
    ForgetRows();
    FErrorFrom = FErrorTo = 0;
    FPointerUnit = puNone;
    // Long or many lines are not wrapped: the editor wraps, and styles, all lines up to where the view
    // goes at once, many lines at a time. Nor are rows the pane lays out: the editor would wrap them
    // by its own measure of their text.
    Wrap = Wrap && !RightToLeft;
    View->SendScintilla(
        QsciScintillaBase::SCI_SETWRAPMODE,
        static_cast<unsigned long>(Wrap ? QsciScintillaBase::SC_WRAP_WORD : QsciScintillaBase::SC_WRAP_NONE));
    // After wrapping changes, even to none, the editor visits every line at its next layout; made
    // to lay out now, it does so on the empty view.
    View->SendScintilla(QsciScintillaBase::SCI_ENSUREVISIBLE, 0UL);
    // The view scrolls sideways as far as the longest line reaches (the text is monospaced), so that
    // the caret can be shown anywhere at once; the editor widens it when it meets a wider line.
    const QFontMetrics metrics(View->lexer() ? View->lexer()->font(0) : View->font());
    View->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH,
                        static_cast<unsigned long>(
                            std::max<qsizetype>(1, Longest * metrics.horizontalAdvance(QLatin1Char('M')))));
    FXMLLexer->Reset(&FCuts);
    FJSONLexer->Reset(&FCuts);
    if (Doc) {
        FShownDoc = std::move(Doc);
        AttachDocument(FShownDoc->Document());
    } else if (!Utf8.isEmpty()) {
        // Inserting into a wrapping view wraps every line at once; switched back afterwards, the view
        // wraps what it shows first and the rest when idle.
        const long wrap = View->SendScintilla(QsciScintillaBase::SCI_GETWRAPMODE);
        View->SendScintilla(QsciScintillaBase::SCI_SETWRAPMODE, long(QsciScintillaBase::SC_WRAP_NONE));
        View->SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 0L);
        View->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(Utf8.size()),
                            Utf8.constData());
        View->SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 1L);
        View->SendScintilla(QsciScintillaBase::SCI_SETWRAPMODE, static_cast<unsigned long>(wrap));
    }
    View->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
}

void TXMLInfoFrame::CancelLoad()
{
    if (FCancel)
        FCancel->store(true);
    FCancel.reset();
    ++FGeneration;
    FLoading = false;
    FLoadingTimer.stop();
}

void TXMLInfoFrame::ShowNoFile()
{
    CancelLoad();
    FErrorPos = QPoint();
    View->setUpdatesEnabled(false);
    SetViewText(QByteArray());
    View->setLexer(nullptr);
    const QByteArray family = FFontFamily.toUtf8();
    const QColor grey = TColorToQColor(clGrayText);
    for (const int style : {0, int(QsciScintillaBase::STYLE_DEFAULT)}) {
        View->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, static_cast<unsigned long>(style),
                            family.constData());
        View->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZE, static_cast<unsigned long>(style),
                            long(NoFileFontSize));
        View->SendScintilla(QsciScintillaBase::SCI_STYLESETBOLD, static_cast<unsigned long>(style), 0L);
        View->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, static_cast<unsigned long>(style), grey);
        View->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, static_cast<unsigned long>(style),
                            TColorToQColor(clWindow));
    }
    SetViewText(_("<No file to view>").toUtf8());
    UpdateLineNumberWidth();
    View->setUpdatesEnabled(true);
    SetErrorText(QString());
}

void TXMLInfoFrame::ShowLoading()
{
    // The previous file must not pass for the one being loaded.
    if (!FLoading)
        return;
    SetViewText(QByteArray());
    SetErrorText(QString());
}

void TXMLInfoFrame::ApplyResult(TXMLViewResult &Result)
{
    if (Result.Generation != FGeneration) {
        DropDocument(Result.Document);
        return;
    }
    FLoading = false;
    FLoadingTimer.stop();
    View->setUpdatesEnabled(false);
    FErrorPos = Result.ErrorPos;
    SetErrorText(Result.ErrorText);
    // Empty first, so that switching lexers restyles nothing.
    SetViewText(QByteArray());
    TXMLPaneLexer *lexer = Result.Json ? FJSONLexer : FXMLLexer;
    if (View->lexer() != lexer)
        View->setLexer(lexer);
    ApplyFontSizes();
    ShowDocument(Result.Document, Result.Text, std::move(Result.Cuts), Result.RightToLeft, Result.Wrap,
                 Result.Longest);
    UpdateLineNumberWidth();
    if (!Result.ErrorText.isEmpty()) {
        // Columns of a line shown cut count from its note and shown part.
        const long line = std::max(FErrorPos.y() - 1, 0);
        const auto cut = std::lower_bound(FCuts.begin(), FCuts.end(), qsizetype(line));
        const qsizetype shift =
            cut != FCuts.end() && cut->Line == line ? cut->NoteBeforeChars - cut->FirstChar : 0;
        const int column = int(std::max<qsizetype>(FErrorPos.x() + shift, 0));
        MarkError(column, Result.Lines);
        const long lineStart = View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long lineEnd = View->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
        long pos = lineStart;
        if (lineStart >= 0 && column > 1) {
            pos = ViewPosition(line, column - 1);
            if (pos <= 0 || pos > lineEnd)
                pos = lineEnd;
        }
        View->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, std::max(pos, 0L));
        FScrollToCaret = true;
    }
    View->setUpdatesEnabled(true);
}

void TXMLInfoFrame::MarkError(int Column, qsizetype Lines)
{
    const int line = FErrorPos.y() - 1;
    if (Column < 1 || line < 0 || line >= View->lines())
        return;
    const long lineStart = View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(line));
    const long lineEnd = View->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(line));
    long pos = lineStart;
    if (Column > 1) {
        pos = ViewPosition(line, Column - 1);
        if (pos <= 0)
            return;
    }
    if (pos >= lineEnd)
        return;
    const long next = View->SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, pos);
    FErrorFrom = pos;
    FErrorTo = next;
    for (const int indicator : {ErrorBoxIndicator, ErrorTextIndicator}) {
        View->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
        View->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(pos),
                            next - pos);
    }
    // The margin mark makes the editor keep a slot for every line: on a very long text that is more
    // memory than the mark is worth.
    if (Lines <= MaxMarginMarkLines)
        View->markerAdd(line, ErrorMarker);
}

long TXMLInfoFrame::ViewPosition(long Line, long Column) const
{
    return View->SendScintilla(
        QsciScintillaBase::SCI_POSITIONRELATIVE,
        static_cast<unsigned long>(View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, Line)),
        Column);
}

namespace {

// How the editor draws a style: its font, colour and paper.
TRowRun styleRun(QsciScintilla *View, int Style)
{
    const auto style = static_cast<unsigned long>(Style);
    QByteArray family(
        int(View->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, style, static_cast<void *>(nullptr))) +
            1,
        '\0');
    View->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, style, family.data());
    QFont font(QString::fromUtf8(family.constData()));
    font.setPointSizeF(double(View->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, style)) /
                       double(QsciScintillaBase::SC_FONT_SIZE_MULTIPLIER));
    // The component keeps Qt's weights negated.
    const int weight = int(std::abs(View->SendScintilla(QsciScintillaBase::SCI_STYLEGETWEIGHT, style)));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(View->SendScintilla(QsciScintillaBase::SCI_STYLEGETITALIC, style) != 0);
    font.setUnderline(View->SendScintilla(QsciScintillaBase::SCI_STYLEGETUNDERLINE, style) != 0);
    TRowRun run;
    run.Format.setFont(font);
    run.Format.setForeground(
        TColorToQColor(TColor(View->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, style))));
    run.Back = TColorToQColor(TColor(View->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, style)));
    return run;
}

} // namespace

void TXMLInfoFrame::ForgetRows()
{
    FRows.clear();
    FRowAscent = -1;
}

long TXMLInfoFrame::LineAtY(int Y) const
{
    const long height = View->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
    const long lineCount = View->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    const long lastShown = View->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE,
                                               static_cast<unsigned long>(lineCount - 1));
    const long shown =
        View->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) + (height > 0 ? Y / height : 0);
    if (Y < 0 || shown > lastShown)
        return -1;
    return View->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(shown));
}

const TBidiRow *TXMLInfoFrame::RowOf(long Line) const
{
    if (!FRightToLeft || Line < 0)
        return nullptr;
    if (const auto it = FRows.find(Line); it != FRows.end())
        return it->second.get();
    // Kept for the lines lately shown only.
    if (FRows.size() >= 1024)
        FRows.clear();
    const long start = View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, Line);
    const long end = View->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, Line);
    const auto text = [&] {
        const auto *bytes = reinterpret_cast<const char *>(View->SendScintilla(
            QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
        return bytes ? std::string_view(bytes, size_t(end - start)) : std::string_view();
    };
    std::shared_ptr<const TBidiRow> row;
    if (end > start && HoldsRightToLeft(text())) {
        if (View->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) < end)
            View->SendScintilla(
                QsciScintillaBase::SCI_COLOURISE,
                static_cast<unsigned long>(View->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED)), end);
        std::vector<TRowRun> runs;
        int last = -1;
        for (long pos = start; pos < end; ++pos) {
            const int style =
                int(View->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
            if (style != last)
                runs.push_back(styleRun(View, style));
            last = style;
            ++runs.back().Length;
        }
        const TRowRun plain = styleRun(View, QsciScintillaBase::STYLE_DEFAULT);
        for (TRowRun &run : runs)
            if (run.Back == plain.Back)
                run.Back = QColor();
        // Tabs stop as the editor's do: every so many widths of a space of the default style.
        const qreal tab =
            qreal(View->SendScintilla(QsciScintillaBase::SCI_GETTABWIDTH)) *
            QFontMetricsF(plain.Format.font(), View->viewport()).horizontalAdvance(QLatin1Char(' '));
        row = std::make_shared<const TBidiRow>(text(), runs, plain.Format.font(), tab, View->viewport());
        if (FRowAscent < 0) {
            // The editor puts the baseline of every row as low as the style that reaches highest needs.
            for (const int style : {int(QsciScintillaBase::STYLE_DEFAULT), 0, int(CutNoteStyle)})
                FRowAscent = std::max(
                    FRowAscent,
                    std::floor(
                        QFontMetricsF(styleRun(View, style).Format.font(), View->viewport()).ascent()));
            for (const TRowRun &run : runs)
                FRowAscent = std::max(
                    FRowAscent, std::floor(QFontMetricsF(run.Format.font(), View->viewport()).ascent()));
        }
    }
    FRows.emplace(Line, row);
    return row.get();
}

QPoint TXMLInfoFrame::PointFromPosition(long Pos) const
{
    const long line =
        View->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(Pos));
    if (const TBidiRow *row = RowOf(line)) {
        const long start = View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long x = View->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, start);
        return QPoint(int(std::lround(double(x) + row->CaretX(Pos - start))),
                      int(View->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, start)));
    }
    return QPoint(int(View->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, Pos)),
                  int(View->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, Pos)));
}

long TXMLInfoFrame::PositionFromPoint(QPoint Point) const
{
    const long line = FRightToLeft ? LineAtY(Point.y()) : -1;
    if (const TBidiRow *row = RowOf(line)) {
        const long start = View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long x = View->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, start);
        return start + long(row->OffsetAt(Point.x() - x));
    }
    return View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT,
                               static_cast<unsigned long>(Point.x()), Point.y());
}

void TXMLInfoFrame::PaintRows(QPainter &Painter, const QRect &Area) const
{
    const int left = textLeft(View), right = View->viewport()->width();
    const int height = int(View->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    if (height <= 0)
        return;
    Painter.setClipRect(QRect(left, 0, right - left, View->viewport()->height()) & Area);
    const long caret = View->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long selections = View->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS);
    const TRowRun plain = styleRun(View, QsciScintillaBase::STYLE_DEFAULT);
    for (int top = Area.top() - Area.top() % height; top <= Area.bottom(); top += height) {
        const long line = LineAtY(top);
        const TBidiRow *row = RowOf(line);
        if (!row)
            continue;
        const long start = View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long end = start + long(row->Size());
        const auto x = qreal(View->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, start));
        const int y = int(View->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, start));
        Painter.fillRect(QRect(left, y, right - left, height), plain.Back);
        std::vector<TRowTint> tints;
        for (long n = 0; n < selections; ++n) {
            const long from =
                View->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNSTART, static_cast<unsigned long>(n));
            const long to =
                View->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNEND, static_cast<unsigned long>(n));
            if (from < end && to > start)
                tints.push_back(
                    {std::max(from, start) - start, std::min(to, end) - start, SelectionColour, QColor()});
            // A selection that goes on past the line's end shows its break, as the editor does.
            if (from <= end && to > end)
                Painter.fillRect(QRectF(x + row->Width(), y,
                                        QFontMetricsF(plain.Format.font()).averageCharWidth(), height),
                                 SelectionColour);
        }
        if (FErrorFrom >= start && FErrorTo <= end && FErrorTo > FErrorFrom)
            tints.push_back({FErrorFrom - start, FErrorTo - start, QColor(Qt::red), QColor(Qt::white)});
        row->Draw(Painter, x, y + FRowAscent, y, y + height, tints);
        if (caret >= start && caret <= end && FCaretOn && View->hasFocus()) {
            const long width = View->SendScintilla(QsciScintillaBase::SCI_GETCARETWIDTH);
            const long fore = View->SendScintilla(QsciScintillaBase::SCI_GETCARETFORE);
            Painter.fillRect(QRectF(x + row->CaretX(caret - start), y, qreal(std::max(width, 1L)), height),
                             TColorToQColor(TColor(fore)));
        }
    }
}

void TXMLInfoFrame::SelectRange(long Anchor, long Caret)
{
    // Neither message scrolls: the editor would scroll to where it places the caret, which in such
    // a row is not where it is drawn.
    View->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(Anchor));
    View->SendScintilla(QsciScintillaBase::SCI_SETCURRENTPOS, static_cast<unsigned long>(Caret));
}

bool TXMLInfoFrame::RowMousePress(QMouseEvent *Event, bool Double)
{
    if (!FRightToLeft || Event->button() != Qt::LeftButton)
        return false;
    const QPoint at = Event->position().toPoint();
    const long line = LineAtY(at.y());
    // The margins stay the editor's: folding, and selecting whole lines.
    if (at.x() < textLeft(View) || !RowOf(line))
        return false;
    View->setFocus(Qt::MouseFocusReason);
    const long pos = PositionFromPoint(at);
    const bool triple =
        !Double && FPointerUnit == puNone && FLastDouble.isValid() &&
        FLastDouble.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (at - FLastDoublePoint).manhattanLength() <= QGuiApplication::styleHints()->startDragDistance();
    FLastDouble.invalidate();
    long from = pos, to = pos;
    if (Double) {
        FPointerUnit = puWords;
        FLastDouble.start();
        FLastDoublePoint = at;
        from = View->SendScintilla(QsciScintillaBase::SCI_WORDSTARTPOSITION, static_cast<unsigned long>(pos),
                                   1L);
        to = View->SendScintilla(QsciScintillaBase::SCI_WORDENDPOSITION, static_cast<unsigned long>(pos), 1L);
    } else if (triple) {
        FPointerUnit = puLines;
        from = View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        to = View->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1);
        if (to < from)
            to = View->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    } else {
        FPointerUnit = puCharacters;
        if (Event->modifiers() & Qt::ShiftModifier)
            from = to = View->SendScintilla(QsciScintillaBase::SCI_GETANCHOR);
    }
    FPointerFrom = from;
    FPointerTo = to;
    SelectRange(from, FPointerUnit == puCharacters ? pos : to);
    return true;
}

bool TXMLInfoFrame::RowMouseMove(QMouseEvent *Event)
{
    if (!FRightToLeft || !(Event->buttons() & Qt::LeftButton))
        return false;
    QPoint at = Event->position().toPoint();
    if (FPointerUnit == puNone) {
        // The editor selecting, come over such a row: the caret goes where the pointer is.
        if (at.x() < textLeft(View) || !RowOf(LineAtY(at.y())) ||
            View->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS) != 1 ||
            View->SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE))
            return false;
        SelectRange(View->SendScintilla(QsciScintillaBase::SCI_GETANCHOR), PositionFromPoint(at));
        return true;
    }
    // Beyond the view's top or bottom, it scrolls a line a move.
    const int bottom = View->viewport()->height() - 1;
    if (at.y() < 0 || at.y() > bottom) {
        View->SendScintilla(QsciScintillaBase::SCI_LINESCROLL, 0UL, at.y() < 0 ? -1L : 1L);
        at.setY(std::clamp(at.y(), 0, bottom));
    }
    const long pos = PositionFromPoint(at);
    const auto send = [this](unsigned Message, long Pos, long Arg = 0) {
        return View->SendScintilla(Message, static_cast<unsigned long>(Pos), Arg);
    };
    switch (FPointerUnit) {
    case puWords:
        if (pos < FPointerFrom)
            SelectRange(FPointerTo, send(QsciScintillaBase::SCI_WORDSTARTPOSITION, pos, 1L));
        else
            SelectRange(FPointerFrom,
                        std::max(FPointerTo, send(QsciScintillaBase::SCI_WORDENDPOSITION, pos, 1L)));
        break;
    case puLines: {
        const long line = send(QsciScintillaBase::SCI_LINEFROMPOSITION, pos);
        if (pos < FPointerFrom)
            SelectRange(FPointerTo, send(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
        else
            SelectRange(FPointerFrom,
                        std::max(FPointerTo, send(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1)));
        break;
    }
    default:
        SelectRange(FPointerFrom, pos);
        break;
    }
    return true;
}

bool TXMLInfoFrame::RowMouseRelease(QMouseEvent *Event)
{
    if (FPointerUnit == puNone || Event->button() != Qt::LeftButton)
        return false;
    FPointerUnit = puNone;
    return true;
}

bool TXMLInfoFrame::RowKey(QKeyEvent *Event)
{
    // Up and down to the place below or above where the caret is drawn, into or out of such a row.
    const bool up = Event->key() == Qt::Key_Up, down = Event->key() == Qt::Key_Down;
    if (!FRightToLeft || (!up && !down) || (Event->modifiers() & ~Qt::ShiftModifier) != Qt::NoModifier)
        return false;
    const long caret = View->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long line =
        View->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    const long shown =
        View->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(line)) +
        (up ? -1 : 1);
    const long lineCount = View->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    if (shown < 0 || shown > View->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE,
                                                 static_cast<unsigned long>(lineCount - 1)))
        return false;
    const long target =
        View->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(shown));
    if (!RowOf(line) && !RowOf(target))
        return false;
    const long first = View->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long onScreen = std::max(1L, View->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
    if (shown < first)
        View->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(shown));
    else if (shown >= first + onScreen)
        View->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                            static_cast<unsigned long>(shown - onScreen + 1));
    const QPoint from = PointFromPosition(caret);
    const long height = View->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
    const long to = PositionFromPoint(QPoint(
        from.x(), int((shown - View->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)) * height)));
    SelectRange(Event->modifiers() & Qt::ShiftModifier ? View->SendScintilla(QsciScintillaBase::SCI_GETANCHOR)
                                                       : to,
                to);
    return true;
}

void TXMLInfoFrame::CaretMoved(bool Scrolled)
{
    FCaretOn = true;
    const long caret = View->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long line =
        View->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    if (!RowOf(line)) {
        FCaretBlink.stop();
        FXOffset = View->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
        return;
    }
    const long period = View->SendScintilla(QsciScintillaBase::SCI_GETCARETPERIOD);
    if (period > 0 && View->hasFocus())
        FCaretBlink.start(int(period));
    else
        FCaretBlink.stop();
    // Sideways into view. The editor scrolls to where it places the caret, not where it is drawn: the
    // view goes back to where it was when the caret is drawn in view there.
    const int left = textLeft(View), right = View->viewport()->width();
    long offset = View->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
    int x = PointFromPosition(caret).x();
    if (Scrolled && offset != FXOffset && x + (offset - FXOffset) >= left &&
        x + (offset - FXOffset) < right) {
        x += int(offset - FXOffset);
        offset = FXOffset;
        View->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, static_cast<unsigned long>(offset));
    }
    const int room = std::max(1, (right - left) / 4);
    if (x < left)
        offset = std::max(0L, offset - (left - x) - room);
    else if (x >= right)
        offset += (x - right) + room;
    View->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, static_cast<unsigned long>(offset));
    FXOffset = offset;
}

bool TXMLInfoFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == View->viewport()) {
        switch (Event->type()) {
        case QEvent::Wheel: {
            auto *wheel = static_cast<QWheelEvent *>(Event);
            if (ViewMouseWheel(wheel->modifiers(), wheel->angleDelta().y()))
                return true;
            break;
        }
        case QEvent::ContextMenu:
            pmView->popup(static_cast<QContextMenuEvent *>(Event)->globalPos());
            return true;
        case QEvent::MouseButtonPress:
            if (FIncSearch)
                ViewIncSearch(false);
            break;
        default:
            break;
        }
    } else if (Watched == View) {
        switch (Event->type()) {
        case QEvent::ShortcutOverride: {
            auto *key = static_cast<QKeyEvent *>(Event);
            const bool ctrlE = key->key() == Qt::Key_E && key->modifiers() == Qt::ControlModifier;
            if (ctrlE || (FIncSearch && !key->text().isEmpty())) {
                Event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress:
            if (IncSearchKey(static_cast<QKeyEvent *>(Event)))
                return true;
            break;
        case QEvent::FocusIn:
            CaretMoved(false);
            break;
        case QEvent::FocusOut:
            if (FIncSearch)
                ViewIncSearch(false);
            FCaretBlink.stop();
            break;
        default:
            break;
        }
    }
    return TInfoFrame::eventFilter(Watched, Event);
}

bool TXMLInfoFrame::IncSearchKey(QKeyEvent *Event)
{
    const bool ctrlE = Event->key() == Qt::Key_E && Event->modifiers() == Qt::ControlModifier;
    if (!FIncSearch) {
        if (!ctrlE)
            return false;
        FIncText.clear();
        FIncStart = int(View->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
        ViewIncSearch(true);
        return true;
    }
    if (ctrlE) {
        // Again: the next occurrence.
        if (!FIncText.isEmpty())
            IncSearchFind(int(View->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)));
        return true;
    }
    switch (Event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ViewIncSearch(false);
        return true;
    case Qt::Key_Backspace:
        if (!FIncText.isEmpty()) {
            FIncText.chop(1);
            IncSearchFind(FIncStart);
            ViewIncSearch(true);
        }
        return true;
    default:
        break;
    }
    const QString text = Event->text();
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        FIncText += text;
        IncSearchFind(FIncStart);
        ViewIncSearch(true);
        return true;
    }
    // Any other key ends the search and does its usual work.
    if (Event->key() != Qt::Key_Shift && Event->key() != Qt::Key_Control && Event->key() != Qt::Key_Alt)
        ViewIncSearch(false);
    return false;
}

void TXMLInfoFrame::ViewIncSearch(bool Active)
{
    FIncSearch = Active;
    if (Active) {
        lbSearch->setText(_("Search for") + QStringLiteral(": ") + FIncText);
        FFindDlg->edText->setText(FIncText);
    } else {
        lbSearch->setText(FDefSearchCaption);
    }
}

bool TXMLInfoFrame::SearchView(long From, const QString &Text, int Flags)
{
    const QByteArray what = Text.toUtf8();
    if (what.isEmpty())
        return false;
    const long length = View->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    View->SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(Flags));
    const std::pair<long, long> ranges[] = {{From, length}, {0, std::min(From + long(what.size()), length)}};
    for (const auto &[start, end] : ranges) {
        View->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(start), end);
        const long found = View->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                               static_cast<unsigned long>(what.size()), what.constData());
        if (found >= 0) {
            const long foundEnd = View->SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
            View->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(found), foundEnd);
            return true;
        }
    }
    return false;
}

void TXMLInfoFrame::IncSearchFind(int From)
{
    if (FIncText.isEmpty()) {
        View->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(FIncStart),
                            long(FIncStart));
        return;
    }
    if (!SearchView(From, FIncText, 0))
        QApplication::beep();
}

void TXMLInfoFrame::Find()
{
    FFindDlg->show();
    FFindDlg->raise();
    FFindDlg->activateWindow();
    FFindDlg->edText->setFocus();
    FFindDlg->edText->selectAll();
}

void TXMLInfoFrame::FindNext()
{
    const QString text = FFindDlg->edText->text();
    if (text.isEmpty()) {
        Find();
        return;
    }
    int flags = 0;
    if (FFindDlg->cbCase->isChecked())
        flags |= QsciScintillaBase::SCFIND_MATCHCASE;
    if (FFindDlg->cbWord->isChecked())
        flags |= QsciScintillaBase::SCFIND_WHOLEWORD;
    if (!SearchView(View->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND), text, flags))
        QApplication::beep();
}

void registerXMLInfo()
{
    RegisterNamedClass(&TXMLInfoFrame::staticMetaObject, QStringLiteral("XMLInfo"));
}
