/*
 * Keeps settings as a tree of XML elements and works on one current key at a time. A caller opens
 * a key by path, which sets FNode, and the typed readers and writers then convert between values
 * and the text stored under that element. FRoot and FNode are plain pointers into a tree that is
 * owned here or kept alive elsewhere, so replacing the tree must reset both. Changes stay in
 * memory until Flush writes them to the stream or file. Loading builds a complete new tree before
 * the old one is given up, and records whether the file looked damaged so that Flush can leave it
 * alone.
 */
#include "Common/xXMLIni.h"
#include "Platform/AtomicFile.h"

#include "Common/xXML.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <cctype>
#include <limits>

namespace {

QByteArray ansi(const QString &s)
{
    return s.toUtf8();
}

// Empty parts are dropped, so "\A\\B" gives the steps A and B. A leading backslash therefore
// leaves no trace here; startNode is what gives it a meaning.
QStringList keySteps(const QString &key)
{
    return key.split(u'\\', Qt::SkipEmptyParts);
}

// Lines as a text list splits them: CR LF, CR or LF end a line; a final break adds no line.
QStringList textLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one break: without this step "a\r\nb" would give an extra empty line
        // between a and b. An empty line in the middle is kept, so "a\n\nb" gives three lines.
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Strips spaces and all characters below them from both ends, and leaves those in the middle
// alone. Text made only of such characters becomes empty.
QString trimControls(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Integer text: leading spaces, an optional sign, decimal digits or hexadecimal after
// "$", "x" or "0x". Hexadecimal wraps to 32 bits like the stored values expect.
bool parseInt(QStringView s, int &out)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    bool hex = false;
    if (i < s.size() && (s.at(i) == u'$' || s.at(i) == u'x' || s.at(i) == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s.at(i) == u'0' && (s.at(i + 1) == u'x' || s.at(i + 1) == u'X')) {
        hex = true;
        i += 2;
    }
    // A sign or a prefix with no digit after it is not a number, so "-", "$" and "0x" all fail.
    if (i >= s.size())
        return false;
    quint64 value = 0;
    for (; i < s.size(); ++i) {
        const int d = hex ? hexDigit(s.at(i))
                          : (s.at(i).isDigit() && s.at(i).unicode() < 128 ? s.at(i).unicode() - u'0' : -1);
        if (d < 0)
            return false;
        value = value * (hex ? 16 : 10) + quint64(d);
        // The limit is tested after each digit, so the 64-bit value can never overflow however
        // long the text is. Decimal digits may reach 2147483648, one more than the largest int,
        // because that magnitude is valid with a minus sign; the check after the loop rejects it
        // without one.
        if (value > (hex ? quint64(0xFFFFFFFFu) : quint64(std::numeric_limits<int>::max()) + 1))
            return false;
    }
    // The 32 bits are taken as they are: "$FFFFFFFF" gives -1, and "-$1" also gives -1, since 0 -
    // 1 wraps to FFFFFFFF.
    if (hex) {
        const quint32 bits = quint32(value);
        out = int(negative ? quint32(0u - bits) : bits);
        return true;
    }
    if (!negative && value > quint64(std::numeric_limits<int>::max()))
        return false;
    out = negative ? int(-qint64(value)) : int(value);
    return true;
}

// Text that fails to parse as a whole gives the default, so "12abc" does not yield 12 and neither
// does "12" with a space after it.
int intDef(QStringView s, int def)
{
    int v = 0;
    return parseInt(s, v) ? v : def;
}

// True when the bytes hold only white space, XML declarations, processing instructions,
// document type lines and comments: what an empty store writes.
bool onlyProlog(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    // Returns the position just past the text searched for, or null when it does not occur. An
    // unterminated comment or declaration thus makes the whole check fail.
    auto find = [&](const char *from, std::string_view what) -> const char * {
        const std::string_view rest(from, size_t(end - from));
        const size_t at = rest.find(what);
        return at == std::string_view::npos ? nullptr : from + at + what.size();
    };
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0 || c == 9 || c == 10 || c == 13 || c == 32) {
            ++p;
            continue;
        }
        // Comments must be tested before the general "<!" case. In "<!-- a>b -->" that case would
        // stop at the first ">" and then take the b for content.
        if (end - p >= 4 && std::memcmp(p, "<!--", 4) == 0)
            p = find(p + 4, "-->");
        else if (end - p >= 2 && std::memcmp(p, "<?", 2) == 0)
            p = find(p + 2, "?>");
        else if (end - p >= 2 && std::memcmp(p, "<!", 2) == 0)
            p = find(p + 2, ">");
        else
            return false;
        if (!p)
            return false;
    }
    return true;
}

