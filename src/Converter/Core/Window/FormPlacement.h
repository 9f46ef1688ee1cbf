// A window's position, size and maximized state in the settings file, under the key
// KeyPrefix\<the window's object name>: "Rect" as [Left, Top, Width, Height] and "Maximize".
#pragma once
#include "Common/xXMLIni.h"

#include <QRect>
#include <QString>

class QWidget;

// The stored placement, else DefaultRect (x, y, width and height); a stored size of 100 pixels or
// less in either direction leaves the window's own bounds.
void LoadFormPlacement(QWidget *Form, const QRect &DefaultRect, const IXMLIniPtr &Ini,
                       const QString &KeyPrefix, bool DefaultMaximized);
// A normal window stores its bounds, a maximized one only that it is maximized.
void SaveFormPlacement(QWidget *Form, const IXMLIniPtr &Ini, const QString &KeyPrefix);
