/*
 * Lets screen readers and other assistive tools read and drive a Scintilla editor through Qt's
 * accessibility framework. A factory, installed once, hands Qt an adapter that answers queries by
 * sending messages to the editor, so no text is copied or cached here. Callers speak in character
 * offsets while Scintilla counts bytes: PositionOf converts what comes in and OffsetOf what goes
 * out. Both lean on a per-line character index that belongs to the document and is allocated on
 * first use. In the other direction, the editor's update signal leads to a cursor event when the
 * caret's offset has changed.
 */
#include "Converter/XML/ViewAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QFontMetrics>
#include <Qsci/qsciscintillabase.h>
#include <algorithm>

namespace {

using Sci = QsciScintillaBase;

// Offsets count characters (code points), as the component's own events about inserted and removed
// text do.
constexpr long CharacterIndex = Sci::SC_LINECHARACTERINDEX_UTF32;

// Answers for one editor, which it reaches through widget(). Its only state of its own is the
// signal connection and the last caret offset announced; everything else is asked of the editor on
// each call.
class TViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TViewAccessible(Sci *Editor) : QAccessibleWidget(Editor, QAccessible::EditableText)
    {
        // The lambda captures this, and the interface can be destroyed while the editor lives on,
        // so the connection is kept for the destructor to cut.
        FUpdates = QObject::connect(Editor, &Sci::SCN_UPDATEUI, Editor, [this](int) { CaretMoved(); });
    }
    ~TViewAccessible() override { QObject::disconnect(FUpdates); }
    TViewAccessible(const TViewAccessible &) = delete;
    TViewAccessible &operator=(const TViewAccessible &) = delete;

