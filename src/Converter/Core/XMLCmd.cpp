/*
 * Builds the command-line keys of a converter from XML and answers how each key is shown in the
 * help. The constructor creates the option set, adds the key that picks the target format, then
 * reads the examples and keys of the command element; the option set has to be there first,
 * because enumerated key values are resolved against its properties. Later the overridden queries
 * look at the key's description element and fall back to the base class when it doesn't decide.
 * FormatVariant turns a value into text by a pattern, and registerXMLCmd installs the factory that
 * ties a key set to a project.
 */
#include "Converter/Core/XMLCmd.h"

#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Common/xRtti.h"
#include "Common/xXML.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QLocale>
#include <QPointer>
#include <vector>

namespace {

bool sameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

TxmlNode *descriptionNode(const TCommandRecord &Rec)
{
    return static_cast<TxmlNode *>(Rec.UserData);
}

// The object and property a key's path names, walked from an option set: object properties lead
// on, a name an option set does not publish is one of its nested option objects, and a nested
// object that does not exist leaves the property on the option set itself. Null when the walk
// meets a missing object.
QObject *resolvePath(TCustomProperties *Set, const QString &Path, PPropInfo &Prop)
{
    Prop = nullptr;
    if (!Set || Path.isEmpty())
        return nullptr;
    const QStringList parts = Path.split(u'.');
    QObject *obj = Set;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const PPropInfo p = GetPropInfo(obj, parts.at(i));
        if (p && p->Kind == tkClass) {
            obj = GetObjectProp(obj, p);
            if (!obj)
                return nullptr;
            continue;
        }
        auto *set = qobject_cast<TCustomProperties *>(obj);
        if (p || !set)
            return nullptr;
        if (TPersistent *nested = set->FindProperty(parts.at(i))) {
            obj = nested;
            continue;
        }
        // For Page.Margin with no nested object Page, the last name, Margin, is looked up on the
        // option set itself.
        obj = Set;
        break;
    }
    // The object is returned even when it has no such property; Prop is then null, so callers have
    // to test Prop as well.
    Prop = GetPropInfo(obj, parts.last());
    return obj;
}

[[noreturn]] void badFormat(const QString &Pattern)
{
    throw EConvertError(
        (QStringLiteral("Format '") + Pattern + QStringLiteral("' invalid or incompatible with argument"))
            .toStdString());
}

enum TArgKind { akInteger, akFloat, akText };

TArgKind argKind(const Variant &V)
{
    switch (V.type()) {
    case varInteger:
    case varLongWord:
    case varInt64:
    case varBoolean:
        return akInteger;
    case varDouble:
        return akFloat;
    case varUString:
        return akText;
    default:
        throw EConvertError("Unsuported variant type");
    }
}

// Mantissa with Digits significant digits and an exponent of at least three digits.
QString scientific(double Value, int Digits, const QLocale &Locale)
{
    // The precision of QString::number counts digits after the point, hence one less than Digits.
    // For 1500 with 3 digits this gives 1.50E+03, and the padding below makes it 1.50E+003.
    QString s = QString::number(Value, 'E', std::max(Digits, 1) - 1);
    const qsizetype e = s.indexOf(u'E');
    QString mantissa = s.left(e);
    QString exponent = s.mid(e + 1);
    const QChar sign = exponent.startsWith(u'-') ? u'-' : u'+';
    exponent = exponent.mid(exponent.front() == u'-' || exponent.front() == u'+' ? 1 : 0);
    while (exponent.size() < 3)
        exponent.prepend(u'0');
    mantissa.replace(u'.', Locale.decimalPoint());
    return mantissa + u'E' + sign + exponent;
}

} // namespace

