// Small fakes shared by the engine tests: an option set with a settable output type, a task
// that writes its source's bytes, and a scripted prompter that never shows a dialog.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/cmTask.h"
#include "Converter/Core/cmTaskController.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <deque>
#include <map>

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

// What a label shows, as a screen reader hears it: markup that the label renders is gone from
// it, line breaks kept.
inline QString ShownText(const QLabel *Label)
{
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(const_cast<QLabel *>(Label));
    return reader ? reader->text(QAccessible::Name) : QStringLiteral("(no accessible text)");
}

// Entry names and contents of a zip, read with libarchive; empty when it cannot be read.
inline std::map<QString, QByteArray> readZip(const QString &FileName)
{
    std::map<QString, QByteArray> out;
    struct archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(FileName).constData(), 10240) == ARCHIVE_OK) {
        struct archive_entry *e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            QByteArray data;
            char buf[4096];
            la_ssize_t n;
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
                data.append(buf, qsizetype(n));
            out[QString::fromUtf8(archive_entry_pathname_utf8(e))] = data;
        }
    }
    archive_read_free(a);
    return out;
}

// A combine function: the parts' contents one after another, in their order.
inline TConvertResult joinParts(TCustomTask *Task, const QString &Dest)
{
    QByteArray all;
    for (const TCombineFile &f : *Task->CombineFiles())
        all += testsupport::readAll(f.FileName);
    return testsupport::writeAll(Dest, all) ? crOK : crSkip;
}