// An element whose name could stand in a settings file (a UTF-16 file, read byte by byte,
// gives names holding zero bytes).
bool isSettingsElement(const TxmlNode *node)
{
    const std::string_view name = node->NameView();
    if (node->NodeType() != xnText || name.empty())
        return false;
    // Bytes from 0x80 up are accepted as a first character because names are UTF-8 and may begin
    // with a letter outside ASCII. A digit or a hyphen is refused.
    const unsigned char first = static_cast<unsigned char>(name.front());
    if (!(std::isalpha(first) || first == '_' || first == ':' || first >= 0x80))
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Looks at the direct children of the root only; one plausible element is enough for the file to
// count as settings.
bool hasElement(const TxmlNode *root)
{
    return std::any_of(root->begin(), root->end(), isSettingsElement);
}

// Reads a settings file into a new tree. A missing file gives an empty tree; a file that
// exists but cannot be read raises. Damaged: the file holds content but no element.
std::unique_ptr<TxmlNode> loadTree(const QString &fileName, bool &damaged)
{
    damaged = false;
    auto tree = std::make_unique<TxmlNode>();
    tree->SetName(QByteArrayLiteral("Root"));
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return tree;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(fileName).isDir())
        throw EXMLFileError(QStringLiteral("Cannot open file \"%1\". %2")
                                .arg(QDir::toNativeSeparators(fileName), file.errorString())
                                .toStdString());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got, so a failure shows only in error(). Without this test a
    // partly read file would pass for the whole one, and a later Flush would write the shortened
    // tree over it.
    if (file.error() != QFileDevice::NoError)
        throw EXMLFileError(QStringLiteral("Cannot read file \"%1\". %2")
                                .arg(QDir::toNativeSeparators(fileName), file.errorString())
                                .toStdString());
    TxmlParser parser(tree.get());
    parser.LoadFromBytes(bytes);
    // Both tests are needed: an empty file or one with only a declaration has no element either,
    // yet it holds nothing to lose and may be overwritten.
    damaged = !hasElement(tree.get()) && !onlyProlog(bytes);
    return tree;
}