    void *interface_cast(QAccessible::InterfaceType Type) override
    {
        // The result travels as void*, so the cast to the exact base matters: with two base
        // classes, the text interface does not start at the same address as the object.
        if (Type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(Type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.selectableText = true;
        st.multiLine = true;
        if (send(Sci::SCI_GETREADONLY))
            st.readOnly = true;
        else
            st.editable = true;
        return st;
    }

    void selection(int SelectionIndex, int *StartOffset, int *EndOffset) const override
    {
        *StartOffset = *EndOffset = 0;
        // Only selection 0 exists, and with nothing selected both offsets stay 0.
        if (SelectionIndex != 0 || selectionCount() == 0)
            return;
        *StartOffset = OffsetOf(send(Sci::SCI_GETSELECTIONSTART));
        *EndOffset = OffsetOf(send(Sci::SCI_GETSELECTIONEND));
    }
    int selectionCount() const override
    {
        return send(Sci::SCI_GETSELECTIONSTART) != send(Sci::SCI_GETSELECTIONEND) ? 1 : 0;
    }
    void addSelection(int StartOffset, int EndOffset) override { setSelection(0, StartOffset, EndOffset); }
    void removeSelection(int SelectionIndex) override
    {
        // Collapses the selection onto the caret, so the caret itself does not move.
        if (SelectionIndex == 0)
            send(Sci::SCI_SETEMPTYSELECTION, send(Sci::SCI_GETCURRENTPOS));
    }
    void setSelection(int SelectionIndex, int StartOffset, int EndOffset) override
    {
        // The start becomes the anchor and the end the caret. PositionOf turns -1 into the
        // document's end, so the editor never receives a negative position.
        if (SelectionIndex == 0)
            send(Sci::SCI_SETSEL, PositionOf(StartOffset), PositionOf(EndOffset));
    }

    int cursorPosition() const override { return OffsetOf(send(Sci::SCI_GETCURRENTPOS)); }
    void setCursorPosition(int Offset) override { send(Sci::SCI_GOTOPOS, PositionOf(Offset)); }

    // Both base classes have a function called text; declaring the range version below would hide
    // this one, so it is passed on explicitly.
    QString text(QAccessible::Text Type) const override { return QAccessibleWidget::text(Type); }
    QString text(int StartOffset, int EndOffset) const override
    {
        return TextRange(PositionOf(StartOffset), PositionOf(EndOffset));
    }
    int characterCount() const override { return OffsetOf(length()); }

    QString textAtOffset(int Offset, QAccessible::TextBoundaryType Boundary, int *StartOffset,
                         int *EndOffset) const override
    {
        return Piece(Offset, Boundary, 0, StartOffset, EndOffset);
    }
    QString textBeforeOffset(int Offset, QAccessible::TextBoundaryType Boundary, int *StartOffset,
                             int *EndOffset) const override
    {
        return Piece(Offset, Boundary, -1, StartOffset, EndOffset);
    }
    QString textAfterOffset(int Offset, QAccessible::TextBoundaryType Boundary, int *StartOffset,
                            int *EndOffset) const override
    {
        return Piece(Offset, Boundary, 1, StartOffset, EndOffset);
    }

    QRect characterRect(int Offset) const override
    {
        const long pos = PositionOf(Offset);
        const long next = send(Sci::SCI_POSITIONAFTER, pos);
        const long x = send(Sci::SCI_POINTXFROMPOSITION, 0, pos);
        const long y = send(Sci::SCI_POINTYFROMPOSITION, 0, pos);
        const long line = send(Sci::SCI_LINEFROMPOSITION, pos);
        // The width is the distance to the next character, which means something only on the same
        // line. At a line end or the document's end it is 0, and where the line wraps before the
        // next character it is negative.
        long width = next > pos && send(Sci::SCI_LINEFROMPOSITION, next) == line
                         ? send(Sci::SCI_POINTXFROMPOSITION, 0, next) - x
                         : 0;
        // Gives such positions an average character's width, so that a caret there still has a
        // visible rectangle.
        if (width <= 0)
            width = QFontMetrics(editor()->font()).averageCharWidth();
        const QRect rect(int(x), int(y), int(width), int(send(Sci::SCI_TEXTHEIGHT, line)));
        return QRect(editor()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &Point) const override
    {
        const QPoint p = editor()->viewport()->mapFromGlobal(Point);
        const long pos = send(Sci::SCI_POSITIONFROMPOINTCLOSE, p.x(), p.y());
        // Scintilla answers -1 when no character is close to the point, and that is passed on as
        // "no offset" instead of being clamped to 0 by OffsetOf.
        return pos >= 0 ? OffsetOf(pos) : -1;
    }
    void scrollToSubstring(int StartIndex, int EndIndex) override
    {
        // The second argument is the position Scintilla favours when the range does not fit in the
        // view, so the start is what stays visible.
        send(Sci::SCI_SCROLLRANGE, PositionOf(EndIndex), PositionOf(StartIndex));
    }

    // The run of one style around the offset, within its line, and what the style looks like.
    QString attributes(int Offset, int *StartOffset, int *EndOffset) const override
    {
        *StartOffset = *EndOffset = -1;
        // The offset just past the last character has no style, so it is refused here, although
        // Piece accepts it.
        if (Offset < 0 || Offset >= characterCount())
            return QString();
        const long pos = PositionOf(Offset);
        const long line = send(Sci::SCI_LINEFROMPOSITION, pos);
        const long lineStart = send(Sci::SCI_POSITIONFROMLINE, line);
        // For the last line, the start of the following one is reported as the document's end, so
        // no special case is needed.
        const long lineEnd = send(Sci::SCI_POSITIONFROMLINE, line + 1);
        const long style = send(Sci::SCI_GETSTYLEAT, pos);
        long start = pos, end = send(Sci::SCI_POSITIONAFTER, pos);
        // Widens the run a whole character at a time in both directions; stepping by bytes could
        // stop inside a multi-byte character.
        while (start > lineStart) {
            const long before = send(Sci::SCI_POSITIONBEFORE, start);
            if (send(Sci::SCI_GETSTYLEAT, before) != style)
                break;
            start = before;
        }
        while (end < lineEnd && send(Sci::SCI_GETSTYLEAT, end) == style)
            end = send(Sci::SCI_POSITIONAFTER, end);
        *StartOffset = OffsetOf(start);
        *EndOffset = OffsetOf(end);

        // Scintilla keeps red in the low byte: 0xFF8000 gives rgb(0,128,255).
        const auto rgb = [](long colour) {
            return QStringLiteral("rgb(%1,%2,%3)")
                .arg(colour & 0xFF)
                .arg((colour >> 8) & 0xFF)
                .arg((colour >> 16) & 0xFF);
        };
        const auto s = static_cast<unsigned long>(style);
        // The first call, with a null buffer, only returns the name's length; the extra byte holds
        // the terminating zero that the second call writes.
        QByteArray family(send(Sci::SCI_STYLEGETFONT, s, static_cast<void *>(nullptr)) + 1, '\0');
        send(Sci::SCI_STYLEGETFONT, s, static_cast<void *>(family.data()));
        family.truncate(qstrlen(family.constData()));
        QString quoted = QString::fromUtf8(family);
        // These characters have a meaning in the attribute string, so each gets a backslash. The
        // backslash must be handled first: done last, it would double those just added, turning
        // ";" into "\\;" instead of "\;".
        for (const QLatin1Char special : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char(','),
                                          QLatin1Char('='), QLatin1Char(';'), QLatin1Char('"')})
            quoted.replace(special, QLatin1Char('\\') + QString(special));
        QString attrs;
        const auto add = [&attrs](const char *name, const QString &value) {
            attrs += QLatin1String(name) + QLatin1Char(':') + value + QLatin1Char(';');
        };
        add("background-color", rgb(send(Sci::SCI_STYLEGETBACK, s)));
        add("color", rgb(send(Sci::SCI_STYLEGETFORE, s)));
        add("font-family", QLatin1Char('"') + quoted + QLatin1Char('"'));
        add("font-size", QStringLiteral("%1pt").arg(send(Sci::SCI_STYLEGETSIZE, s)));
        add("font-style", QLatin1String(send(Sci::SCI_STYLEGETITALIC, s) ? "italic" : "normal"));
        add("font-weight",
            QLatin1String(send(Sci::SCI_STYLEGETWEIGHT, s) > QFont::Normal ? "bold" : "normal"));
        if (send(Sci::SCI_STYLEGETUNDERLINE, s))
            add("text-underline-type", QStringLiteral("single"));
        return attrs;
    }

private:
    Sci *editor() const { return static_cast<Sci *>(widget()); }
    long send(unsigned int Message, long WParam = 0, long LParam = 0) const
    {
        return editor()->SendScintilla(Message, static_cast<unsigned long>(WParam), LParam);
    }
    template <typename T> long send(unsigned int Message, unsigned long WParam, T *LParam) const
    {
        return editor()->SendScintilla(Message, WParam, LParam);
    }
    long length() const { return send(Sci::SCI_GETLENGTH); }

    // Whether the document has the index; it gets it on first use.
    bool Indexed() const
    {
        // Allocation has no effect on a document that is not UTF-8, so the result is checked and
        // callers need a way to work without the index.
        IndexViewCharacters(editor());
        return (send(Sci::SCI_GETLINECHARACTERINDEX) & CharacterIndex) != 0;
    }

    // The characters before a byte position: those before its line, from the index, and those on it.
    int OffsetOf(long Pos) const
    {
        Pos = std::clamp(Pos, 0L, length());
        // Without the index, characters are counted from the document's start, which takes longer
        // the further in the position lies.
        if (!Indexed())
            return int(send(Sci::SCI_COUNTCHARACTERS, 0, Pos));
        const long line = send(Sci::SCI_LINEFROMPOSITION, Pos);
        return int(send(Sci::SCI_INDEXPOSITIONFROMLINE, line, CharacterIndex) +
                   send(Sci::SCI_COUNTCHARACTERS, send(Sci::SCI_POSITIONFROMLINE, line), Pos));
    }

    // The byte position of a character offset; -1 stands for the end, as do offsets past it.
    long PositionOf(int Offset) const
    {
        if (Offset < 0)
            return length();
        long from = 0, within = Offset;
        if (Indexed()) {
            const long line = send(Sci::SCI_LINEFROMINDEXPOSITION, Offset, CharacterIndex);
            from = send(Sci::SCI_POSITIONFROMLINE, line);
            within = Offset - send(Sci::SCI_INDEXPOSITIONFROMLINE, line, CharacterIndex);
        }
        // Returning here for a line's first character also keeps offset 0 away from the test
        // below, where a result of 0 means failure.
        if (within <= 0)
            return from;
        const long pos = send(Sci::SCI_POSITIONRELATIVE, from, within);
        // Zero when the offset lies past the end.
        return pos > 0 ? pos : length();
    }

    QString TextRange(long Start, long End) const
    {
        if (End <= Start)
            return QString();
        // Scintilla ends the copied range with a zero byte, hence one byte more than the text,
        // chopped off again before decoding.
        QByteArray bytes(End - Start + 1, '\0');
        editor()->SendScintilla(Sci::SCI_GETTEXTRANGE, Start, End, bytes.data());
        bytes.chop(1);
        return send(Sci::SCI_GETCODEPAGE) == Sci::SC_CP_UTF8 ? QString::fromUtf8(bytes)
                                                             : QString::fromLatin1(bytes);
    }

    // Byte positions of the piece of text of the given kind around a position; false when there is
    // none.
    bool Bounds(long Pos, QAccessible::TextBoundaryType Boundary, long &Start, long &End) const
    {
        switch (Boundary) {
        case QAccessible::CharBoundary:
            Start = Pos;
            End = send(Sci::SCI_POSITIONAFTER, Pos);
            return End > Start;
        case QAccessible::WordBoundary:
            // A word, or the run of spaces or punctuation the position is in.
            Start = send(Sci::SCI_WORDSTARTPOSITION, Pos, 1);
            End = send(Sci::SCI_WORDENDPOSITION, Pos, 1);
            // Equal ends mean that no word touches the position. In "ab  cd", position 3 first
            // gives 3 and 3; the second pair of calls then finds the two spaces, 2 to 4.
            if (Start == End) {
                Start = send(Sci::SCI_WORDSTARTPOSITION, Pos, 0);
                End = send(Sci::SCI_WORDENDPOSITION, Pos, 0);
            }
            return End > Start;
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary: {
            // Lines are those of the document, not wrapped rows, and include their line end. An
            // empty last line has no bytes, so it yields false.
            const long line = send(Sci::SCI_LINEFROMPOSITION, Pos);
            Start = send(Sci::SCI_POSITIONFROMLINE, line);
            End = send(Sci::SCI_POSITIONFROMLINE, line + 1);
            return End > Start;
        }
        case QAccessible::NoBoundary:
            Start = 0;
            End = length();
            return true;
        // Sentences are not told apart: the caller gets an empty string and offsets of -1.
        case QAccessible::SentenceBoundary:
            break;
        }
        return false;
    }

    // The piece at the offset (Step 0), the one before it (-1) or the one after it (1).
    QString Piece(int Offset, QAccessible::TextBoundaryType Boundary, int Step, int *StartOffset,
                  int *EndOffset) const
    {
        *StartOffset = *EndOffset = -1;
        const int count = characterCount();
        if (Offset == -1)
            Offset = count;
        // An offset equal to count is allowed, because the caret can stand after the last
        // character.
        if (Offset < 0 || Offset > count || count == 0)
            return QString();
        long start = 0, end = 0;
        // A failure matters only for the piece at the offset itself. On an empty last line there
        // is no current piece, but start and end are still set, and the line before can be found
        // from them.
        if (!Bounds(PositionOf(Offset), Boundary, start, end) && Step == 0)
            return QString();
        if (Step < 0 && (start <= 0 || !Bounds(start - 1, Boundary, start, end)))
            return QString();
        if (Step > 0 && (end >= length() || !Bounds(end, Boundary, start, end)))
            return QString();
        *StartOffset = OffsetOf(start);
        *EndOffset = OffsetOf(end);
        return TextRange(start, end);
    }

    // Screen readers follow the caret: they are told where it went, when one listens.
    void CaretMoved()
    {
        // Forgetting the offset while nobody listens means that the first update after a reader
        // starts is announced, even if the caret has not moved since.
        if (!QAccessible::isActive()) {
            FCaret = -1;
            return;
        }
        const int caret = cursorPosition();
        // The editor's update signal also comes for scrolling and styling, so an unchanged offset
        // is not announced again.
        if (caret == FCaret)
            return;
        FCaret = caret;
        QAccessibleTextCursorEvent event(editor(), caret);
        QAccessible::updateAccessibility(&event);
    }

    QMetaObject::Connection FUpdates;
    // The offset last announced, or -1 for none; real offsets start at 0, so the two cannot be
    // confused.
    int FCaret = -1;
};

// Qt asks with the object's class name and then with those of its base classes, so editors derived
// from QsciScintillaBase are served as well. Qt takes ownership of the interface returned; null
// lets it go on looking.
QAccessibleInterface *viewAccessibleFactory(const QString &ClassName, QObject *Object)
{
    if (ClassName == QLatin1String("QsciScintillaBase") && Object && Object->isWidgetType())
        return new TViewAccessible(static_cast<Sci *>(Object));
    return nullptr;
}

} // namespace

// Call this before assistive tools first query an editor, since Qt caches the interface it has
// made for an object. Repeated calls do nothing, as the static is initialised only once.
void InstallViewAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(viewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void IndexViewCharacters(QsciScintillaBase *Editor)
{
    // Scintilla counts allocations of the index, so asking first keeps repeated calls from raising
    // that count.
    if (!(Editor->SendScintilla(Sci::SCI_GETLINECHARACTERINDEX) & CharacterIndex))
        Editor->SendScintilla(Sci::SCI_ALLOCATELINECHARACTERINDEX,
                              static_cast<unsigned long>(CharacterIndex));
}
