/*
 * Maps command line keys to properties of an owner object and writes the help for them. A key
 * record pairs the name typed by the user with a property path, and may carry a list of named
 * values that translates between typed names and property values. For a command line, the keys are
 * handed to the parser, the lines it returns are kept as name=value text, and each line is then
 * looked up and assigned through the property information of the owner. The same records feed the
 * HTML help, the plain text help and the listing of current option values, so keys must be added
 * before any of these run. Key and value names are compared without regard to case.
 */
#include "Common/CmdKeys.h"

#include "Common/CmdParser.h"
#include "Common/xFileUtil.h"
#include "Common/xRtti.h"
#include "Common/xStrRoutines.h"
#include "Platform/GetText.h"
#include "Platform/SecretStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString CR = QStringLiteral("\r");
const QString CRLF = QStringLiteral("\r\n");

bool sameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The running program's file name without its folder.
QString programFileName()
{
    // Qt knows the program's path only through the application object, so without one the name is
    // empty and the help shows just the arguments.
    if (!QCoreApplication::instance())
        return QString();
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// A key's text in the help: its ShortName without leading "-", "/" and "\".
QString keyText(const TCommandRecord &Rec)
{
    // Counts all leading marks, so "--log" and "/log" both give "log"; a name made only of marks
    // gives an empty text.
    qsizetype i = 0;
    const QString &s = Rec.ShortName;
    while (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'/' || s.at(i) == u'\\'))
        ++i;
    return s.mid(i);
}

// Name part of a name=value line.
QString lineName(const QString &Line)
{
    // Cuts at the first "=", so "name=a=b" is named "name"; a line without "=" is a name as a
    // whole.
    const qsizetype eq = Line.indexOf(u'=');
    return eq >= 0 ? Line.left(eq) : Line;
}

// Turns a failed conversion into an empty text, so that one value without a text form does not
// break a comparison over the whole list.
QString variantText(const Variant &V)
{
    try {
        return VarToStr(V);
    } catch (const EVariantError &) {
        return QString();
    }
}

} // namespace

// The text is looked up for translation with its braces still in place, so translations are keyed
// by the "{file}" form. The braces become angle brackets before the escaping, so they are escaped
// with the rest of the text; the other way round they would enter the page as a tag.
QString PrepareHelpText(const QString &Text)
{
    QString s = _(Text);
    s.replace(u'{', u'<');
    s.replace(u'}', u'>');
    return HTMLEscape(s, 1);
}