QString FormatVariant(const QString &Pattern, const std::vector<Variant> &Args)
{
    const QLocale locale;
    QString out;
    size_t next = 0;
    const qsizetype n = Pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Pattern.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (++i >= n)
            badFormat(Pattern);
        if (Pattern.at(i) == u'%') {
            out += u'%';
            continue;
        }
        const auto number = [&](int &Value) {
            bool any = false;
            Value = 0;
            while (i < n && Pattern.at(i).isDigit() && Pattern.at(i).unicode() < 128) {
                // The cap keeps a long run of digits from overflowing int and bounds the padding;
                // the remaining digits are still consumed.
                Value = std::min(Value * 10 + (Pattern.at(i).unicode() - u'0'), 100000);
                ++i;
                any = true;
            }
            return any;
        };
        int width = -1;
        int precision = -1;
        bool left = false;
        int value = 0;
        if (number(value)) {
            // The first number is an index only when a colon follows, otherwise it is the width.
            // An index also moves the running position: after %1:s a plain %s takes Args[2].
            if (i < n && Pattern.at(i) == u':') {
                next = size_t(value);
                ++i;
            } else {
                width = value;
            }
        }
        if (width < 0) {
            if (i < n && Pattern.at(i) == u'-') {
                left = true;
                ++i;
            }
            if (number(value))
                width = value;
        }
        if (i < n && Pattern.at(i) == u'.') {
            ++i;
            if (!number(precision))
                precision = 0;
        }
        if (i >= n || next >= Args.size())
            badFormat(Pattern);
        const Variant &arg = Args[next++];
        const TArgKind kind = argKind(arg);
        QString text;
        switch (Pattern.at(i).toLower().unicode()) {
        case u'd':
        case u'u':
        case u'x': {
            if (kind != akInteger)
                badFormat(Pattern);
            const qint64 v = arg.toInt64();
            const QChar type = Pattern.at(i).toLower();
            const bool wide = arg.type() == varInt64;
            // Negating as unsigned gives the right magnitude even for the smallest 64-bit value,
            // where signed negation would overflow. For u and x, arguments other than varInt64 are
            // cut to 32 bits, so an integer -1 prints as 4294967295 or FFFFFFFF and not as a
            // 64-bit number.
            if (type == u'd')
                text = QString::number(v < 0 ? -quint64(v) : quint64(v));
            else if (type == u'u')
                text = QString::number(wide ? quint64(v) : quint64(quint32(v)));
            else
                text = QString::number(wide ? quint64(v) : quint64(quint32(v)), 16).toUpper();
            if (precision > text.size())
                text.prepend(QString(precision - text.size(), u'0'));
            // The sign is added after the zeros so that it isn't counted in the precision: -5 with
            // %.4d gives -0005.
            if (type == u'd' && v < 0)
                text.prepend(u'-');
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            if (kind != akFloat)
                badFormat(Pattern);
            const double v = arg.toDouble();
            switch (Pattern.at(i).toLower().unicode()) {
            case u'e':
                text = scientific(v, precision < 0 ? 15 : precision, locale);
                break;
            case u'f':
                // Only the decimal point follows the locale here; the n form below goes through
                // QLocale and can also group thousands.
                text = QString::number(v, 'f', precision < 0 ? 2 : precision)
                           .replace(u'.', locale.decimalPoint());
                break;
            case u'g':
                text = QString::number(v, 'g', precision < 0 ? 15 : std::max(precision, 1))
                           .replace(u'e', u'E')
                           .replace(u'.', locale.decimalPoint());
                break;
            case u'n':
                text = locale.toString(v, 'f', precision < 0 ? 2 : precision);
                break;
            default:
                text = locale.toCurrencyString(v, QString(), precision < 0 ? 2 : precision);
                break;
            }
            break;
        }
        case u's':
            if (kind != akText)
                badFormat(Pattern);
            text = arg.toString();
            if (precision >= 0 && precision < text.size())
                text.truncate(precision);
            break;
        default:
            badFormat(Pattern);
        }
        if (width > text.size())
            text =
                left ? text + QString(width - text.size(), u' ') : QString(width - text.size(), u' ') + text;
        out += text;
    }
    return out;
}

// --- TXMLPropertyFormat

