// The task controller the task tests install: overwrites without asking, skips missing files,
// records every message and answers it with Answer.
#pragma once
#include "Converter/Core/cmTaskController.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

class TRecordingController : public ITaskController
{
public:
    void AskOverwrite(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crOK; }
    void FileNotFound(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crSkip; }
    void CustomEvent(QObject *, int GUIObjectType, TConvertResult &CheckResult, void *Data) override
    {
        ASSERT_EQ(GUIObjectType, guiMessage);
        const auto *message = static_cast<const TGUIMessageData *>(Data);
        Messages.append(message->Message);
        Types.push_back(message->MessageType);
        CheckResult = Answer;
    }
    TConvertResult Answer = crSkip;
    QStringList Messages;
    std::vector<TMsgDlgType> Types;
};