// A value that is already a double passes through untouched. Anything else is read as text under
// the default locale, with spaces dropped, and text that is no number throws
// std::invalid_argument.
Variant KeyValueToFloat(const Variant &V)
{
    if (V.type() == varDouble)
        return V;
    const QLocale locale;
    QString s = VarToStr(V);
    s.remove(u' ');
    if (!locale.groupSeparator().isEmpty())
        s.remove(locale.groupSeparator());
    s.replace(u',', locale.decimalPoint());
    s.replace(u'.', locale.decimalPoint());
    bool ok = false;
    const double d = locale.toDouble(s, &ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid floating point value").arg(s).toStdString());
    return Variant(d);
}

// --- TPropertyFormat

void TPropertyFormat::Add(const Variant &Value, const QString &LongName, const QString &ShortName,
                          const QString &Description)
{
    auto rec = std::make_unique<TPropertyRecord>();
    rec->Value = Value;
    rec->LongName = LongName;
    rec->ShortName = ShortName;
    rec->Description = Description;
    FList.push_back(std::move(rec));
}

// Removes the first record with this value only; a duplicate stays. Returning right after the
// erase matters, since the iterator is no longer valid then.
void TPropertyFormat::Remove(const Variant &Value)
{
    for (auto it = FList.begin(); it != FList.end(); ++it)
        if (VarSameValue((*it)->Value, Value)) {
            FList.erase(it);
            return;
        }
}

// Tells a listed name from an unlisted one, which the result of Convert() alone does not show.
bool TPropertyFormat::CanConvert(const QString &Name) const
{
    for (const auto &rec : FList)
        if (sameText(rec->LongName, Name) || sameText(rec->ShortName, Name))
            return true;
    return false;
}

// The first record whose long or short name matches wins. An unlisted name comes back as text, so
// a caller can still pass a raw value that the list does not mention.
Variant TPropertyFormat::Convert(const QString &Name)
{
    for (const auto &rec : FList)
        if (sameText(rec->LongName, Name) || sameText(rec->ShortName, Name))
            return rec->Value;
    return Variant(Name);
}

// The reverse of Convert(). A text value is compared as text and without case, so a listed "Yes"
// is found for "yes"; other types go through VarSameValue. A value not in the list gives an empty
// name.
QString TPropertyFormat::GetName(const Variant &Value, bool bLong) const
{
    const bool text = Value.type() == varUString;
    const QString valueText = text ? Value.toString() : QString();
    for (const auto &rec : FList) {
        const bool match =
            text ? sameText(variantText(rec->Value), valueText) : VarSameValue(rec->Value, Value);
        if (match)
            return bLong ? rec->LongName : rec->ShortName;
    }
    return QString();
}

// A value without a description is explained by its short name, so its help line is not left
// blank.
QString TPropertyFormat::GetValueHelp(const TPropertyRecord &Rec)
{
    return PrepareHelpText(Rec.Description.isEmpty() ? Rec.ShortName : Rec.Description);
}

QString TPropertyFormat::GetHelp()
{
    QString s = QStringLiteral("<UL style=\"list-style: none\">");
    for (const auto &rec : FList)
        s += QStringLiteral("<li><font color=Navy><b>  ") + rec->ShortName +
             QStringLiteral("</b></font> - ") + GetValueHelp(*rec);
    return s + QStringLiteral("</UL>");
}

QString TPropertyFormat::GetTextHelp() const
{
    QString s = QStringLiteral("  { ");
    for (const auto &rec : FList)
        s += rec->ShortName + QStringLiteral(", ");
    // The loop leaves a separator after the last name, and trimming removes it: the values a and b
    // end as "a, b }".
    return TrimCharArray(s, u" ,") + QStringLiteral(" }") + CR;
}

// --- TCommandKeys

TCommandKeys::TCommandKeys(TPersistent *AOwner) : FOwner(AOwner) {}

TCommandKeys::~TCommandKeys() = default;

// The list owns the record and the caller gets a plain pointer to it. Each record is allocated on
// its own, so the pointer stays valid while more keys are added, until the record is deleted.
// Duplicate names are not refused; the lookups return the one added first.
PCommandRecord TCommandKeys::Add(const QString &LongName, const QString &ShortName,
                                 const QString &Description, std::unique_ptr<TPropertyFormat> Format,
                                 void *UserData)
{
    auto rec = std::make_unique<TCommandRecord>();
    rec->LongName = LongName;
    rec->ShortName = ShortName;
    rec->Description = Description;
    rec->Format = std::move(Format);
    rec->UserData = UserData;
    FList.push_back(std::move(rec));
    return FList.back().get();
}

// Finds the record by address, so null or a pointer that is not in the list does nothing. After a
// match the record is destroyed and the caller's pointer must not be used again.
void TCommandKeys::Delete(PCommandRecord Rec)
{
    if (!Rec)
        return;
    for (auto it = FList.begin(); it != FList.end(); ++it)
        if (it->get() == Rec) {
            FList.erase(it);
            return;
        }
}

void TCommandKeys::AddExample(const QString &Example, int CustomData)
{
    FExamples.append(qMakePair(Example, CustomData));
}

PCommandRecord TCommandKeys::FindCommand(const QString &Key) const
{
    for (const auto &rec : FList)
        if (sameText(rec->LongName, Key) || sameText(rec->ShortName, Key))
            return rec.get();
    return nullptr;
}

// Unlike FindCommand(), also accepts the short name with ":on" or ":off" attached, so "-log:off"
// finds the record of "-log". ApplyKey() works out the state from the suffix afterwards.
PCommandRecord TCommandKeys::FindKeyRecord(const QString &Key) const
{
    for (const auto &r : FList)
        if (sameText(Key, r->LongName) || sameText(Key, r->ShortName) ||
            sameText(Key, r->ShortName + QStringLiteral(":off")) ||
            sameText(Key, r->ShortName + QStringLiteral(":on")))
            return r.get();
    return nullptr;
}

// Reads the lines kept from the last parse, and the first line with the name wins. A key given
// without "=" and a key not given both return an empty string; only Found tells them apart. For
// "name=a=b" the value is "a=b".
QString TCommandKeys::ParamValue(const QString &Name, bool *Found) const
{
    for (const QString &line : FParams)
        if (sameText(lineName(line), Name)) {
            if (Found)
                *Found = true;
            const qsizetype eq = line.indexOf(u'=');
            return eq >= 0 ? line.mid(eq + 1) : QString();
        }
    if (Found)
        *Found = false;
    return QString();
}

bool TCommandKeys::KeyExists(const QString &ShortName, const QString &LongName) const
{
    for (const QString &line : FParams) {
        const QString name = lineName(line);
        // An empty LongName means the caller has none; comparing it anyway would match a line that
        // starts with "=".
        if (sameText(name, ShortName) || (!LongName.isEmpty() && sameText(name, LongName)))
            return true;
    }
    return false;
}

QString TCommandKeys::FormatExample(const QString &Example, int CustomData)
{
    Q_UNUSED(CustomData);
    return u' ' + programFileName() + u' ' + PrepareHelpText(Example);
}

QObject *TCommandKeys::GetKeyOwner(const QString &LongName)
{
    return FindPropertyOwner(FOwner, LongName);
}

// Walks a dotted path and stops at the first part that is not an object property, returning the
// object that holds it. For "Font.Size" it steps into Font, finds that Size is a plain value, and
// returns the Font object. An unknown part also ends the walk at the object reached so far,
// whereas an object property that is unset gives null.
QObject *TCommandKeys::FindPropertyOwner(QObject *Obj, const QString &Path)
{
    for (const QString &part : Path.split(u'.')) {
        const PPropInfo prop = Obj ? GetPropInfo(Obj, part) : nullptr;
        if (!prop || prop->Kind != tkClass)
            return Obj;
        Obj = GetObjectProp(Obj, prop);
        if (!Obj)
            return nullptr;
    }
    return Obj;
}

QStringList TCommandKeys::ParserKeys()
{
    static constexpr CharSet wordDelims{u' ', u'<'};
    QStringList keys;
    for (const auto &rec : FList) {
        const QString word = ExtractNthWord(rec->ShortName, 1, wordDelims);
        keys.append(word);
        if (rec->ShortName.startsWith(u'-')) {
            keys.append(word + QStringLiteral(":off"));
            keys.append(word + QStringLiteral(":on"));
        }
    }
    // Runs last, so it receives the keys collected so far and can extend them.
    AddParserKeys(keys);
    return keys;
}

// Shared end of both ProcessCommandLine() forms, and true when the parser found at least one line.
// The parsed lines are stored before Start(), so KeyExists() and ParamValue() already answer there
// and while keys are applied. An exception from a key leaves the loop at once, and the keys before
// it stay applied.
bool TCommandKeys::ProcessParsed(TCmdParser &Parser)
{
    Parser.Execute();
    FParams = Parser.Params();
    UnknowParams = Parser.UnknowParams;
    // The parsed lines are applied from a copy: a subclass's key may touch Params.
    const QStringList lines = FParams;
    Start();
    for (int i = 0; i < lines.size(); ++i) {
        // Holds the index of the line being applied, for code called from ApplyKey().
        ParamNumber = i;
        const QString &line = lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        ApplyKey(eq >= 0 ? line.left(eq) : line, eq >= 0 ? line.mid(eq + 1) : QString());
    }
    if (lines.size() >= 2)
        Commit();
    return !lines.isEmpty();
}

bool TCommandKeys::ProcessCommandLine(const QString &Cmd)
{
    Clear();
    TCmdParser parser(ParserKeys().join(u'\n'), Cmd);
    return ProcessParsed(parser);
}

bool TCommandKeys::ProcessCommandLine(const QStringList &Args)
{
    Clear();
    TCmdParser parser(ParserKeys().join(u'\n'), Args);
    return ProcessParsed(parser);
}

// Assigns one key to its property. A key with no record throws EInvalidCommandKey, and a value
// that fails with a conversion or variant error throws EInvalidCommandKeyValue. An empty key or a
// missing owner is ignored.
void TCommandKeys::ApplyKey(const QString &Key, const QString &Value)
{
    if (Key.isEmpty() || !FOwner)
        return;
    // Handled before the lookup, so this key needs no record; an owner without a NoGUI property
    // ignores it.
    if (sameText(Key, QStringLiteral("-nogui"))) {
        if (const PPropInfo prop = GetPropInfo(FOwner, QStringLiteral("NoGUI")))
            SetOrdProp(FOwner, prop, 1);
        return;
    }

    const TCommandRecord *rec = FindKeyRecord(Key);
    if (!rec)
        throw EInvalidCommandKey(QStringLiteral("Invalid command key name ") + Key);

    // A dotted name belongs to a nested object, so the path is walked first and only its last part
    // is looked up there. If the nested object is unset, the key is dropped without an error.
    QObject *target = rec->LongName.contains(u'.') ? GetKeyOwner(rec->LongName) : FOwner;
    if (!target)
        return;
    const QString propName = rec->LongName.mid(rec->LongName.lastIndexOf(u'.') + 1);
    const PPropInfo prop = GetPropInfo(target, propName);

    try {
        // These values mean the key is used as a switch, with no real value to convert.
        if (Value.isEmpty() || sameText(Value, QStringLiteral(":on")) ||
            sameText(Value, QStringLiteral(":off"))) {
            bool off = false;
            if (sameText(Value, QStringLiteral(":off")))
                off = true;
            else if (!sameText(Key, rec->ShortName))
                off = Key.endsWith(QStringLiteral(":off"), Qt::CaseInsensitive);
            if (prop && prop->Kind == tkEnumeration) {
                // An enumeration with a third value has no on and off, so a bare key leaves the
                // property as it was.
                if (prop->MaxValue() >= 2)
                    return;
                try {
                    SetOrdProp(target, prop, off ? 0 : 1);
                    return;
                } catch (const std::exception &) {
                    // Not settable as a switch: the general assignment below decides.
                }
            }
        }

        // A registered key whose property does not exist is passed over silently, while an
        // unregistered key throws.
        if (!prop)
            return;
        // A set is given as names split by commas, with or without square brackets, and becomes a
        // bit mask by ordinal: names with the ordinals 0 and 2 give 1 + 4 = 5. The mask replaces
        // the old set and is not added to it.
        if (prop->Kind == tkSet) {
            QString text = Value;
            if (text.startsWith(u'['))
                text = text.mid(1, text.size() - 2);
            qint64 bits = 0;
            for (const QString &part : text.split(u',')) {
                QString item = part.trimmed();
                // An item missing from the value list comes back unchanged, so the enumeration's
                // own names work too.
                if (rec->Format)
                    item = variantText(rec->Format->Convert(item));
                const int ordinal = GetEnumValue(prop, item);
                // An ordinal outside 0 to 31 is skipped without an error, which also keeps the
                // shift within the mask.
                if (ordinal >= 0 && ordinal <= 31)
                    bits |= qint64(1) << ordinal;
            }
            SetOrdProp(target, prop, bits);
            return;
        }
        // The value list is consulted first, so a named value of a float property becomes its
        // listed value before the number conversion, which leaves a double alone.
        Variant value = rec->Format ? rec->Format->Convert(Value) : Variant(Value);
        if (prop->Kind == tkFloat)
            value = KeyValueToFloat(value);
        SetPropValue(target, prop, value);
    } catch (const EConvertError &) {
        throw EInvalidCommandKeyValue(QStringLiteral("invalid value \"") + Value +
                                      QStringLiteral("\" for key ") + Key);
    } catch (const EVariantError &) {
        throw EInvalidCommandKeyValue(QStringLiteral("invalid value \"") + Value +
                                      QStringLiteral("\" for key ") + Key);
    }
}

QString TCommandKeys::HelpToggleLink(int Index)
{
    return QStringLiteral("toggle:") + QString::number(Index);
}

// Takes back what HelpToggleLink() made: "toggle:3" gives 3. Another link, a bad number or a
// negative one gives -1. The 7 is the length of "toggle:" and must change with it.
int TCommandKeys::HelpToggleIndex(const QString &Link)
{
    if (!Link.startsWith(QLatin1String("toggle:")))
        return -1;
    bool ok = false;
    const int index = Link.mid(7).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

// Builds the page in one of three ways. With Script the page folds the value lists itself; without
// it the fold marks are links that the host handles through HelpToggleIndex(), building the page
// again from the Visible flag of each format. With Clipboard there are no fold marks.
QString TCommandKeys::GetHelp(bool Clipboard, bool Script)
{
    QString s = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />");
    if (Script)
        s += QStringLiteral("<SCRIPT LANGUAGE=\"JavaScript\">function Toggle(node){"
                            "if (node.nextSibling.style.display == 'none'){"
                            "node.nextSibling.style.display = '';"
                            "if (node.children.length > 0){if (node.children.item(0).tagName == \"IMG\")"
                            "{node.children.item(0).src = \"minus.gif\";}}"
                            "}else{"
                            "node.nextSibling.style.display = 'none';"
                            "if (node.children.length > 0){if (node.children.item(0).tagName == \"IMG\")"
                            "{node.children.item(0).src = \"plus.gif\";}}"
                            "}}</SCRIPT>");
    s += QStringLiteral("<STYLE type=\"text/css\">") + CRLF;
    s += QStringLiteral("body {font-family: Calibri; font-size: 12pt}") + CRLF;
    s += QStringLiteral(".key {color: black; font-weight: bold}") + CRLF;
    s += QStringLiteral(".key_desc {color: black}") + CRLF;
    s += QStringLiteral(".key_off {color: gray}") + CRLF;
    s += QStringLiteral(".key_img {position: relative; left: -18px}") + CRLF;
    s += QStringLiteral(".cmd {color: DeepSkyBlue; font-weight: bold; font-size: 120%}") + CRLF;
    s += QStringLiteral(".cmd_comment {font-weight: bold}") + CRLF;
    s += QStringLiteral(".macro {font-weight: bold}") + CRLF;
    s += QStringLiteral(".macro_sample {color: Goldenrod; font-weight: bold}") + CRLF;
    s += QStringLiteral("</STYLE>");
    s += QStringLiteral("<basefont face=\"Calibri\">");
    s += PrepareHelpText(QStringLiteral("Usage of the command line prompt is follows:"));
    s += QStringLiteral("<p class=\"cmd\">") + programFileName() + u' ' + PrepareHelpText(Usage) +
         QStringLiteral("</p>");
    s += QStringLiteral("<p class=\"cmd_comment\">") +
         PrepareHelpText(
             QStringLiteral("Be sure to use quotations for any folders or file names with spaces.")) +
         QStringLiteral("</p>") + CR;
    s += GetExtraHelp();
    s += QStringLiteral("<P><b>") + PrepareHelpText(QStringLiteral("Options:")) + QStringLiteral("</b>") +
         CR + QStringLiteral("<UL style=\"list-style: none\">") + CR;

    // The index goes into the toggle link and counts hidden keys too, so it must stay the position
    // in FList rather than the number of the shown line.
    for (size_t i = 0; i < FList.size(); ++i) {
        const TCommandRecord *rec = FList[i].get();
        if (!IsKeyVisible(*rec))
            continue;
        QString key = keyText(*rec);
        if (IsSwitch(*rec))
            key += QStringLiteral("<span class=\"key_off\">:off</span>");
        const bool fold = rec->Format && !Clipboard;
        QString anchor;
        if (fold && Script)
            anchor = QStringLiteral("<A onClick=\"Toggle(this)\" style=\"cursor: hand\" "
                                    "class=\"key_img\"><IMG SRC=\"minus.gif\">");
        else if (fold)
            anchor = QStringLiteral("<A href=\"") + HelpToggleLink(int(i)) +
                     QStringLiteral("\" class=\"key_img\"><IMG SRC=\"") +
                     (rec->Format->Visible ? QStringLiteral("minus.gif") : QStringLiteral("plus.gif")) +
                     QStringLiteral("\"></A>");
        s += QStringLiteral("<li>") + anchor + QStringLiteral("<span class=\"key\"> -") + key +
             QStringLiteral("</span><span class=\"key_desc\"> - ") + PrepareHelpText(rec->Description) +
             QStringLiteral("</span>") + CR;
        if (!rec->Comment.isEmpty())
            s += QStringLiteral("<br><font color=gray>") + _(rec->Comment) + QStringLiteral("</font>") + CR;
        // The script folds the sibling right after the clicked anchor, so the DIV must follow the
        // closing tag with nothing in between, not even a line break.
        if (fold && Script)
            s += QStringLiteral("</A><DIV>");
        else if (fold)
            s += QStringLiteral("<DIV>");
        // A scripted page needs the values even when they start out of sight, since it cannot
        // fetch them later; otherwise a folded list is left out.
        if (rec->Format && (Script || rec->Format->Visible))
            s += rec->Format->GetHelp();
        if (rec->Format && (Script || fold))
            s += QStringLiteral("</DIV>");
    }
    s += QStringLiteral("</UL>") + CR;

    QString examples;
    for (const auto &example : std::as_const(FExamples)) {
        const QString line = FormatExample(example.first, example.second);
        // An example formatted to an empty text is dropped, and with no examples left the heading
        // is not written either.
        if (!line.isEmpty())
            examples += QStringLiteral("<li>") + line + CRLF;
    }
    if (!examples.isEmpty())
        s += QStringLiteral("<p><b>") + PrepareHelpText(QStringLiteral("Examples:")) +
             QStringLiteral("</b><UL>") + examples + QStringLiteral("</UL>") + CR;
    return s;
}

// Plain text counterpart of GetHelp(). It goes by the Visible flag of the record instead of
// IsKeyVisible(), and descriptions are used untranslated.
QString TCommandKeys::GetTextHelp() const
{
    QString s = QStringLiteral("Options:") + CRLF;
    // The longest visible key sets the width that the tab count below is worked out from.
    qsizetype width = 0;
    for (const auto &rec : FList)
        if (rec->Visible)
            width = std::max(width, keyText(*rec).size());
    for (const auto &rec : FList) {
        if (!rec->Visible)
            continue;
        const QString key = keyText(*rec);
        // At least one tab, and one more for each full 8 characters that the key is shorter than
        // the widest: with a width of 10, a key of 2 gets 8 / 8 + 1 = 2 tabs and a key of 10 gets
        // one.
        s += QStringLiteral("  /") + key + QString((width - key.size()) / 8 + 1, u'\t') + rec->Description;
        if (!rec->Comment.isEmpty())
            s += CRLF + rec->Comment + CRLF;
        if (rec->Format)
            s += rec->Format->GetTextHelp();
        s += CRLF;
    }
    // Descriptions and comments may hold these two entities for the HTML page; plain text needs
    // the characters themselves.
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return s;
}

// Lists the current property values as HTML. Without an owner, or for a property that is missing
// or not readable, the key is left out. The secret test looks at the last part of the path, so a
// nested password is caught as well.
QString TCommandKeys::GetOptions() const
{
    QString s = QStringLiteral("<UL>");
    for (const auto &rec : FList) {
        // Passwords never leave the option set this way.
        if (IsSecretPropertyName(rec->LongName.mid(rec->LongName.lastIndexOf(u'.') + 1)))
            continue;
        const PPropInfo prop = FOwner ? GetPropInfo(FOwner, rec->LongName) : nullptr;
        if (!prop || !prop->Readable)
            continue;
        QString text;
        if (rec->Format) {
            // Enumerations and sets are compared with the value list by their ordinals.
            Variant value;
            if ((prop->Kind == tkEnumeration && !prop->IsBool) || prop->Kind == tkSet)
                value = Variant(int(GetOrdProp(FOwner, prop)));
            else
                value = GetPropValue(FOwner, prop);
            // A value that the list does not contain shows as an empty text after "=".
            text = rec->Format->GetName(value, true);
        } else {
            text = GetPropText(FOwner, prop);
        }
        s += QStringLiteral("<li>  ") + rec->LongName + u'=' + text;
    }
    return s + QStringLiteral("</UL>");
}

// Turns "\n" into a line break and a doubled backslash into a single one; any other backslash
// stays, also one at the very end. Text without a backslash is returned as it is.
QString TCommandKeys::ExpandValue(const QString &Value)
{
    if (!Value.contains(u'\\'))
        return Value;
    QString r;
    r.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const QChar c = Value.at(i);
        if (c == u'\\' && i + 1 < Value.size()) {
            const QChar next = Value.at(i + 1);
            // Both characters of a doubled backslash are consumed here, before the test for "n".
            // So two backslashes followed by "n" give one backslash and the letter n, not a line
            // break.
            if (next == u'\\') {
                r += u'\\';
                ++i;
                continue;
            }
            if (next == u'n') {
                r += u'\n';
                ++i;
                continue;
            }
        }
        r += c;
    }
    return r;
}