TXMLPropertyFormat::TXMLPropertyFormat(TConverterCommandKeys *Owner, const QString &SourcePath,
                                       const QString &PropertyPath)
{
    TCustomProperties *props = Owner ? Owner->Properties() : nullptr;
    PPropInfo prop = nullptr;
    // The source path is tried only when the walk along the property path returns no object, as
    // for an empty path. FValues stays empty unless the property found is an enumeration, and that
    // decides how Add treats its values.
    if (!resolvePath(props, PropertyPath, prop))
        resolvePath(props, SourcePath, prop);
    if (prop && prop->Kind == tkEnumeration)
        FValues = prop->EnumNames();
}

void TXMLPropertyFormat::Add(const Variant &Value, const QString &LongName, const QString &ShortName,
                             const QString &Description)
{
    const QString description = Description.toHtmlEscaped();
    if (FValues.isEmpty()) {
        TPropertyFormat::Add(Value, LongName, ShortName, description);
        return;
    }
    // For an enumeration the text is matched against the names, ignoring case, and the position is
    // stored: with names A, B, C the value b becomes 1. A value that matches no name, or isn't
    // text, is not added.
    const QString name = Value.type() == varUString ? Value.toString() : QString();
    for (int i = 0; i < FValues.size(); ++i)
        if (sameText(FValues.at(i), name)) {
            TPropertyFormat::Add(Variant(i), LongName, ShortName, description);
            return;
        }
}

// --- TConverterPropertyFormat

QString TConverterPropertyFormat::GetValueHelp(const TPropertyRecord &Rec)
{
    // The phrase is translated before the name is put in, so the lookup uses the fixed text with
    // its placeholder.
    const QString text = Rec.Description.isEmpty()
                             ? _(QStringLiteral("convert to %s")).replace(QStringLiteral("%s"), Rec.LongName)
                             : _(Rec.Description);
    return HTMLEscape(text);
}

// --- TXMLCommandKeys

TXMLCommandKeys::TXMLCommandKeys(TxmlNode *CmdNode, TxmlNode *ConvertersNode, TxmlNode *FilterNode)
    : TConverterCommandKeys(nullptr), FCmdXML(CmdNode)
{
    const QMetaObject *cls = DefaultPropertiesClass();
    if (!cls)
        throw std::runtime_error("PropertiesClass not defined");
    // The command-line constructor when the class has one.
    QObject *obj = cls->newInstance(Q_ARG(TPropertiesCreateMode, pcmCreateCmd));
    // newInstance returns null when no invokable constructor takes the argument, so the one
    // without arguments is tried next.
    if (!obj)
        obj = cls->newInstance();
    auto *props = qobject_cast<TCustomProperties *>(obj);
    if (!props) {
        delete obj;
        throw std::runtime_error("PropertiesClass not defined");
    }
    FOwnedProperties.reset(props);
    // This has to come before the keys are read: TXMLPropertyFormat asks its owner for
    // Properties() to find the enumeration names.
    SetProperties(props);

    // The convert key is added before the command element is read, so a key element there with the
    // name c and the ignore option can remove it.
    if (ConvertersNode)
        AddConvertTypeKey(ConvertersNode);
    if (FilterNode)
        FFilter = SchemeSourceFilter(FilterNode);
    if (FCmdXML) {
        AcceptRelativePaths = FCmdXML->ValueBool(QByteArrayLiteral("relative_paths"));
        NoDestination = FCmdXML->Values(QByteArrayLiteral("options"))
                            .contains(QLatin1String("no_destination"), Qt::CaseInsensitive);
        ReadCmdNode();
    }
}

TXMLCommandKeys::~TXMLCommandKeys() = default;

