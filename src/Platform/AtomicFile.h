// Files written whole or not at all: the bytes go to a temporary name beside the target, which
// replaces the target only after every byte was written.
#pragma once
#include <QByteArray>
#include <QString>

// Writes Bytes to FileName, whose folder must exist. On failure the old file (if any) is left
// as it was, nothing else is left behind, and Error (when given) says why.
bool WriteFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error = nullptr);
