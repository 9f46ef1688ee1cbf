/*
 * Decides whether a file passes, first by its extension and then, in the advanced filter, by text
 * in its name, its date and its size. SetExt turns a mask into a set of lower-case extensions,
 * which IsValidFile looks up before a callback may change the verdict. The advanced filter asks
 * its conditions only after that test has accepted the file, and an unset condition lets the file
 * through. Size bounds are held in bytes and converted from and to text on access.
 */
#include "Common/FileFilter.h"

#include "Common/xDateFormat.h"
#include "Common/xFileUtil.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <cfenv>
#include <cmath>
#include <limits>

namespace {

// The extension with its dot, lower case; empty when the name has none.
QString dottedExt(const QString &FileName)
{
    const QString ext = GetFileExtLower(FileName);
    return ext.isEmpty() ? ext : u'.' + ext;
}

} // namespace

TFileFilter::TFileFilter(const QString &Ext)
{
    SetExt(Ext);
}

TFileFilter::~TFileFilter() = default;

void TFileFilter::SetExt(const QString &Value)
{
    // The set must be emptied before the early return: IsValidExt reads an empty set as "no
    // restriction".
    FHash.clear();
    FExt = Value;
    if (Value.isEmpty() || Value == u"*")
        return;
    for (const QString &raw : Value.split(u';', Qt::SkipEmptyParts)) {
        QString item = raw.trimmed();
        // "*.xml" is what users type for the extension .xml
        if (item.startsWith(u"*."))
            item.remove(0, 1);
        if (item.isEmpty())
            continue;
        if (!item.startsWith(u'.'))
            item.prepend(u'.');
        // "xml; *.JSON" stores ".xml" and ".json". A mask of separators and blanks stores nothing
        // and so admits every extension.
        FHash.insert(item.toLower());
    }
}

bool TFileFilter::IsValidExt(const QString &Ext) const
{
    return FHash.isEmpty() || FHash.contains(Ext.toLower());
}

bool TFileFilter::IsValidFile(const QString &FileName)
{
    // A name without extension gives an empty text, which is never in the set, so it fails unless
    // the mask is open or the callback accepts it.
    bool bAccept = IsValidExt(dottedExt(FileName));
    // Called for rejected files too, so the callback can admit a file as well as refuse it.
    if (OnCustomFilter)
        OnCustomFilter(FileName, bAccept);
    return bAccept;
}

// --- name ---

bool TAdvancedFilterName::Allow(const QString &FileName) const
{
    if (FContains.isEmpty() && FNotContains.isEmpty())
        return true;
    const QString lower = FileName.toLower();
    if (!FContains.isEmpty() && !lower.contains(FContainsLower))
        return false;
    if (!FNotContains.isEmpty())
        return !lower.contains(FNotContainsLower);
    return true;
}

bool TAdvancedFilterName::IsNull() const
{
    return FContains.isEmpty() && FNotContains.isEmpty();
}

void TAdvancedFilterName::SetContains(const QString &Value)
{
    FContains = Value;
    // Allow searches this copy, so it has to change together with the text as entered.
    FContainsLower = Value.toLower();
}

void TAdvancedFilterName::SetNotContains(const QString &Value)
{
    FNotContains = Value;
    FNotContainsLower = Value.toLower();
}

// --- size ---

bool TAdvancedFilterSize::Allow(const QString &FileName) const
{
    if (IsNull())
        return true;
    const QFileInfo info(FileName);
    // A missing file counts as -1 bytes: it passes a LessThan bound but fails a MoreThan bound.
    const qint64 size = info.exists() ? info.size() : -1;
    return (FLessThan == 0 || size < FLessThan) && (FMoreThan == 0 || size > FMoreThan);
}

bool TAdvancedFilterSize::IsNull() const
{
    return FLessThan == 0 && FMoreThan == 0;
}

