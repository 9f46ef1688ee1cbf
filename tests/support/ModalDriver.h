// Acts on a modal window from inside its loop, so that a test never waits for a user.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Acts on the next modal window once its loop runs. A window the action leaves open is closed
// with -1 and fails the test; an action that never ran fails it when the driver goes.
class TModalDriver : public QObject
{
public:
    using TAction = std::function<void(QDialog *Dialog)>;

    explicit TModalDriver(TAction Action, bool Expected = true)
        : FAction(std::move(Action)), FExpected(Expected)
    {
        QTimer::singleShot(0, this, [this] { Act(); });
    }
    ~TModalDriver() override
    {
        if (FExpected && !Ran)
            ADD_FAILURE() << "no modal window was shown";
    }
    bool Ran = false;

private:
    void Act()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return; // not shown (yet): a test that expects none checks Ran
        Ran = true;
        QPointer<QDialog> guard(dialog);
        FAction(dialog);
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "the window stayed open";
            guard->done(-1);
        }
    }

    TAction FAction;
    bool FExpected;
};
