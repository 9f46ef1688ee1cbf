// The batch converter with what a task test injects: the task's tick source, and a progress window
// with a fake clock whose event pump runs a test's hook.
#pragma once
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmTask.h"

#include <functional>
#include <memory>

class TTestConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    std::function<qint64()> Ticks;
    std::function<void(TCommonProgressDialog &)> Pump;

    void InitTask(TCustomTask *Task) override
    {
        if (Ticks)
            Task->SetTickSource(Ticks);
    }
    // What the task answered for the last file, and its outputs then (the task goes with the run).
    TConvertResult ConvertFile(TCustomTask *Task, int Index) override
    {
        Result = TCustomConverter::ConvertFile(Task, Index);
        Outputs = Task->Destinations();
        return Result;
    }
    TConvertResult Result = crSkip;
    QStringList Outputs;
    // A clock that jumps a second at each reading, and Cancel pressed at the Nth pump.
    void CancelAt(int Nth)
    {
        Ticks = [this] { return FNow += 1000; };
        Pump = [this, Nth](TCommonProgressDialog &d) {
            if (++Pumps == Nth)
                d.SetCancel(true);
        };
    }
    int Pumps = 0;

protected:
    std::unique_ptr<TCommonProgressDialog> CreateProgressDialog() override
    {
        if (!Pump)
            return nullptr;
        auto dialog = std::make_unique<TCommonProgressDialog>();
        auto clock = std::make_shared<qint64>(0);
        // Every call is a refresh: the pump runs whenever progress is reported.
        dialog->SetClock([clock] { return *clock += 1000; });
        TCommonProgressDialog *d = dialog.get();
        dialog->SetEventPump([this, d] { Pump(*d); });
        return dialog;
    }

private:
    qint64 FNow = 0;
};
