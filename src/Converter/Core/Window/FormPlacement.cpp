/*
 * Reads and writes one window's placement under its own key in the settings store. Loading and
 * saving build the key alike, so the form needs the same object name both times, and a key guard
 * surrounds each access to the store.
 */
#include "Converter/Core/Window/FormPlacement.h"

#include "Common/xXMLIniGuard.h"

#include <QWidget>

namespace {

QString placementKey(const QString &KeyPrefix, const QWidget *Form)
{
    QString key = KeyPrefix;
    if (!key.isEmpty() && !key.endsWith(u'\\'))
        key += u'\\';
    return key + Form->objectName();
}

// The store's rectangle form: the four numbers are left, top, width and height.
QRect storedForm(const QRect &R)
{
    // setCoords takes two corners, so width and height land in the right and bottom slots: a
    // window at 10, 20 of 800 by 600 is held as the corners (10, 20) and (800, 600), and getCoords
    // returns those four numbers.
    QRect stored;
    stored.setCoords(R.x(), R.y(), R.width(), R.height());
    return stored;
}

void maximize(QWidget *Form, bool Maximized)
{
    if (Maximized)
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
}

} // namespace

void LoadFormPlacement(QWidget *Form, const QRect &DefaultRect, const IXMLIniPtr &Ini,
                       const QString &KeyPrefix, bool DefaultMaximized)
{
    if (!Form)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(placementKey(KeyPrefix, Form), false)) {
        Form->setGeometry(DefaultRect);
        maximize(Form, DefaultMaximized);
        return;
    }
    int left = 0, top = 0, width = 0, height = 0;
    Ini->ReadRect(QStringLiteral("Rect"), storedForm(DefaultRect)).getCoords(&left, &top, &width, &height);
    // A negative position is pulled to the edge: left -50 becomes 0 with the width unchanged.
    if (width > 100 && height > 100)
        Form->setGeometry(std::max(left, 0), std::max(top, 0), width, height);
    maximize(Form, Ini->ReadBool(QStringLiteral("Maximize"), DefaultMaximized));
}

void SaveFormPlacement(QWidget *Form, const IXMLIniPtr &Ini, const QString &KeyPrefix)
{
    if (!Form)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(placementKey(KeyPrefix, Form), true))
        return;
    // Written before the state is tested, so a minimized window leaves Maximize false and its
    // earlier Rect untouched.
    Ini->WriteBool(QStringLiteral("Maximize"), false);
    const Qt::WindowStates state = Form->windowState();
    if (state.testFlag(Qt::WindowMinimized))
        return;
    if (state.testFlag(Qt::WindowMaximized))
        Ini->WriteBool(QStringLiteral("Maximize"), true);
    else
        Ini->WriteRect(QStringLiteral("Rect"), storedForm(Form->geometry()));
}
