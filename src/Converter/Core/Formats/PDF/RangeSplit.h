// Page-range texts such as "1,3-5,^2": parsed into a map of selected pages of a document with a
// known page count, and written back as compact range texts in groups of N pages.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

class TRangeSplit
{
public:
    // No page selected.
    explicit TRangeSplit(int MaxPages);

    // Adds the pages named in S ("," separates items; "a-b" is a range; "^n" is n pages before
    // the last). Never removes a page. An item that is not a number raises EConvertError; the
    // items before it stay selected.
    void Analize(const QString &S);
    // Selects exactly the pages that were not selected.
    void Inverse();
    // Clears List and writes the selected pages among 1..MaxPages (at most the page count) as
    // range texts, N pages per entry (N <= 0 counts as 1); answers the number of selected pages.
    int Generate(QStringList &List, int N, int MaxPages) const;

    int MaxPages() const { return FMaxPages; }
    // Page counts from 1; false outside the document.
    bool IsSelected(int Page) const;

private:
    int PageNumber(const QString &Item) const;
    void Select(int First, int Last);

    int FMaxPages;
    std::vector<bool> FA; // entry i - 1 is page i
};
