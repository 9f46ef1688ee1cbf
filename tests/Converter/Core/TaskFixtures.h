// Small fakes shared by the engine tests: an option set with a settable output type, a task
// that writes its source's bytes, and a scripted prompter that never shows a dialog.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/cmTask.h"
#include "Converter/Core/cmTaskController.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <deque>

class TTestProperties : public TCustomProperties
{
public:
    TTestProperties() { SetDefaultExt(QStringLiteral("json")); }
    QString GetConvertTypeCmd() const override { return ConvertType; }
    QString ConvertType = QStringLiteral("JSON");
};

// Copies the source into the destination and records each call.
class TCopyTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo) override
    {
        Calls.append(Source + QStringLiteral(" -> ") + Dest);
        QFile::remove(Dest);
        if (!QFile::copy(Source, Dest))
            return crSkip;
        FDestinations.append(Dest);
        return crOK;
    }
    QStringList Calls;
};

// Answers from a script; a question beyond the script fails the test.
class TScriptedPrompter : public ITaskPrompter
{
public:
    TOverwriteAnswer AskOverwrite(const QString &FileName, const QString &Text) override
    {
        Asked.append(FileName);
        Texts.append(Text);
        if (Overwrite.empty()) {
            ADD_FAILURE() << "unexpected overwrite question for " << FileName.toStdString();
            return oaCancel;
        }
        const TOverwriteAnswer a = Overwrite.front();
        Overwrite.pop_front();
        return a;
    }
    TFileNotFoundAnswer FileNotFound(const QString &FileName, const QString &Text) override
    {
        Asked.append(FileName);
        Texts.append(Text);
        return Missing;
    }
    std::deque<TOverwriteAnswer> Overwrite;
    TFileNotFoundAnswer Missing = fnaCancel;
    QStringList Asked;
    QStringList Texts;
};

// Any test that forgets to pass its own prompter still never blocks.
class TRefusingPrompter : public ITaskPrompter
{
public:
    TOverwriteAnswer AskOverwrite(const QString &, const QString &) override
    {
        ADD_FAILURE() << "a dialog would have been shown";
        return oaCancel;
    }
    TFileNotFoundAnswer FileNotFound(const QString &, const QString &) override
    {
        ADD_FAILURE() << "a dialog would have been shown";
        return fnaCancel;
    }
};