// The walk starts at the parent, so a node is not its own ancestor and MoveKey has to compare the
// two nodes separately. A null node gives false.
bool isAncestor(const TxmlNode *ancestor, const TxmlNode *node)
{
    for (const TxmlNode *p = node ? node->Parent() : nullptr; p; p = p->Parent()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// Whether node is root or one of its descendants (without touching a stale pointer).
bool inTree(const TxmlNode *root, const void *node)
{
    if (!root)
        return false;
    std::vector<const TxmlNode *> stack{root};
    while (!stack.empty()) {
        const TxmlNode *n = stack.back();
        stack.pop_back();
        if (n == node)
            return true;
        for (const TxmlNode *child : *n)
            stack.push_back(child);
    }
    return false;
}

IXMLNodePtr view(TxmlNode *node)
{
    return MakeXMLNode(node);
}

TxmlNode *nodeBehind(const IXMLNodePtr &value)
{
    return NativeNode(value);
}

void clearAttributes(TxmlNode *node)
{
    if (TStrAttrHash *attr = node->Attr())
        attr->Clear();
}

} // namespace

IXMLIniPtr TXMLIni::Create(const QString &FileName)
{
    auto ini = std::make_shared<TXMLIni>();
    // A new store has neither file name nor stream, so this call flushes nothing and goes straight
    // to loading. With an empty name it returns early and the empty tree from the constructor
    // stays.
    ini->SetFileName(FileName);
    return ini;
}

IXMLIniPtr TXMLIni::Create(QIODevice *Stream)
{
    auto ini = std::make_shared<TXMLIni>();
    if (Stream) {
        TxmlParser parser(ini->FRoot);
        parser.LoadFromStream(Stream);
    }
    // The stream is not owned and must outlive any later Flush. With a null stream the store is
    // empty and Flush returns false until a file name is set.
    ini->FStream = Stream;
    return ini;
}

IXMLIniPtr TXMLIni::Create(TxmlNode *Node)
{
    auto ini = std::make_shared<TXMLIni>();
    // The tree made by the constructor is dropped, and FRoot is pointed at the caller's node in
    // the next step. That node must outlive the store.
    ini->FOwnedTree.reset();
    ini->FRoot = Node;
    ini->FNode = nullptr;
    return ini;
}

IXMLIniPtr TXMLIni::Create(const IXMLIniPtr &XMLIni)
{
    auto ini = std::make_shared<TXMLIni>();
    ini->FOwnedTree.reset();
    if (XMLIni) {
        ini->FRoot = nodeBehind(XMLIni->GetRoot());
        ini->FNode = nodeBehind(XMLIni->GetCurrent());
        ini->FFileName = XMLIni->GetFileName();
        // The holder keeps the first store alive, and with it a tree that store owns. Both stores
        // then see each other's changes, but each moves its own current key.
        ini->FTreeHolder = XMLIni;
        // A second store must not overwrite a file the first one refused to replace.
        if (auto other = std::dynamic_pointer_cast<TXMLIni>(XMLIni))
            ini->FDamaged = other->FDamaged;
    } else {
        ini->FRoot = nullptr;
        ini->FNode = nullptr;
    }
    return ini;
}

TXMLIni::TXMLIni() : FOwnedTree(std::make_unique<TxmlNode>())
{
    FOwnedTree->SetName(QByteArrayLiteral("Root"));
    FRoot = FOwnedTree.get();
    FNode = FRoot;
}

// Defined here because the owned tree can only be destroyed where TxmlNode is a complete type.
// Nothing is saved at this point, so a caller who wants to keep changes must call Flush first.
TXMLIni::~TXMLIni() = default;

void TXMLIni::setOwnedTree(std::unique_ptr<TxmlNode> Tree)
{
    // Cleared first because the assignment below destroys the former tree and every key in it.
    // Afterwards the root is current, so value calls raise until a key is opened.
    FNode = nullptr;
    FOwnedTree = std::move(Tree);
    FRoot = FOwnedTree.get();
    FNode = FRoot;
}

void TXMLIni::SetFileName(const QString &Value)
{
    // Pending changes go to the old target before its tree is replaced. Setting the same name
    // again therefore saves but does not read the file anew; Reload does that.
    if (!FFileName.isEmpty() || FStream)
        Flush();
    if (Value == FFileName)
        return;
    bool damaged = false;
    // Loading may raise, so it comes before any member is changed: on an error the store keeps its
    // old name, tree and current key.
    std::unique_ptr<TxmlNode> tree = loadTree(Value, damaged);
    FStream = nullptr;
    FFileName = Value;
    setOwnedTree(std::move(tree));
    FDamaged = damaged;
}

// Discards changes that were not flushed and closes the current key. If loading raises, the tree
// in memory stays as it was.
void TXMLIni::Reload()
{
    bool damaged = false;
    std::unique_ptr<TxmlNode> tree = loadTree(FFileName, damaged);
    FStream = nullptr;
    setOwnedTree(std::move(tree));
    FDamaged = damaged;
}

void TXMLIni::SetKeyNode(const IXMLNodePtr &Value)
{
    FNode = nodeBehind(Value);
}

IXMLNodePtr TXMLIni::GetKeyNode() const
{
    return view(FNode);
}

IXMLNodePtr TXMLIni::GetRoot() const
{
    return view(FRoot);
}

// Neither the current key nor the owned tree is touched, so a key under the former root stays
// current until another one is opened.
void TXMLIni::SetRoot(const IXMLNodePtr &Value)
{
    FRoot = nodeBehind(Value);
}

void TXMLIni::SetBookmark(TXMLIniBookmark Value)
{
    // A handle of a key deleted since must not become current.
    FNode = inTree(FRoot, Value) ? static_cast<TxmlNode *>(const_cast<void *>(Value)) : nullptr;
}

TxmlNode *TXMLIni::valueKey() const
{
    if (!FNode || FNode == FRoot)
        throw IniException();
    return FNode;
}

TxmlNode *TXMLIni::listKey() const
{
    if (!FNode)
        throw IniException();
    return FNode;
}

// A leading backslash means relative to the current key, and a path without one starts at the
// root. With A\B current, "\C" leads to A\B\C but "C" to a key directly under the root. With no
// current key both forms start at the root.
TxmlNode *TXMLIni::startNode(const QString &Key) const
{
    if (Key.startsWith(u'\\') && FNode)
        return FNode;
    return FRoot;
}

void TXMLIni::SectionClear()
{
    TxmlNode *key = valueKey();
    key->Clear();
    clearAttributes(key);
}

void TXMLIni::SectionDelete()
{
    TxmlNode *key = valueKey();
    // The current key is given up before the element goes, so FNode never points at a removed
    // node. Value calls raise until another key is opened.
    FNode = nullptr;
    key->Remove();
}

// Counts the values of the current key, not its child keys. Unlike the readers it does not raise
// without a key but returns 0.
int TXMLIni::SectionCount() const
{
    return FNode ? FNode->AttrCount() : 0;
}

bool TXMLIni::Flush()
{
    if (FReadOnly || !FRoot)
        return false;
    // Every failure, exceptions included, is reported as false, so callers must look at the result
    // to know whether the settings were stored.
    try {
        if (FStream) {
            const QByteArray bytes = FRoot->SaveToBytes();
            return FStream->write(bytes) == bytes.size();
        }
        // A file we could not read is kept as it is rather than replaced by what we made of it.
        if (FFileName.isEmpty() || FDamaged)
            return false;
        if (!QDir().mkpath(QFileInfo(FFileName).absolutePath()))
            return false;
        // The tree is turned into bytes before the file is touched, so an error while doing so
        // leaves the existing file unchanged.
        return WriteFileAtomic(FFileName, FRoot->SaveToBytes());
    } catch (...) {
        return false;
    }
}

void TXMLIni::AddItem(const QString &, const QString &)
{
    throw std::runtime_error("not implemented");
}

// Moves the current key as far down the path as elements exist, even when it fails: if only A
// exists, "A\B\C" returns false with A current. OpenKey instead leaves no key current after a
// failure.
bool TXMLIni::FindKey(const QString &Key)
{
    TxmlNode *node = startNode(Key);
    FNode = node;
    if (!node)
        return false;
    for (const QString &step : keySteps(Key)) {
        TxmlNode *child = node->FindNode(ansi(step));
        if (!child)
            return false;
        node = child;
        FNode = node;
    }
    return true;
}

bool TXMLIni::OpenKey(const QString &Key, bool CanCreate, int Index)
{
    // The start must be found before FNode is cleared, because a relative path begins at the
    // current key.
    TxmlNode *node = startNode(Key);
    FNode = nullptr;
    if (!node)
        return false;
    const QStringList steps = keySteps(Key);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QByteArray name = ansi(steps.at(i));
        TxmlNode *child = nullptr;
        // Index applies to the last step only and picks among children of the same name; parents
        // are always the first match. FindNode takes the position by reference, hence the local
        // copy.
        if (i == steps.size() - 1) {
            int from = Index;
            child = node->FindNode(name, from);
        } else {
            child = node->FindNode(name);
        }
        if (!child) {
            if (!CanCreate)
                return false;
            child = node->Add(name);
        }
        node = child;
    }
    FNode = node;
    return true;
}

