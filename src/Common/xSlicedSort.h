// Sorting a long list in the user-interface thread without holding the interface: the range is
// ordered in short steps (runs of a few thousand elements, then pairwise merges), and the caller
// runs its events between them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <iterator>

// Orders [First, Last) by Less as std::sort does (equal elements in no particular order). Step
// runs after every step of at most about RunLength comparisons times a merge level and answers
// whether to go on: false stops at once, leaving the range a permutation of what it was. Returns
// true when the range is sorted.
template <class It, class Less, class Step>
bool SlicedSort(It First, It Last, Less LessThan, Step StepDone, std::ptrdiff_t RunLength = 4096)
{
    const std::ptrdiff_t count = std::distance(First, Last);
    if (count < 2)
        return true;
    for (std::ptrdiff_t at = 0; at < count; at += RunLength) {
        std::sort(First + at, First + std::min(at + RunLength, count), LessThan);
        if (!StepDone())
            return false;
    }
    for (std::ptrdiff_t width = RunLength; width < count; width *= 2)
        for (std::ptrdiff_t at = 0; at + width < count; at += 2 * width) {
            std::inplace_merge(First + at, First + at + width, First + std::min(at + 2 * width, count),
                               LessThan);
            if (!StepDone())
                return false;
        }
    return true;
}
