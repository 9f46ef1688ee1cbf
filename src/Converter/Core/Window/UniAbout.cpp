/*
 * Fills the info-message window with the product's data and turns its two links into actions. The
 * settings are function-local strings that the constructor reads, so they have to be assigned
 * before a dialog is built. The constructor creates the controls and then calls FormCreate, which
 * draws the picture through PaintContent. The modal result carries the user's choice back to
 * Execute, which calls the contact handler once the box is gone. registerUniAbout gives the
 * program an adapter whose Execute leads here.
 */
#include "Converter/Core/Window/UniAbout.h"

#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

// Opens a link with the desktop; says why when that fails.
void openLink(const QUrl &Url)
{
    // Both ways to fail, a false result and an exception, fill this text and meet at the one
    // prompt at the end; success returns before it.
    QString error;
    try {
        if (DesktopOpener()->OpenUrl(Url))
            return;
        error = _(QStringLiteral("No program could be started for %1")).arg(Url.toString());
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    ShowPrompt(error, mtError);
}

class TUniAboutClass : public IAboutDialog
{
public:
    void Execute(const TNotifyEvent &OnContactEmail) override { TUniAboutDlg::Execute(OnContactEmail); }
};

} // namespace

QString &AboutHomePage()
{
    static QString link;
    return link;
}

QString &AboutSupportAddress()
{
    static QString address;
    return address;
}

QString &AboutProductTitle()
{
    static QString title;
    return title;
}

QString FormatModuleVersion(const QString &ProjectVersion)
{
    const QString text = ProjectVersion.trimmed();
    if (text.isEmpty())
        return QStringLiteral("-");
    const QStringList parts = text.split(u'.');
    if (parts.size() > 4)
        return QStringLiteral("-");
    QStringList numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        if (!ok)
            return QStringLiteral("-");
        numbers.append(QString::number(n));
    }
    while (numbers.size() < 4)
        numbers.append(QStringLiteral("0"));
    return numbers.join(u'.');
}

QString ModuleVersionText()
{
#ifdef KOVELTA_PROJECT_VERSION
    return FormatModuleVersion(QStringLiteral(KOVELTA_PROJECT_VERSION));
#else
    return FormatModuleVersion(QString());
#endif
}

TUniAboutDlg::TUniAboutDlg(const TNotifyEvent &OnContactEMail, QWidget *Parent)
    : TCustomInfoMessageDialog(TInfoFeatures(), Parent), FOnContactEMail(OnContactEMail)
{
    setObjectName(QStringLiteral("UniAboutDlg"));
    resize(458, 324);
    FYShift = 0;
    // The fallback is written into the shared setting itself, so later callers of
    // AboutProductTitle get it too.
    if (AboutProductTitle().isEmpty())
        AboutProductTitle() = QGuiApplication::applicationDisplayName();
    Version = ModuleVersionText();

    const QUrl home(AboutHomePage(), QUrl::TolerantMode);
    // The label shows just the host; a text that parses without one, such as a bare name with no
    // scheme, is shown as it stands.
    lbTarvuno = new QLabel(home.host().isEmpty() ? AboutHomePage() : home.host(), this);
    lbTarvuno->setObjectName(QStringLiteral("lbTarvuno"));
    QFont link(QStringLiteral("Calibri"));
    link.setPointSize(ScaleToScreen(14));
    link.setBold(true);
    link.setItalic(true);
    link.setUnderline(true);
    lbTarvuno->setFont(link);
    QPalette blue = lbTarvuno->palette();
    blue.setColor(QPalette::WindowText, QColor(0x88, 0xD7, 0xF5));
    lbTarvuno->setPalette(blue);
    lbTarvuno->setCursor(Qt::PointingHandCursor);
    lbTarvuno->move(104, 88);
    lbTarvuno->adjustSize();
    lbTarvuno->installEventFilter(this);
    lbTarvuno->setVisible(!AboutHomePage().isEmpty());

    // At a height of 324 the lower separator of PaintContent lies at 25 + 274 - 56 = 243, so this
    // button, from 255 to 283, sits in the strip below it.
    btnClose = AddGlassButton(QRect(340, 255 + FYShift, 80, 28), QColor(0xD3, 0xD3, 0xD3), QPixmap(), 0,
                              _(QStringLiteral("Close")), [this] { done(mrClose); });
    btnClose->setObjectName(QStringLiteral("btnClose"));
    const QString contact = _(QStringLiteral("Contact us any time"));
    const int contactWidth = qRound(1.6 * fontMetrics().horizontalAdvance(contact));
    btnContact = AddGlassButton(QRect((width() - contactWidth) / 2, 210 + FYShift, contactWidth, 24),
                                QColor(0xFF, 0x9F, 0x1A), QPixmap(), 0, contact, [this] { ContactClick(); });
    btnContact->setObjectName(QStringLiteral("btnContact"));
    btnContact->setVisible(FOnContactEMail || !AboutSupportAddress().isEmpty());

    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull())
        Logo = icon.pixmap(64, 64);

    // Has to follow the size, Version, Logo and btnContact, because FormCreate renders the picture
    // at once and PaintContent reads them all.
    FormCreate();
    TranslateComponent(this);
}