bool TXMLIni::OpenKey(const QString &Key, const QString &AttrValues, bool CanCreate)
{
    TxmlNode *start = startNode(Key);
    FNode = nullptr;
    const QStringList steps = keySteps(Key);
    if (!start || steps.isEmpty())
        return false;
    TxmlNode *node = start;
    // This first pass only searches, so a failed lookup without CanCreate leaves the tree
    // unchanged.
    for (qsizetype i = 0; node && i + 1 < steps.size(); ++i)
        node = node->FindNode(ansi(steps.at(i)));
    const QByteArray last = ansi(steps.back());
    if (TxmlNode *found = node ? node->FindNode(last, AttrValues) : nullptr) {
        FNode = found;
        return true;
    }
    if (!CanCreate)
        return false;
    node = start;
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        const QByteArray name = ansi(steps.at(i));
        TxmlNode *child = node->FindNode(name);
        node = child ? child : node->Add(name);
    }
    // The last step is always added as a new element, even beside others of the same name, because
    // none of those matched the wanted attributes. Its parents are reused where they exist.
    TxmlNode *key = node->Add(last);
    // Every line is stored, so that the same call finds this key next time.
    for (const QString &line : textLines(AttrValues)) {
        // Only the first equals sign separates, so "a=b=c" stores b=c under a. Lines without a
        // name or without a sign are skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            key->SetValues(ansi(line.left(eq)), line.mid(eq + 1));
    }
    FNode = key;
    return true;
}

