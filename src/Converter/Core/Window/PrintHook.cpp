#include "Converter/Core/Window/PrintHook.h"

namespace {
TShowPrintForm &hook()
{
    static TShowPrintForm h;
    return h;
}
} // namespace

void SetShowPrintFormHook(TShowPrintForm Hook)
{
    hook() = std::move(Hook);
}

bool HasShowPrintFormHook()
{
    return bool(hook());
}

void ShowPrintFormHook(TCustomProperties *Properties)
{
    if (hook())
        hook()(Properties);
}
