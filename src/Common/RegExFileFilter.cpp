/*
 * Accepts or rejects file names by two wildcard mask lists. The constructor sends each list
 * through MaskToPattern and Compile, which yield one compiled expression per list, or null when
 * the list sets no condition. IsValidFile then only runs the finished expressions, so all mask
 * errors surface at construction.
 */
#include "Common/RegExFileFilter.h"

// Must be defined before pcre2.h is included: it maps the generic function names to the 8-bit
// library, which fits the UTF-8 bytes passed below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QRegularExpression>
#include <QStringList>
#include <memory>

struct TRegExFileFilter::TRegEx
{
    pcre2_code *Code = nullptr;

    ~TRegEx()
    {
        if (Code)
            pcre2_code_free(Code);
    }

    // The match data is the matcher's working memory: one block per call, so that threads
    // sharing a filter never share it.
    bool Matches(const QString &Text) const
    {
        // One offset pair is enough, because only the fact of a match is wanted and not its
        // position.
        const std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data *)> match(
            pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
        if (!match)
            throw ERegExFileFilter("out of memory");
        const QByteArray subject = Text.toUtf8();
        const int rc = pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                                   PCRE2_SIZE(subject.size()), 0, 0, match.get(), nullptr);
        // Zero also means a match, merely with more groups than the offset block can hold;
        // negative codes, no match and errors alike, give false.
        return rc >= 0;
    }
};

namespace {

// Only "*" and "?" act as wildcards; other characters with a meaning in expressions are escaped,
// so "a+b*" becomes "a\+b.*".
QString translateMask(const QString &Mask)
{
    QString out;
    out.reserve(Mask.size() * 2);
    for (const QChar c : Mask) {
        switch (c.unicode()) {
        case u'*':
            out += QStringLiteral(".*");
            break;
        case u'?':
            out += u'.';
            break;
        case u'$':
        case u'(':
        case u')':
        case u'.':
        case u'+':
        case u'[':
        case u'\\':
        case u']':
        case u'^':
        case u'{':
        case u'|':
        case u'}':
            out += u'\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString TRegExFileFilter::MaskToPattern(const QString &Masks)
{
    const QString trimmed = Masks.trimmed();
    // This shortcut applies to the whole list only. As one item among others, "*.*" becomes an
    // ordinary mask that demands a dot in the name.
    if (trimmed.isEmpty() || trimmed == u"*" || trimmed == u"*.*")
        return QString();
    QStringList alternatives;
    for (const QString &raw : trimmed.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts)) {
        QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        if (!item.contains(u'.'))
            item.prepend(QStringLiteral("*."));
        // The name part keeps its case, the extension after the last dot does not.
        const qsizetype dot = item.lastIndexOf(u'.');
        // "Data*.xml" gives "(^(Data.*\.(?i:xml))$)", which accepts "Data1.XML" but not
        // "data1.xml". Each alternative has its own anchors, so they can be joined by "|" without
        // affecting each other.
        alternatives << QStringLiteral("(^(") + translateMask(item.left(dot)) + QStringLiteral("\\.(?i:") +
                            translateMask(item.mid(dot + 1)) + QStringLiteral("))$)");
    }
    // A list of separators alone, such as ";", has no alternatives and gives the empty text, which
    // Compile treats as no condition.
    return alternatives.join(u'|');
}

TRegExFileFilter::TRegExFileFilter(const QString &Filter, const QString &Exclude)
{
    FFilter = Compile(Filter);
    FExclude = Compile(Exclude);
}

TRegExFileFilter::~TRegExFileFilter() = default;

bool TRegExFileFilter::IsValidFile(const QString &FileName) const
{
    // A missing filter lets every name through to the exclusion test, and a name that matches both
    // lists is rejected.
    if (FFilter && !FFilter->Matches(FileName))
        return false;
    return !(FExclude && FExclude->Matches(FileName));
}

std::unique_ptr<TRegExFileFilter::TRegEx> TRegExFileFilter::Compile(const QString &Masks)
{
    const QString pattern = TRegExFileFilter::MaskToPattern(Masks);
    if (pattern.isEmpty())
        return nullptr;
    const QByteArray utf8 = pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The owner exists before the compile call, so the code is freed on every later path; after a
    // failure Code is null and the destructor skips it.
    auto re = std::make_unique<TRegExFileFilter::TRegEx>();
    re->Code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                      PCRE2_DOTALL | PCRE2_NO_AUTO_CAPTURE | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF,
                      &error, &offset, nullptr);
    if (!re->Code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw ERegExFileFilter(std::string(reinterpret_cast<const char *>(message)) + " at offset " +
                               std::to_string(offset));
    }
    return re;
}
