// The base of every XML conversion task.
#pragma once
#include "Converter/Core/cmTask.h"

#include <stdexcept>

class TXMLProperties;

// A task was given an option set of another class than it needs.
class EInvalidCast : public std::runtime_error
{
public:
    EInvalidCast() : std::runtime_error("Invalid class typecast") {}
};

class TCustomXMLTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;

    // Polled progress is reported at most this often (task ticks, ms).
    static constexpr qint64 ProgressInterval = 100;

    // The task's option set; raises EInvalidCast when it is not a TXMLProperties.
    TXMLProperties *XMLProperties() const;

protected:
    // Reports a failure with a source through the controller: the message, CR LF and the
    // source path. Answers the controller's choice (crSkip without a controller).
    TConvertResult ShowSourceMessage(const QString &Msg, const QString &Source, TMsgDlgType MsgType);
    // Reports progress (Percent of the file) and lets the window run its events; false once the
    // user cancelled.
    virtual bool KeepGoing(int Percent);
    // For long work that polls: KeepGoing when ProgressInterval has passed since the last report
    // (or since StartProgress), otherwise only whether a cancel was seen.
    bool PollProgress(int Percent);
    void StartProgress();

private:
    qint64 FLastProgress = 0;
};
