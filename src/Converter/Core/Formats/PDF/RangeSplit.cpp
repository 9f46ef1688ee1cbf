/*
 * Keeps one flag per page and translates between those flags and range texts. Analize resolves
 * each item to page numbers and passes them to Select, which clips them to the document before it
 * sets flags. Repeated calls add up; Inverse alone can clear a flag. Generate reads the flags in
 * page order and changes nothing in the object.
 */
#include "Converter/Core/Formats/PDF/RangeSplit.h"

#include "Common/xRtti.h"
#include "Common/xStrRoutines.h"

namespace {

// Empty text, trailing letters and values beyond int all fail here, since toInt reports them
// through ok.
int StrToIntStrict(const QString &Text)
{
    bool ok = false;
    const int value = Text.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text).toStdString());
    return value;
}

} // namespace

// FA takes its size from FMaxPages, so FMaxPages must stay declared before it.
TRangeSplit::TRangeSplit(int MaxPages) : FMaxPages(std::max(MaxPages, 0)), FA(size_t(FMaxPages), false) {}

// With 10 pages "^2" gives 8 and "^0" gives 10. The result is not clipped: "^12" gives -2.
int TRangeSplit::PageNumber(const QString &Item) const
{
    const QString text = Item.trimmed();
    if (text.startsWith(u'^'))
        return FMaxPages - StrToIntStrict(text.mid(1).trimmed());
    return StrToIntStrict(text);
}

void TRangeSplit::Select(int First, int Last)
{
    First = std::max(First, 1);
    Last = std::min(Last, FMaxPages);
    for (int page = First; page <= Last; ++page)
        FA[size_t(page - 1)] = true;
}

void TRangeSplit::Analize(const QString &S)
{
    static const CharSet comma{u','};
    const QString text = S.trimmed();
    const int count = CountWords(text, comma);
    for (int i = 1; i <= count; ++i) {
        const QString item = ExtractNthWord(text, i, comma);
        const qsizetype dash = item.indexOf(u'-');
        if (dash < 0) {
            // A single page is clamped where a range is cut: of 10 pages, "15" selects page 10 but
            // "12-15" selects none.
            const int page = std::clamp(PageNumber(item), 1, std::max(FMaxPages, 1));
            Select(page, page);
            continue;
        }
        int first = PageNumber(item.left(dash));
        int last = PageNumber(item.mid(dash + 1));
        if (last < first)
            std::swap(first, last);
        Select(first, last);
    }
}

void TRangeSplit::Inverse()
{
    FA.flip();
}

bool TRangeSplit::IsSelected(int Page) const
{
    return Page >= 1 && Page <= FMaxPages && FA[size_t(Page - 1)];
}

int TRangeSplit::Generate(QStringList &List, int N, int MaxPages) const
{
    List.clear();
    const int last = std::min(MaxPages, FMaxPages);
    std::vector<int> pages;
    for (int page = 1; page <= last; ++page)
        if (FA[size_t(page - 1)])
            pages.push_back(page);
    const size_t group = size_t(std::max(N, 1));
    for (size_t start = 0; start < pages.size(); start += group) {
        const size_t end = std::min(start + group, pages.size());
        QString text = QString::number(pages[start]);
        int runStart = pages[start];
        for (size_t i = start + 1; i < end; ++i) {
            const int p = pages[i];
            const int q = pages[i - 1];
            // A run's end is written only when a gap or the group's end shows it: 1,3,4,5,8 grows
            // as "1", "1,3", then at 8 "1,3-5,8".
            if (p > q + 1) {
                text += runStart < q ? u'-' + QString::number(q) + u',' + QString::number(p)
                                     : u',' + QString::number(p);
                runStart = p;
            } else if (i + 1 == end) {
                text += u'-' + QString::number(p);
            }
        }
        List.append(text);
    }
    return int(pages.size());
}
