/*
 * Splits a template into literal pieces and macros once, in the constructor, and joins them again
 * on request. Between the two, a caller walks the macros, recognises them by IsName, shapes a text
 * with one of the Get methods and stores it in the macro's Value; Get itself stores nothing.
 * Pieces point at macros owned by FMacro, whose heap addresses stay fixed while the vectors grow.
 */
#include "Common/TemplateEngine.h"

#include <cmath>
#include <stdexcept>

namespace {

// Blanks and control characters at either end.
QString trimBlanks(const QString &s)
{
    // Code 32 and below is cut, so wider Unicode blanks such as the no-break space stay.
    int b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

bool toNumber(const QString &s, int &out)
{
    bool ok = false;
    out = s.toInt(&ok);
    return ok;
}

} // namespace

bool TMacro::IsName(const QString &s) const
{
    QString name = Name;
    // Only the first "#" of Name is dropped and s is compared as given: "Counter#" answers to
    // "counter".
    const int hash = name.indexOf(u'#');
    if (hash >= 0)
        name.remove(hash, 1);
    return name.compare(s, Qt::CaseInsensitive) == 0;
}

QString TMacro::Get(int value) const
{
    int width = 0;
    if (!toNumber(Format, width))
        width = 0;
    QString text = QString::number(value);
    // With Format "3", 7 becomes "007", while 1234 is already longer and stays whole.
    if (text.size() < width)
        text.prepend(QString(width - text.size(), u'0'));
    return text;
}

QString TMacro::Get(const QString &value) const
{
    const QString &f = Format;
    // The forms are tried in a fixed order, and a dash anywhere makes Format a range before the
    // others are looked at.
    const int dash = f.indexOf(u'-');
    if (dash >= 0) {
        int from = 1, to = 0;
        // Positions count from 1 and a missing end is open: on "abcdef", "2-4" gives "bcd", "3-"
        // gives "cdef" and "-2" gives "ab".
        if (!toNumber(f.left(dash), from))
            from = 1;
        if (!toNumber(f.mid(dash + 1), to))
            to = int(value.size());
        // Clamping keeps mid() inside the text; "5-9" on "abc" ends at 3, before its start, and
        // gives an empty text.
        from = std::max(from, 1);
        to = std::min(to, int(value.size()));
        return to >= from ? value.mid(from - 1, to - from + 1) : QString();
    }
    int n = 0;
    if (toNumber(f, n) && n >= 1)
        return value.left(n);
    if (f.isEmpty())
        return value;
    if (f.size() >= 2 && f[0] == u'*') {
        // "*." on "a.b.c" gives "a"; without the character the value stays whole.
        const int at = value.indexOf(f[1]);
        return at >= 0 ? value.left(at) : value;
    }
    // Two characters mark start and end, so "()" on "x(ab)y" gives "ab".
    const QChar a = f[0];
    const QChar b = f.size() >= 2 ? f[1] : a;
    QString result;
    bool started = false;
    for (const QChar c : value) {
        if (c == a) {
            started = true;
        } else if (c == b) {
            break; // before the first start marker this leaves the result empty
        } else if (started) {
            result += c;
        }
    }
    return result;
}

QString TMacro::Get(TDateTime value) const
{
    if (!Format.isEmpty())
        return FormatDateTime(Format, value);
    // The whole part of the value counts days, so 0.5 has no date and gives "120000".
    if (std::trunc(value) != 0)
        return FormatDateTime(DefaultFormatSettings().ShortDateFormat, value);
    return FormatDateTime(QStringLiteral("hhnnss"), value);
}

QString TMacro::Source() const
{
    return Format.isEmpty() ? u'[' + Name + u']' : u'[' + Name + u':' + Format + u']';
}

TTemplate::TTemplate(const QString &templateText, const QString &delimiters, TTemplateOptions options)
    : FOptions(options)
{
    if (delimiters.size() < 3)
        throw std::invalid_argument("Template delimiters need three characters");
    FOpen = delimiters[0];
    FClose = delimiters[1];
    FormatDivider = delimiters[2];

    bool inMacro = false;
    QString piece;
    // Closes the collected text as a literal or a macro according to inMacro, so it must run
    // before that flag changes. An empty piece adds nothing, which makes "[]" vanish.
    auto endPiece = [&] {
        if (piece.isEmpty())
            return;
        if (!inMacro) {
            FTemplate.push_back({piece, nullptr});
        } else {
            auto macro = std::make_unique<TMacro>();
            // Only the first divider splits, so with ":" the macro "time:hh:nn" keeps "hh:nn" as
            // its Format.
            const int divider = piece.indexOf(FormatDivider);
            if (divider >= 0) {
                macro->Name = trimBlanks(piece.left(divider)).toLower();
                macro->Format = trimBlanks(piece.mid(divider + 1));
            } else {
                macro->Name = trimBlanks(piece);
            }
            // The raw pointer is taken before the move into FMacro, which leaves the local pointer
            // null.
            FTemplate.push_back({FOpen + macro->Name + FClose, macro.get()});
            FMacro.push_back(std::move(macro));
        }
        piece.clear();
    };
    for (const QChar c : templateText) {
        if (!inMacro && c == FOpen) {
            endPiece();
            inMacro = true;
        } else if (inMacro && c == FClose) {
            endPiece();
            inMacro = false;
        } else {
            piece += c;
        }
    }
    endPiece();
}

TMacro &TTemplate::GetMacro(int index)
{
    // Tested while still signed, as a negative index would turn into a huge size_t.
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *FMacro[size_t(index)];
}

void TTemplate::ClearValues()
{
    for (auto &m : FMacro)
        m->Value.clear();
}

QString TTemplate::Value() const
{
    QString text;
    for (const Piece &p : FTemplate)
        text += p.Macro ? p.Macro->Value : p.Text;
    // Cleaning runs on the joined text, so literals and values are treated alike: "a:b/c" becomes
    // "a_b_c", or "a_b/c" with toAllowFolders, which has no effect alone.
    if (FOptions & toFileName) {
        const bool folders = FOptions & toAllowFolders;
        for (QChar &c : text) {
            const char16_t u = c.unicode();
            if ((u == '/' || u == '\\') && folders)
                continue;
            if (u < 32 || u == '"' || u == '*' || u == '/' || u == ':' || u == '<' || u == '>' || u == '?' ||
                u == '\\' || u == '|')
                c = u'_';
        }
    }
    return text;
}
