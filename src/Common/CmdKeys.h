// Command-line key table: binds each key to a published property of an owner object, applies
// the parsed name=value lines to those properties, and writes the command-line help as an HTML
// page and as plain text.
#pragma once
#include "Common/xVariant.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

class QObject;
class TCmdParser;
class TPersistent;

// A parsed name that no key of the table handles.
class EInvalidCommandKey : public std::runtime_error
{
public:
    explicit EInvalidCommandKey(const QString &Msg) : std::runtime_error(Msg.toStdString()) {}
};

// A value the bound property does not take.
class EInvalidCommandKeyValue : public std::runtime_error
{
public:
    explicit EInvalidCommandKeyValue(const QString &Msg) : std::runtime_error(Msg.toStdString()) {}
};

// One named value of a value list.
struct TPropertyRecord
{
    Variant Value; // given to the property
    QString LongName;
    QString ShortName; // the word shown in the help
    QString Description;
};

// The words a user may type after one key, mapped to property values.
class TPropertyFormat
{
public:
    TPropertyFormat() = default;
    virtual ~TPropertyFormat() = default;
    TPropertyFormat(const TPropertyFormat &) = delete;
    TPropertyFormat &operator=(const TPropertyFormat &) = delete;

    virtual QString GetValueHelp(const TPropertyRecord &Rec);
    virtual void Add(const Variant &Value, const QString &LongName, const QString &ShortName,
                     const QString &Description);
    // The Value of the first record named Name (long or short, case ignored); else Name as text.
    virtual Variant Convert(const QString &Name);

    // Deletes the first record holding the same value.
    void Remove(const Variant &Value);
    bool CanConvert(const QString &Name) const;
    // LongName (bLong) or ShortName of the first record with this value; "" when none.
    QString GetName(const Variant &Value, bool bLong) const;
    QString GetHelp();
    QString GetTextHelp() const;

    int Count() const { return int(FList.size()); }
    const TPropertyRecord &Records(int Index) const { return *FList.at(size_t(Index)); }

    bool Visible = false;

private:
    std::vector<std::unique_ptr<TPropertyRecord>> FList;
};

// One key of the table.
struct TCommandRecord
{
    QString LongName;  // property of the owner, or a dotted path through object properties
    QString ShortName; // the key as typed; a leading "-" marks a switch
    QString Description;
    std::unique_ptr<TPropertyFormat> Format; // null when the key takes free text
    QString Comment;
    bool Visible = true;
    void *UserData = nullptr;
};
using PCommandRecord = TCommandRecord *;

class TCommandKeys
{
public:
    explicit TCommandKeys(TPersistent *AOwner);
    virtual ~TCommandKeys();
    TCommandKeys(const TCommandKeys &) = delete;
    TCommandKeys &operator=(const TCommandKeys &) = delete;

    // Binds one parsed line to a property. Raises EInvalidCommandKey for a name no key has and
    // EInvalidCommandKeyValue for a value the property rejects.
    virtual void ApplyKey(const QString &Key, const QString &Value);
    // Runs after every line was applied, when there were two or more.
    virtual void Commit() {}
    // Runs after parsing, before the first line is applied.
    virtual void Start() {}
    virtual QString FormatExample(const QString &Example, int CustomData);
    // May add names to the keys the parser knows.
    virtual void AddParserKeys(QStringList &Keys) { Q_UNUSED(Keys); }
    virtual QObject *GetKeyOwner(const QString &LongName);
    // Text put into the HTML help after the usage lines.
    virtual QString GetExtraHelp() { return QString(); }
    virtual bool IsKeyVisible(const TCommandRecord &Rec) { return Rec.Visible; }
    virtual bool IsSwitch(const TCommandRecord &Rec) { return Rec.ShortName.startsWith(u'-'); }
    // Clears, parses, runs Start, applies every line and runs Commit; True when a line was
    // parsed. A failing line stops it: later lines are not applied and Commit does not run.
    virtual bool ProcessCommandLine(const QString &Cmd);
    // The same over an argument list that is already split (argv, the program's path first).
    virtual bool ProcessCommandLine(const QStringList &Args);
    virtual void Clear() { FParams.clear(); }

    // Appends a key (the table owns Format) and returns it.
    PCommandRecord Add(const QString &LongName, const QString &ShortName, const QString &Description,
                       std::unique_ptr<TPropertyFormat> Format = nullptr, void *UserData = nullptr);
    void Delete(PCommandRecord Rec);
    void AddExample(const QString &Example, int CustomData);
    // First key whose LongName or ShortName is Key (case ignored); null when none.
    PCommandRecord FindCommand(const QString &Key) const;
    // Params holds a line named ShortName, or LongName when given (case ignored).
    bool KeyExists(const QString &ShortName, const QString &LongName = QString()) const;
    int CommandCount() const { return int(FList.size()); }
    PCommandRecord Commands(int Index) const { return FList.at(size_t(Index)).get(); }

    // Walks Path through object-valued properties; stops at the first part that names no object
    // property and returns the object reached; null when a property on the way holds none.
    static QObject *FindPropertyOwner(QObject *Obj, const QString &Path);

    // The HTML help page. Clipboard leaves the fold controls out. With Script every value list is
    // written and folded by the page's own script; without it (for viewers that run no script) a
    // value list is written only while its Visible flag is set, and its fold control is a link
    // named by HelpToggleLink showing "plus.gif" or "minus.gif".
    QString GetHelp(bool Clipboard) { return GetHelp(Clipboard, true); }
    QString GetHelp(bool Clipboard, bool Script);
    // The link of the fold control of the key at Index, and back; -1 for any other link.
    static QString HelpToggleLink(int Index);
    static int HelpToggleIndex(const QString &Link);
    QString GetTextHelp() const;
    // The current values as an HTML list; secret options are left out.
    QString GetOptions() const;
    // "\\" gives "\" and "\n" a line feed.
    static QString ExpandValue(const QString &Value);

    TPersistent *Owner() const { return FOwner; }
    const QStringList &Params() const { return FParams; }
    const QList<QPair<QString, int>> &Examples() const { return FExamples; }

    int UnknowParams = 0;
    QString Usage = QStringLiteral("\"&lt;source&gt;\" \"&lt;destination&gt;\" &lt;options&gt;");
    bool AllowEmptyFileList = false;
    int ParamNumber = 0; // index of the line being applied

protected:
    bool ProcessParsed(TCmdParser &Parser);
    QStringList ParserKeys();
    // The first key that a parsed name stands for: its LongName, its ShortName, or the ShortName
    // followed by ":off" or ":on" (case ignored); null when none.
    PCommandRecord FindKeyRecord(const QString &Key) const;
    // The value of the first parsed line named Name (case ignored); Found tells whether one was.
    QString ParamValue(const QString &Name, bool *Found = nullptr) const;

    TPersistent *FOwner; // not owned
    std::vector<std::unique_ptr<TCommandRecord>> FList;
    QStringList FParams;
    QList<QPair<QString, int>> FExamples;
};

// The help text of the current interface language, "{" "}" turned into "<" ">", and every
// character but letters, digits, space, "/", ";", "=" and markup written as a character
// reference.
QString PrepareHelpText(const QString &Text);
// A number from a key's value: spaces and thousands separators dropped, "," and "." read as the
// decimal separator of the user's locale. Raises std::invalid_argument for text that is no number.
Variant KeyValueToFloat(const Variant &V);
