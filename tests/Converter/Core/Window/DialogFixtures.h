// Fakes of the dialog tests: a timer service on virtual time, a recording prompter, picker and
// opener, and a driver that acts on a modal window once it is shown.
#pragma once
#include "Common/MessageBus.h"
#include "Common/TimersIntf.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/xTaskDialog.h"
#include "ModalDriver.h"
#include "Platform/DesktopOpener.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

// Timers that fire only when the test says so; firing one moves the virtual clock to its due time.
class TFakeTimers : public ITimers
{
public:
    struct TEntry
    {
        TTimerHandle Handle;
        QString Name;
        qint64 Due;
        const void *Owner;
        TTimerEvent Event;
    };

    TTimerHandle AddTimer(int Interval, const void *Owner, const TTimerEvent &Event, const QString &Name,
                          TTimerOptions Options) override
    {
        if (!Name.isEmpty())
            for (TEntry &e : Entries)
                if (e.Name.compare(Name, Qt::CaseInsensitive) == 0) {
                    if (Options.testFlag(toReset)) {
                        e.Due = Now + Interval;
                        e.Owner = Owner;
                        e.Event = Event;
                    }
                    return e.Handle;
                }
        Entries.push_back(TEntry{++FNext, Name, Now + Interval, Owner, Event});
        return FNext;
    }
    void DelTimer(TTimerHandle Handle) override
    {
        std::erase_if(Entries, [Handle](const TEntry &e) { return e.Handle == Handle; });
    }
    void DelTimer(const QString &Name) override
    {
        std::erase_if(Entries,
                      [&Name](const TEntry &e) { return e.Name.compare(Name, Qt::CaseInsensitive) == 0; });
    }
    void DelTimers(const void *Owner) override
    {
        std::erase_if(Entries, [Owner](const TEntry &e) { return e.Owner == Owner; });
    }

    // Fires the earliest due timer; false when none is pending.
    bool RunNext()
    {
        if (Entries.empty())
            return false;
        auto next = std::min_element(Entries.begin(), Entries.end(),
                                     [](const TEntry &a, const TEntry &b) { return a.Due < b.Due; });
        Now = std::max(Now, next->Due);
        const TTimerEvent event = next->Event;
        Entries.erase(next);
        event();
        return true;
    }
    // Fires timers while they are due no later than Time; the clock ends at Time.
    void RunUntil(qint64 Time)
    {
        while (!Entries.empty()) {
            auto next = std::min_element(Entries.begin(), Entries.end(),
                                         [](const TEntry &a, const TEntry &b) { return a.Due < b.Due; });
            if (next->Due > Time)
                break;
            RunNext();
        }
        Now = std::max(Now, Time);
    }

    qint64 Now = 0;
    std::vector<TEntry> Entries;

private:
    TTimerHandle FNext = 0;
};

class TRecordingPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType Type) override
    {
        Texts.append(Text);
        Types.push_back(Type);
    }
    QStringList Texts;
    std::vector<TMsgDlgType> Types;
};

// Answers the save and folder dialogs with a prepared name (an empty one cancels).
class TFakePicker : public IFilePicker
{
public:
    bool BrowseForFolder(QWidget *, const QString &Caption, QString &Folder) override
    {
        Captions.append(Caption);
        Proposed.append(Folder);
        if (Answer.isEmpty())
            return false;
        Folder = Answer;
        return true;
    }
    bool OpenFileName(QWidget *, const QString &, const QString &, QString &) override { return false; }
    bool SaveFileName(QWidget *, const QString &Caption, const QString &Filter, const QString &DefaultExt,
                      QString &FileName) override
    {
        Captions.append(Caption);
        Filters.append(Filter);
        Proposed.append(FileName);
        Q_UNUSED(DefaultExt);
        if (Answer.isEmpty())
            return false;
        FileName = Answer;
        return true;
    }
    QString Answer;
    QStringList Captions, Filters, Proposed;
};

class TFakeOpener : public IDesktopOpener
{
public:
    bool OpenUrl(const QUrl &Url) override
    {
        if (Throw)
            throw std::runtime_error("desktop service down");
        Opened.append(Url);
        return Succeed;
    }
    bool OpenInBrowser(const QUrl &Url) override
    {
        Browsed.append(Url);
        return true;
    }
    bool Succeed = true;
    bool Throw = false;
    QList<QUrl> Opened, Browsed;
};

// A test with the program's bus and fake timers installed, as frames expect them.
class TFrameServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGlobalMessageBus(&bus);
        SetGlobalTimers(&timers);
    }
    void TearDown() override
    {
        SetGlobalMessageBus(nullptr);
        SetGlobalTimers(nullptr);
    }
    TMessageBus bus;
    TFakeTimers timers;
};

// A test whose countdowns run on fake timers and the same virtual clock.
class TCountdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGlobalTimers(&timers);
        SetTaskDialogClock([this] { return timers.Now; });
    }
    void TearDown() override
    {
        SetTaskDialogClock(nullptr);
        SetGlobalTimers(nullptr);
    }

    // A task-dialog button by its result value.
    static TSynButton *button(QDialog *D, int Result)
    {
        return D->findChild<TSynButton *>(QStringLiteral("btn%1").arg(Result));
    }

    TFakeTimers timers;
};

// A control of a dialog by its object name.
template <class T> T *child(QDialog *D, const char *Name)
{
    return D->findChild<T *>(QString::fromLatin1(Name));
}

inline void pressKey(QWidget *Target, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(Target, &press);
}
