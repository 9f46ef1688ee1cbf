// The print window lives above the main window; it makes itself known here when it registers.
#pragma once
#include <functional>
#include <memory>

class TCustomProperties;
struct QMetaObject;

// The option set made for printing, its list filled with the files to print.
using TShowPrintForm = std::function<void(TCustomProperties *Properties)>;

void SetShowPrintFormHook(TShowPrintForm Hook);
bool HasShowPrintFormHook();
// Shows the print window for the option set's files; nothing while no print window is registered.
void ShowPrintFormHook(TCustomProperties *Properties);

// A new option set of the class for printing: made in print mode where the class takes a mode,
// previewing, to PDF. Null without a class or when the class makes no option set.
std::unique_ptr<TCustomProperties> NewPrintProperties(const QMetaObject *Class);
