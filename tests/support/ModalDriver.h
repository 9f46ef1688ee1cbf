// Acts on a modal window from inside its loop, so that a test never waits for a user.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Acts on the next modal window once its loop runs. It keeps looking until one shows, so an event
// loop that runs before the window (a posted request, a page that processes events) does not use
// it up. A window the action leaves open is closed with -1 and fails the test; an action that never
// ran fails it when the driver goes.
class TModalDriver : public QObject
{
public:
    using TAction = std::function<void(QDialog *Dialog)>;

    explicit TModalDriver(TAction Action, bool Expected = true)
        : FAction(std::move(Action)), FExpected(Expected)
    {
        // The first look comes with the next event loop; later ones every few milliseconds, so a
        // busy loop does not spin on the driver.
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Act(); });
        FTimer.start();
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
        FTimer.setInterval(5);
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return; // not shown yet
        FTimer.stop();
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
    QTimer FTimer;
};

// Closes a modal window that nobody drives: one still open TimeoutMs after it showed is closed
// with -1 and fails the test, which then ends instead of waiting for a user.
class TModalGuard : public QObject
{
public:
    explicit TModalGuard(int TimeoutMs = 10000) : FTimeoutMs(TimeoutMs) { qApp->installEventFilter(this); }
    ~TModalGuard() override { qApp->removeEventFilter(this); }
    // The classes of the windows it closed.
    QStringList Closed;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QDialog *>(Watched); dialog && dialog->isModal()) {
                QPointer<QDialog> guard(dialog);
                QTimer::singleShot(FTimeoutMs, this, [this, guard] {
                    if (!guard || !guard->isVisible())
                        return;
                    const QString name = QString::fromLatin1(guard->metaObject()->className());
                    Closed << name;
                    ADD_FAILURE() << "a " << name.toStdString() << " stayed open with nobody to close it";
                    guard->done(-1);
                });
            }
        return false;
    }

private:
    int FTimeoutMs;
};
