// The print window lives above the main window; it makes itself known here when it registers.
#pragma once
#include <QStringList>
#include <functional>

using TShowPrintForm = std::function<void(const QStringList &Files)>;

void SetShowPrintFormHook(TShowPrintForm Hook);
bool HasShowPrintFormHook();
// Shows the print window for the files; nothing while no print window is registered.
void ShowPrintFormHook(const QStringList &Files);
