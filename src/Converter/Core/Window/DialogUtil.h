// Small pieces the program's dialogs share: the font families they ask for, and buttons that close
// a dialog with a fixed result.
#pragma once
#include <QString>
#include <memory>

class ITimers;
class QAbstractButton;
class QDialog;
class QFont;
class QIcon;
class QLabel;
class QRect;
class QWidget;

// Maps the families the dialogs are designed with to installed metric-compatible ones: "Calibri"
// and "Calibri Light" to Carlito, "Tahoma" to DejaVu Sans, "Arial" to Liberation Sans. Runs once;
// later calls do nothing. Needs a GUI application.
void InstallFontSubstitutions();
// True when Family, or the family it is substituted by, is installed.
bool FontInstalled(const QString &Family);
// A font of Family at a pixel height (a designed negative height -13 is PixelFont(.., 13)).
QFont PixelFont(const QString &Family, int PixelSize, bool Bold = false);

// A boxed picture named FrameName at Place on Parent, showing Icon at IconSize centred; returns the
// picture (named ImageName).
QLabel *FramedPicture(QWidget *Parent, const QString &FrameName, const QString &ImageName, const QRect &Place,
                      const QIcon &Icon, int IconSize);

// The timer service a dialog's countdown runs on: the program's, else one made into Own.
ITimers *CountdownTimers(std::unique_ptr<ITimers> &Own);

// Clicking Button closes Dialog with Result (the button's modal result).
void SetModalResult(QDialog *Dialog, QAbstractButton *Button, int Result);
// The modal result bound to Button; 0 when none.
int ModalResultOf(const QAbstractButton *Button);

// Modal results of the program's dialogs.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8
};