int TUniAboutDlg::Execute(const TNotifyEvent &OnContactEMail)
{
    int result;
    {
        // The inner block destroys the dialog before the handler runs, so whatever the handler
        // opens appears with the box already gone.
        TUniAboutDlg dialog(OnContactEMail);
        result = dialog.exec();
    }
    if (result == mrYes && OnContactEMail)
        OnContactEMail();
    return result;
}

void TUniAboutDlg::lbTarvunoClick()
{
    if (!AboutHomePage().isEmpty())
        openLink(QUrl(AboutHomePage(), QUrl::TolerantMode));
}

void TUniAboutDlg::ContactClick()
{
    // With a handler the button only closes the box with mrYes and Execute makes the call; without
    // one the box stays open while the mail link is launched.
    if (FOnContactEMail) {
        done(mrYes);
        return;
    }
    if (!AboutSupportAddress().isEmpty())
        openLink(QUrl(QStringLiteral("mailto:") + AboutSupportAddress()));
}

bool TUniAboutDlg::eventFilter(QObject *Watched, QEvent *Event)
{
    // QLabel has no clicked signal, so the release of the left button counts as the click.
    if (Watched == lbTarvuno && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
        lbTarvunoClick();
        return true;
    }
    return TCustomInfoMessageDialog::eventFilter(Watched, Event);
}

void TUniAboutDlg::PaintContent(QImage &Bitmap, const QRect &)
{
    const QRect inner = PaintFrame(Bitmap, 0xFADCDCDC, 0xFADCDCDC, 0xF0BFBFBF, 0xF0BFBFBF);
    PaintSeparator(Bitmap, inner, inner.top() + 32);
    PaintSeparator(Bitmap, inner, inner.y() + inner.height() - 56);
    PaintText(Bitmap, inner, ifsRegular, 0, AboutProductTitle(), 8, 16, 0xFF47BCEB, 12);
    PaintText(Bitmap, inner, ifsRegular, 0, _(QStringLiteral("Version:")), 46, 16, 0xFF808080, 12);
    if (!AboutHomePage().isEmpty())
        PaintText(Bitmap, inner, ifsRegular, 0, _(QStringLiteral("Home:")), 68, 16, 0xFF808080, 12);
    PaintText(Bitmap, inner, ifsRegular, 0, Version, 44, 86, 0xFF494949, 14);
    // Tests isHidden, not isVisible: the picture is first drawn before the dialog is shown, when
    // no child is visible yet.
    if (btnContact && !btnContact->isHidden()) {
        const QRect across(0, inner.y(), Bitmap.width(), inner.height());
        PaintText(Bitmap, across, ifsRegular, 2,
                  _(QStringLiteral("Got questions, technical issues, feature requests?")), 160 + FYShift, 0,
                  0xFF808080, 12);
    }
    if (!Logo.isNull()) {
        QPainter p(&Bitmap);
        p.drawPixmap(240, 76, Logo);
    }
}

void registerUniAbout()
{
    SetAboutDialogClass(std::make_shared<TUniAboutClass>());
}