void TXMLCommandKeys::AddConvertTypeKey(TxmlNode *ConvertersNode)
{
    auto values = std::make_unique<TConverterPropertyFormat>();
    // Depth first in document order: a target's own targets follow it.
    std::vector<TxmlNode *> pending;
    const auto pushChildren = [&pending](TxmlNode *Node) {
        // Children are pushed last to first because the stack is popped from its end: for targets
        // A (holding A1) and B the order is A, A1, B.
        for (int i = Node->Count() - 1; i >= 0; --i)
            pending.push_back(Node->GetNodes(i));
    };
    pushChildren(ConvertersNode);
    while (!pending.empty()) {
        TxmlNode *node = pending.back();
        pending.pop_back();
        // Skipping a node here skips everything below it as well, since its children are never
        // pushed. A convert node with an empty value is not listed itself, but its children still
        // are.
        if (!node->IsName(QByteArrayLiteral("convert")) ||
            node->Values(QByteArrayLiteral("options")).contains(QLatin1String("nocmd"), Qt::CaseInsensitive))
            continue;
        const QString value = node->Values(QByteArrayLiteral("value"));
        if (!value.isEmpty()) {
            TxmlNode *wizard = node->FindNode(QByteArrayLiteral("wizard"));
            values->Add(Variant(value), value, value,
                        wizard ? wizard->Values(QByteArrayLiteral("caption")) : QString());
        }
        pushChildren(node);
    }
    Add(QStringLiteral("ConvertTypeCmd"), QStringLiteral("c"), QStringLiteral("Convert to"),
        std::move(values));
}

void TXMLCommandKeys::ReadCmdNode()
{
    for (TxmlNode *node : *FCmdXML) {
        if (node->IsName(QByteArrayLiteral("example"))) {
            QString text = xmlAnsiToString(node->Value()).trimmed();
            text.replace(u'{', u'<');
            text.replace(u'}', u'>');
            AddExample(text, 0);
        } else if (node->IsName(QByteArrayLiteral("key"))) {
            ReadKey(node);
        }
    }
}

void TXMLCommandKeys::ReadKey(TxmlNode *Node)
{
    const QString name = Node->Values(QByteArrayLiteral("name"));
    const QString property = Node->Values(QByteArrayLiteral("property"));
    const bool ignore =
        Node->Values(QByteArrayLiteral("options")).contains(QLatin1String("ignore"), Qt::CaseInsensitive);
    // The first key with a name wins and a later one is dropped. With the ignore option the
    // earlier key is removed and nothing is added, which leaves the name free for a key element
    // further down.
    if (const PCommandRecord existing = FindCommand(name)) {
        if (ignore)
            Delete(existing);
        return;
    }
    if (ignore)
        return;

    std::unique_ptr<TXMLPropertyFormat> values;
    for (TxmlNode *sub : *Node) {
        if (!sub->IsName(QByteArrayLiteral("subkey")))
            continue;
        // Made at the first subkey, so a key without subkeys passes a null format to Add.
        if (!values)
            values = std::make_unique<TXMLPropertyFormat>(this, Node->Values(QByteArrayLiteral("source")),
                                                          property);
        const QString subName = sub->Values(QByteArrayLiteral("name"));
        QString longName = subName;
        QString shortName = subName;
        // Parentheses mark the short form inside the long one: (h)igh gives the long name high and
        // the short name h. Without a proper pair both names are the whole text.
        const qsizetype open = subName.indexOf(u'(');
        const qsizetype close = subName.indexOf(u')', open + 1);
        if (open >= 0 && close > open) {
            longName.remove(u'(').remove(u')');
            shortName = subName.mid(open + 1, close - open - 1);
        }
        QString value = sub->Values(QByteArrayLiteral("value"));
        // For an enumerated property this fallback has to be one of the enumeration names,
        // otherwise the subkey is dropped by Add.
        if (value.isEmpty())
            value = shortName;
        values->Add(Variant(value), longName, shortName, sub->Values(QByteArrayLiteral("desc")));
    }
    // The description element, null when there is none, goes along with the key; the queries below
    // read their attributes from it through descriptionNode.
    const PCommandRecord rec = Add(property, name, Node->Values(QByteArrayLiteral("desc")).toHtmlEscaped(),
                                   std::move(values), Node->FindNode(QByteArrayLiteral("description")));
    // A backslash followed by the letter n in the attribute stands for a line break and becomes a
    // br tag.
    if (TxmlNode *comment = Node->FindNode(QByteArrayLiteral("comment")))
        rec->Comment = comment->Values(QByteArrayLiteral("value"))
                           .replace(QStringLiteral("\\n"), QStringLiteral("<br>"));
}

