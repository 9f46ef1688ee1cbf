/*
 * Helpers for building dialogs: fonts with substitutes, framed pictures, a timer source and
 * buttons that end a dialog. They keep almost no state; the font substitutions are registered once
 * per process, and a button's result is stored on the button itself, where SetModalResult writes
 * it and ModalResultOf reads it.
 */
#include "Converter/Core/Window/DialogUtil.h"

#include "Common/Timers.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <mutex>

namespace {

const char *const kModalResult = "ModalResult";

} // namespace

void InstallFontSubstitutions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QFont::insertSubstitution(QStringLiteral("Calibri"), QStringLiteral("Carlito"));
        QFont::insertSubstitution(QStringLiteral("Calibri Light"), QStringLiteral("Carlito"));
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    });
}

// Substitutes count only once they are registered, so InstallFontSubstitutions has to run first
// for "Tahoma" to be found through DejaVu Sans.
bool FontInstalled(const QString &Family)
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(Family, Qt::CaseInsensitive))
        return true;
    for (const QString &substitute : QFont::substitutes(Family))
        if (families.contains(substitute, Qt::CaseInsensitive))
            return true;
    return false;
}

QFont PixelFont(const QString &Family, int PixelSize, bool Bold)
{
    QFont f(Family);
    f.setPixelSize(PixelSize);
    f.setBold(Bold);
    return f;
}

QLabel *FramedPicture(QWidget *Parent, const QString &FrameName, const QString &ImageName, const QRect &Place,
                      const QIcon &Icon, int IconSize)
{
    auto *frame = new QFrame(Parent);
    frame->setObjectName(FrameName);
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(Place);
    auto *image = new QLabel(frame);
    image->setObjectName(ImageName);
    // Inset by 2 pixels on each side to keep the box line free: a 40 x 40 Place gives a 36 x 36
    // picture. The frame owns the label, and Parent owns the frame.
    image->setGeometry(2, 2, Place.width() - 4, Place.height() - 4);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(Icon.pixmap(IconSize, IconSize));
    return image;
}

// The program's service wins on every call. Own is filled at most once and must live as long as
// the returned pointer is used.
ITimers *CountdownTimers(std::unique_ptr<ITimers> &Own)
{
    if (ITimers *timers = GlobalTimers())
        return timers;
    if (!Own)
        Own = std::make_unique<TTimers>();
    return Own.get();
}

void SetModalResult(QDialog *Dialog, QAbstractButton *Button, int Result)
{
    // The property only serves ModalResultOf; the click handler carries its own copy of Result, so
    // changing the property later does not change how the dialog closes.
    Button->setProperty(kModalResult, Result);
    QObject::connect(Button, &QAbstractButton::clicked, Dialog, [Dialog, Result] { Dialog->done(Result); });
}

int ModalResultOf(const QAbstractButton *Button)
{
    return Button ? Button->property(kModalResult).toInt() : 0;
}
