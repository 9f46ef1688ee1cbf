/*
 * Keeps one process-wide callback for showing the print window, empty until set, and makes the
 * option set a caller passes to it.
 */
#include "Converter/Core/Window/PrintHook.h"

#include "Common/cmProp.h"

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

std::unique_ptr<TCustomProperties> NewPrintProperties(const QMetaObject *Class)
{
    if (!Class)
        return nullptr;
    // Gives null when no invokable constructor takes the mode; the parameterless one is tried
    // next.
    QObject *made = Class->newInstance(Q_ARG(TPropertiesCreateMode, pcmCreatePrint));
    if (!made)
        made = Class->newInstance();
    std::unique_ptr<TCustomProperties> properties(qobject_cast<TCustomProperties *>(made));
    if (!properties) {
        // The failed cast left the pointer empty, so nothing else owns this object.
        delete made;
        return nullptr;
    }
    properties->SetPreview(true);
    properties->SetConvertTypeStr(QStringLiteral("pdf"));
    return properties;
}