// Digits are collected wherever they stand, the first comma or point becomes the decimal point and
// later ones are dropped. The last K, M or G sets the unit, and other characters, a minus sign
// included, are ignored. "1,5 kB" gives 1.5 * 1024 = 1536.
qint64 TAdvancedFilterSize::ParseSize(const QString &Text)
{
    std::string number;
    bool haveSeparator = false;
    double multiplier = 1;
    for (const QChar c : Text) {
        if (c >= u'0' && c <= u'9') {
            number += char(c.unicode());
        } else if (c == u',' || c == u'.') {
            if (!haveSeparator)
                number += '.';
            haveSeparator = true;
        } else {
            const char16_t u = (c >= u'a' && c <= u'z') ? char16_t(c.unicode() - 32) : c.unicode();
            if (u == u'K')
                multiplier = 1024.0;
            else if (u == u'M')
                multiplier = 1048576.0;
            else if (u == u'G')
                multiplier = 1073741824.0;
        }
    }
    bool ok = false;
    const double value = QString::fromLatin1(number).toDouble(&ok);
    // Text without digits ends here as 0, which means an unset bound.
    if (!ok)
        return 0;
    const double bytes = value * multiplier;
    // Huge texts saturate instead of overflowing.
    if (!(bytes < 9.2e18))
        return std::numeric_limits<qint64>::max();
    // nearbyint follows the thread's rounding mode, so the mode is set for this one call and then
    // restored. 2.5 becomes 2 and 3.5 becomes 4.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST); // halves to even
    const double rounded = std::nearbyint(bytes);
    std::fesetround(mode);
    return qint64(rounded);
}

QString TAdvancedFilterSize::FormatSize(qint64 Size)
{
    // No digit grouping: a group separator would read back as a decimal separator.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    constexpr qint64 KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
    // Sizes below 1 MiB stay a plain byte count, so KB starts at 1024.00, and GB, the largest
    // unit, goes past 1024.
    if (Size < MiB)
        return locale.toString(Size);
    if (Size < GiB)
        return locale.toString(double(Size) / KiB, 'f', 2) + QStringLiteral(" KB");
    if (Size < TiB)
        return locale.toString(double(Size) / MiB, 'f', 2) + QStringLiteral(" MB");
    return locale.toString(double(Size) / GiB, 'f', 2) + QStringLiteral(" GB");
}

// The text must read back as the same size: when two decimals lose bytes, the plain count.
static QString sizeText(qint64 Size)
{
    if (Size == 0)
        return QString();
    const QString text = TAdvancedFilterSize::FormatSize(Size);
    // 1048577 formats as 1024.00 KB, which reads back as 1048576, so the plain count is returned
    // instead.
    return TAdvancedFilterSize::ParseSize(text) == Size ? text : QString::number(Size);
}

QString TAdvancedFilterSize::LessThan() const
{
    return sizeText(FLessThan);
}

void TAdvancedFilterSize::SetLessThan(const QString &Value)
{
    FLessThan = ParseSize(Value);
}

QString TAdvancedFilterSize::MoreThan() const
{
    return sizeText(FMoreThan);
}

void TAdvancedFilterSize::SetMoreThan(const QString &Value)
{
    FMoreThan = ParseSize(Value);
}

// --- date ---

double TAdvancedFilterDate::FileDate(const QString &FileName)
{
    const QFileInfo info(FileName);
    if (!info.exists())
        return 0;
    return DateTimeToDelphi(info.lastModified().toLocalTime());
}

bool TAdvancedFilterDate::Allow(const QString &FileName) const
{
    if (IsNull())
        return true;
    const double time = FileDate(FileName);
    // FileDate gives 0 for a missing file, which therefore fails a NewerThan bound and passes an
    // OlderThan bound.
    return (FNewerThan <= 0 || time > FNewerThan) && (FOlderThan <= 0 || time < FOlderThan);
}

bool TAdvancedFilterDate::IsNull() const
{
    return FOlderThan <= 0 && FNewerThan <= 0;
}

// --- advanced filter ---

TAdvancedFileFilter::TAdvancedFileFilter(const QString &Ext)
    : TFileFilter(Ext), FAdvanced(std::make_unique<TAdvancedFilterConditions>())
{
}

TAdvancedFileFilter::~TAdvancedFileFilter() = default;

bool TAdvancedFileFilter::IsValidFile(const QString &FileName)
{
    if (!TFileFilter::IsValidFile(FileName))
        return false;
    // The name test comes first because it needs no disk access; the first refusal skips the
    // remaining tests.
    return FAdvanced->FileName().Allow(FileName) && FAdvanced->Date().Allow(FileName) &&
           FAdvanced->Size().Allow(FileName);
}
