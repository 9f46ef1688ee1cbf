// Base of the handlers of task events that are windows themselves: a dialog that answers one event
// and may count down on one of its buttons and press it by itself.
#pragma once
#include "Converter/Core/cmTaskController.h"

#include <QDialog>
#include <QString>
#include <memory>

class QAbstractButton;
class ITimers;

class TCustomGUIDialog : public QDialog, public IGUIObject
{
    Q_OBJECT
public:
    explicit TCustomGUIDialog(QWidget *Parent = nullptr);
    ~TCustomGUIDialog() override;

    // Runs the dialog's own operation and returns its result limited to 0..127. With a close button,
    // the countdown starts first: after 15 s the button shows the seconds left (59 ... 1), and at 0
    // (75 s after the start) the dialog closes with the button's modal result.
    int Execute(QObject *Sender, void *Data) override;
    bool InExecute() const { return FInExecute; }

protected:
    // The dialog's run operation; a conversion result as a number.
    virtual int Run(QObject *Sender, void *Data) = 0;
    // Called by a derived dialog once its controls exist: translates them.
    void FormCreate();

    QAbstractButton *FCloseButton = nullptr; // the button the countdown presses
    QString FCloseButtonCaption;             // its caption without the countdown
    int FCloseCounter = 0;                   // seconds left
    bool FInExecute = false;

private:
    void CountdownStart();
    void CountdownTick();
    QString TimerName() const;

    ITimers *FTimers = nullptr;
    std::unique_ptr<ITimers> FOwnTimers; // when the program has no timer service
};
