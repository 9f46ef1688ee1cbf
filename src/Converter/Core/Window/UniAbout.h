// The program's about box: a borderless pop-up in the style of the info-message windows with the
// product's title, its version, a link to the maker's home page and a "Contact us any time" button.
#pragma once
#include "Common/dmHelp.h"
#include "Converter/Core/Window/cmInfoMsg.h"

#include <QString>

class QLabel;

// Settings of the product (main sets them). An empty one hides what it feeds.
QString &AboutHomePage();       // the maker's home page (the link)
QString &AboutSupportAddress(); // the support e-mail address (the contact button)
QString &AboutProductTitle();   // the title shown; the application's title when empty

// A project version ("1.2") as four numbers ("1.2.0.0"); "-" when there is none.
QString FormatModuleVersion(const QString &ProjectVersion);
// The running program's version as four numbers, "-" when the build has none.
QString ModuleVersionText();

class TUniAboutDlg : public TCustomInfoMessageDialog
{
    Q_OBJECT
public:
    // OnContactEMail: what "Contact us any time" does after the box closed; without it the button
    // opens a new mail to the support address.
    explicit TUniAboutDlg(const TNotifyEvent &OnContactEMail = {}, QWidget *Parent = nullptr);

    // Shows the box modally and calls the handler when it closed through the contact button.
    // Returns the modal result: 6 for the contact button, 8 for Close or Esc.
    static int Execute(const TNotifyEvent &OnContactEMail);

    void lbTarvunoClick();
    void ContactClick();

    QLabel *lbTarvuno = nullptr;
    TGlassButton *btnClose = nullptr;
    TGlassButton *btnContact = nullptr;
    TNotifyEvent FOnContactEMail;
    int FYShift = 0;
    QString Version;

protected:
    void PaintContent(QImage &Bitmap, const QRect &Rect) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};

// Makes the about box the one the Help menu shows.
void registerUniAbout();
