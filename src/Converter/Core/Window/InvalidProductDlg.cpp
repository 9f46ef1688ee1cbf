/*
 * Builds a fixed-size warning dialog and runs it modally for one file name. The constructor places
 * the controls and ties each button to a modal result; Open then fills in the name, adapts the
 * buttons and reduces the result of exec to two outcomes.
 */
#include "Converter/Core/Window/InvalidProductDlg.h"

#include "Converter/Core/Window/DialogUtil.h"
#include "Platform/GetText.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

TInvalidProductDialog::TInvalidProductDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("InvalidProductDialog"));
    setWindowTitle(QStringLiteral("Looks like you choose wrong software..."));
    setFixedSize(370, 298);
    const QFont text = PixelFont(QStringLiteral("Tahoma"), 14);

    img1 = FramedPicture(this, QStringLiteral("pnImage"), QStringLiteral("img1"), QRect(17, 13, 52, 52),
                         QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning), 48);

    auto label = [this, &text](const char *Name, const QString &Caption, const QRect &Place) {
        auto *l = new QLabel(Caption, this);
        l->setObjectName(QString::fromLatin1(Name));
        l->setTextFormat(Qt::PlainText);
        l->setFont(text);
        l->setWordWrap(true);
        l->setGeometry(Place);
        return l;
    };
    lbl1 = label("lbl1", QStringLiteral("Looks like you selected the wrong file type..."),
                 QRect(82, 14, 288, 48));
    lbl3 = label("lbl3", QStringLiteral("The file type you have selected is not supported by this program: "),
                 QRect(17, 75, 373, 40));
    lblFile = label("lblFile", QString(), QRect(17, 112, 341, 41));
    // Undoes the wrapping set by the helper, because Open shortens the name to fit a single line.
    lblFile->setWordWrap(false);
    QPalette maroon = lblFile->palette();
    maroon.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    lblFile->setPalette(maroon);

    btnSkip = new QPushButton(QStringLiteral("&Skip"), this);
    btnSkip->setObjectName(QStringLiteral("btnSkip"));
    btnSkip->setGeometry(188, 259, 78, 27);
    btnSkip->setDefault(true);
    SetModalResult(this, btnSkip, mrIgnore);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(279, 259, 79, 27);
    // Without auto-default, moving the focus to Cancel does not take the default role from Skip.
    btnCancel->setAutoDefault(false);
    SetModalResult(this, btnCancel, mrCancel);

    FormCreate();
}

int TInvalidProductDialog::Open(const QString &FileName, bool ShowSkip)
{
    // Plain text never turns "&" into a mnemonic; a long path loses its middle.
    lblFile->setToolTip(FileName);
    // Measured with the label's own font and width, so the font and geometry must be set before
    // this; the tooltip keeps the full name.
    lblFile->setText(lblFile->fontMetrics().elidedText(FileName, Qt::ElideMiddle, lblFile->width()));
    btnSkip->setVisible(ShowSkip);
    // With Skip hidden, the remaining button becomes the default, so Enter still has a target.
    if (!ShowSkip) {
        btnCancel->setText(_(QStringLiteral("&Close")));
        btnCancel->setDefault(true);
    }
    const int result = exec();
    // A rejected QDialog reports 0, which is neither button's result; everything but Skip is
    // folded into mrCancel so that callers have two values to test.
    return result == mrIgnore ? mrIgnore : mrCancel;
}

int ShowInvalidProductDialog(const QString &FileName, bool ShowSkip)
{
    TInvalidProductDialog dialog;
    return dialog.Open(FileName, ShowSkip);
}
