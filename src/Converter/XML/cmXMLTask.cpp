/*
 * Gives XML tasks checked access to their options, failure messages that name the source, and
 * progress reports throttled through one shared time stamp.
 */
#include "Converter/XML/cmXMLTask.h"

#include "Converter/XML/XMLConvProp.h"

TXMLProperties *TCustomXMLTask::XMLProperties() const
{
    auto *properties = qobject_cast<TXMLProperties *>(FProperties);
    if (properties == nullptr)
        throw EInvalidCast();
    return properties;
}

TConvertResult TCustomXMLTask::ShowSourceMessage(const QString &Msg, const QString &Source,
                                                 TMsgDlgType MsgType)
{
    return ShowMessage(Msg + QStringLiteral("\r\n") + Source, MsgType);
}

bool TCustomXMLTask::KeepGoing(int Percent)
{
    bool cancel = false;
    DoProgress(Percent, cancel);
    return !cancel;
}

bool TCustomXMLTask::PollProgress(int Percent)
{
    const qint64 now = Ticks();
    // With 99 ms passed only the cancel state is asked; a clock gone backwards reports at once
    // instead of staying silent until it catches up.
    if (now - FLastProgress < ProgressInterval && now >= FLastProgress)
        return !IsCanceled();
    FLastProgress = now;
    return KeepGoing(Percent);
}

void TCustomXMLTask::StartProgress()
{
    FLastProgress = Ticks();
}
