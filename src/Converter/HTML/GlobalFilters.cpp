/*
 * Holds the one filter shared by the process, created on first use; a null replacement is swapped
 * for the empty filter.
 */
#include "Converter/HTML/GlobalFilters.h"

namespace {

std::shared_ptr<IGlobalFilter> &current()
{
    static std::shared_ptr<IGlobalFilter> filter = std::make_shared<TEmptyGlobalFilter>();
    return filter;
}

} // namespace

IGlobalFilter &GlobalFilter()
{
    return *current();
}

void SetGlobalFilter(std::shared_ptr<IGlobalFilter> Filter)
{
    current() = Filter ? std::move(Filter) : std::make_shared<TEmptyGlobalFilter>();
}
