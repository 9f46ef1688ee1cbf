#include "Common/xMessageBox.h"

#include <QApplication>

void SetPlainMessageText(QMessageBox &Box, const QString &Text)
{
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // Qt would guess from the text itself: a name holding "<b>" showed in bold, its tags gone.
    Box.setTextFormat(Qt::PlainText);
    Box.setText(text);
}

void ShowPlainMessage(QMessageBox::Icon Icon, const QString &Text)
{
    QMessageBox box(Icon, QApplication::applicationName(), QString(), QMessageBox::Ok);
    SetPlainMessageText(box, Text);
    box.exec();
}