IXMLNodePtr TXMLIni::MoveKey(const QString &Key, const QString &NewKey)
{
    OpenKey(Key, true);
    TxmlNode *source = FNode;
    // The source is now the current key, so a NewKey with a leading backslash is looked up below
    // it.
    OpenKey(NewKey, true);
    TxmlNode *target = FNode;
    if (!source || source == FRoot || !target || target == FRoot)
        throw IniException();
    // Emptying the target would destroy the key being renamed.
    if (target == source || isAncestor(target, source))
        throw std::invalid_argument("A key cannot be moved onto itself or onto a key that contains it");
    target->Clear();
    clearAttributes(target);
    source->Parent()->Add(target);
    const QByteArray oldName = source->Name();
    source->SetName(target->Name());
    target->SetName(oldName);
    FNode = target;
    return view(target);
}

void TXMLIni::WriteString(const QString &Name, const QString &Value)
{
    valueKey()->SetValues(ansi(Name), Value);
}

QString TXMLIni::ReadString(const QString &Name, const QString &Default) const
{
    const QString value = valueKey()->Values(ansi(Name));
    // An empty value cannot be told from a missing one: after writing "" the next read returns the
    // default.
    return value.isEmpty() ? Default : value;
}

void TXMLIni::WriteInteger(const QString &Name, int Value)
{
    valueKey()->SetValues(ansi(Name), QString::number(Value));
}

int TXMLIni::ReadInteger(const QString &Name, int Default) const
{
    return intDef(valueKey()->Values(ansi(Name)), Default);
}

