/*
 * Runs a derived dialog's operation while a timer may close the dialog through its button. Execute
 * arms the long first delay, CountdownStart sets the counter and switches to one-second steps, and
 * each CountdownTick arms the next until it calls done. Both stages use one timer name, built from
 * the dialog's address so that two open dialogs do not share it.
 */
#include "Converter/Core/Window/cmGUI.h"

#include "Common/TimersIntf.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Platform/GetText.h"

#include <QAbstractButton>

namespace {

constexpr int FirstDelay = 15000;
constexpr int Step = 1000;
constexpr int Seconds = 60;

} // namespace

TCustomGUIDialog::TCustomGUIDialog(QWidget *Parent) : QDialog(Parent)
{
    InstallFontSubstitutions();
    setFont(PixelFont(QStringLiteral("Tahoma"), 11));
}

TCustomGUIDialog::~TCustomGUIDialog()
{
    // A pending countdown must not fire into a freed dialog.
    if (FTimers)
        FTimers->DelTimers(this);
}

void TCustomGUIDialog::FormCreate()
{
    TranslateComponent(this);
}

QString TCustomGUIDialog::TimerName() const
{
    return QStringLiteral("GUIDialog.Close.%1").arg(quintptr(this), 0, 16);
}

int TCustomGUIDialog::Execute(QObject *Sender, void *Data)
{
    // Clears the flag however Run ends, also when it throws.
    struct TGuard
    {
        bool &Flag;
        ~TGuard() { Flag = false; }
    } guard{FInExecute};
    FInExecute = true;
    if (FCloseButton) {
        if (!FTimers)
            FTimers = CountdownTimers(FOwnTimers);
        FTimers->AddTimer(
            FirstDelay, this, [this] { CountdownStart(); }, TimerName(), toReset);
    }
    return std::clamp(Run(Sender, Data), 0, 127);
}

void TCustomGUIDialog::CountdownStart()
{
    FCloseCounter = Seconds;
    FTimers->AddTimer(
        Step, this, [this] { CountdownTick(); }, TimerName(), toReset);
}

void TCustomGUIDialog::CountdownTick()
{
    if (!FCloseButton)
        return;
    --FCloseCounter;
    if (FCloseCounter > 0) {
        // Built from the stored caption each time, so the numbers do not pile up on the button.
        FCloseButton->setText(FCloseButtonCaption + QStringLiteral(" (") + QString::number(FCloseCounter) +
                              u')');
        FTimers->AddTimer(
            Step, this, [this] { CountdownTick(); }, TimerName(), toReset);
        return;
    }
    done(ModalResultOf(FCloseButton));
}
