// Content tests used by format detection and the XML dialect detector, and the runner of an
// external converter program.
#pragma once
#include <QString>
#include <QStringList>

// The file begins with the local-header signature of a zip archive ("PK" 03 04).
bool IsZipFile(const QString &fileName);

// The file is an Outlook message with a subject, a body or at least one attachment.
bool IsNonEmptyMsg(const QString &fileName);

// The file is a web archive saved by a browser (a "Saved by Blink" or "@mhtml." marker in its
// first 4,096 bytes).
bool IsMhtFile(const QString &fileName);

// "json" or "jsonl" (one object per line) in kind when the file holds JSON.
bool DetectJsonKind(const QString &fileName, QString &kind);

// Whether the file holds JSON: small files are parsed, larger ones judged from their start.
// Never throws.
bool IsValidJson(const QString &fileName, bool thorough = false);

// The kind of an OLE compound document with a leading dot (".xls", ".doc", ".ppt", ".hwp",
// ".pass" for an encrypted package, ".corrupted" for a damaged compound file), or empty.
// Throws std::runtime_error when the file cannot be read at all.
QString DetectOleDocument(const QString &fileName);

// Whether the file is delimited text: extension ".csv" (".tds" for "^"-delimited text) and the
// delimiter that wins over the examined lines.
bool DetectDelimitedText(const QString &fileName, QString &extension, QChar &delimiter);

// Whether element text looks like base64-encoded binary content.
bool LooksLikeBase64(const QString &text);

// Runs program with the arguments source, destination and extraParams (no shell). program is
// taken as given when it holds a folder and names an existing file, else from the program's
// folder. With wait, waits at most timeoutMs (negative: no limit) and kills the program when
// it runs longer. Returns the exit code; -1 when the program could not start, crashed or was
// ended for running too long; 0 when started without waiting.
int RunConverterApp(const QString &program, const QString &source, const QString &destination,
                    const QStringList &extraParams, int timeoutMs, bool wait = true,
                    const QString &currentFolder = QString());