void TXMLIni::WriteBool(const QString &Name, bool Value)
{
    valueKey()->SetValues(ansi(Name), Value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool TXMLIni::ReadBool(const QString &Name, bool Default) const
{
    const QString value = valueKey()->Values(ansi(Name));
    if (value.isEmpty())
        return Default;
    // The default covers only a missing or empty value. Other text, such as "yes", reads as false
    // even when the default is true.
    return value == u"1" || value.compare(u"true", Qt::CaseInsensitive) == 0;
}

QRect TXMLIni::ReadRect(const QString &Name, const QRect &Default) const
{
    QString text = valueKey()->Values(ansi(Name)).trimmed();
    if (text.isEmpty())
        return Default;
    if (QStringView(u"([{").contains(text.front()))
        text.remove(0, 1);
    if (!text.isEmpty() && QStringView(u")]}").contains(text.back()))
        text.chop(1);
    int v[4];
    // Starting from the default's corners lets each field fall back by itself. "[5,,20]" with the
    // default 1,2,3,4 gives 5,2,20,4: the second field is empty and the fourth is absent.
    Default.getCoords(&v[0], &v[1], &v[2], &v[3]);
    const QStringList fields = text.split(u',');
    for (qsizetype i = 0; i < 4 && i < fields.size(); ++i)
        v[i] = intDef(QStringView(fields.at(i)).trimmed().left(10), v[i]);
    QRect r;
    r.setCoords(v[0], v[1], v[2], v[3]);
    return r;
}

void TXMLIni::WriteRect(const QString &Name, const QRect &Value)
{
    int l, t, r, b;
    Value.getCoords(&l, &t, &r, &b);
    valueKey()->SetValues(ansi(Name), QStringLiteral("[%1,%2,%3,%4]").arg(l).arg(t).arg(r).arg(b));
}

QPoint TXMLIni::ReadPoint(const QString &Name, const QPoint &Default) const
{
    const QString text = valueKey()->Values(ansi(Name));
    // Without a comma the whole text is taken as x and y falls back to its default: "3" with the
    // default (1,2) gives (3,2).
    const qsizetype comma = text.indexOf(u',');
    QStringView x = comma < 0 ? QStringView(text) : QStringView(text).left(comma);
    QStringView y = comma < 0 ? QStringView() : QStringView(text).mid(comma + 1);
    if (x.startsWith(u'['))
        x = x.mid(1);
    if (y.endsWith(u']'))
        y.chop(1);
    return QPoint(intDef(x.trimmed(), Default.x()), intDef(y.trimmed(), Default.y()));
}

void TXMLIni::WritePoint(const QString &Name, const QPoint &Value)
{
    valueKey()->SetValues(ansi(Name), QStringLiteral("[%1,%2]").arg(Value.x()).arg(Value.y()));
}

void TXMLIni::WriteList(const QString &Name, const QString &Value, int Count)
{
    TxmlNode *key = listKey();
    const QByteArray name = ansi(Name);
    TxmlNode *list = key->FindNode(name);
    if (!list)
        list = key->Add(name);
    // An existing list element is emptied and used again, so items of a longer former list do not
    // remain behind the new ones.
    list->Clear();
    const QStringList lines = textLines(Value);
    // A positive Count keeps lines 0 to Count, as lists were always stored.
    const qsizetype n = Count <= 0 ? lines.size() : std::min<qsizetype>(lines.size(), qsizetype(Count) + 1);
    for (qsizetype i = 0; i < n; ++i)
        list->Add(QByteArrayLiteral("Item"))->SetValue(ansi(lines.at(i)));
}

QString TXMLIni::ReadList(const QString &Name) const
{
    TxmlNode *list = listKey()->FindNode(ansi(Name));
    if (!list)
        return QString();
    QString text;
    for (TxmlNode *item : *list) {
        text += xmlAnsiToString(item->Value());
        text += u'\n';
    }
    // Removes the line break after the last item. Blank items at either end and spaces around the
    // whole text go with it.
    return trimControls(text);
}

int TXMLIni::ReadOrdValue(const QString &Name, const QString &EnumNames, int Default) const
{
    return listKey()->GetOrdValue(ansi(Name), EnumNames, Default);
}

void TXMLIni::WriteOrdValues(const QString &Name, const QString &EnumNames, int Value)
{
    valueKey()->SetOrdValue(ansi(Name), EnumNames, Value);
}
