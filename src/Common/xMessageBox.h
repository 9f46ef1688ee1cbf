// Message boxes whose text is shown as written: the names and paths they carry never read as
// markup.
#pragma once
#include <QMessageBox>
#include <QString>

// Sets Text as Box's text in plain form; the line breaks of older texts ("\r\n", "\r") break the
// line as "\n" does.
void SetPlainMessageText(QMessageBox &Box, const QString &Text);

// A modal box with Icon, the application's name as its title, Text in plain form and an OK button.
void ShowPlainMessage(QMessageBox::Icon Icon, const QString &Text);