bool TXMLCommandKeys::IsKeyVisible(const TCommandRecord &Rec)
{
    TxmlNode *node = descriptionNode(Rec);
    // When the help attribute is present it decides alone, whatever the base class would answer.
    if (node && node->ValueExists(QByteArrayLiteral("help")))
        return node->ValueBool(QByteArrayLiteral("help"));
    return TConverterCommandKeys::IsKeyVisible(Rec);
}

bool TXMLCommandKeys::IsKeyEnabled(QObject *Owner, const TCommandRecord &Rec)
{
    TxmlNode *node = descriptionNode(Rec);
    if (!node || !node->ValueExists(QByteArrayLiteral("visible")))
        return TConverterCommandKeys::IsKeyEnabled(Owner, Rec);
    const QString visible = node->Values(QByteArrayLiteral("visible"));
    if (sameText(visible, QStringLiteral("false")))
        return false;
    // The name of an ordinal property of the owner: shown while it is on.
    const PPropInfo prop = Owner ? GetPropInfo(Owner, visible) : nullptr;
    // A name that leads to no readable ordinal property disables the key, as does a missing owner.
    if (!prop || !prop->Readable || prop->Kind == tkClass || prop->Kind == tkFloat ||
        prop->Kind == tkLString || prop->Kind == tkWString)
        return false;
    // Only the value 1 counts as on, so an enumeration at position 2 leaves the key disabled.
    return GetOrdProp(Owner, prop) == 1;
}

QString TXMLCommandKeys::GetKeyCaption(const TCommandRecord &Rec)
{
    TxmlNode *node = descriptionNode(Rec);
    if (node && node->ValueExists(QByteArrayLiteral("caption")))
        return HTMLEscape(_(node->Values(QByteArrayLiteral("caption"))), 1);
    return TConverterCommandKeys::GetKeyCaption(Rec);
}

QString TXMLCommandKeys::FormatKeyValue(const Variant &Value, const TCommandRecord &Rec)
{
    TxmlNode *node = descriptionNode(Rec);
    // The pattern gets this single value, so a second specifier throws, and the letter has to fit
    // the value's type. For example %.1f mm turns 2.5 into 2.5 mm where the locale uses a point.
    if (node && node->ValueExists(QByteArrayLiteral("value_format")))
        return FormatVariant(node->Values(QByteArrayLiteral("value_format")), {Value});
    return TConverterCommandKeys::FormatKeyValue(Value, Rec);
}

void registerXMLCmd()
{
    // Key sets made through the factory are of this class once this has run. The project is
    // attached after the constructor has returned, so the convert type handler is not yet set
    // while the keys are being read.
    CommandKeysFactory() = [](TProjectData *Project, TxmlNode *Cmd, TxmlNode *Converters, TxmlNode *Filter) {
        auto keys = std::make_shared<TXMLCommandKeys>(Cmd, Converters, Filter);
        if (Project) {
            TCustomProperties *props = keys->Properties();
            Project->CommandKeysProperties = props;
            // The handler holds the project through a QPointer, which turns null when the project
            // is destroyed; a key set that outlives it then leaves Value as it was.
            props->OnGetConvertType = [project = QPointer<TProjectData>(Project)](TCustomProperties *Sender,
                                                                                  QString &Value) {
                if (project)
                    project->PropertyGetConvertType(Sender, Value);
            };
        }
        return std::shared_ptr<TCommandKeys>(std::move(keys));
    };
}
