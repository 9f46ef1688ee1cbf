/*
 * Gives callers shared interface objects for nodes of the XML tree and turns their text into the
 * UTF-8 bytes the tree works with. A wrapper holds a plain pointer: it does not keep its node
 * alive, and each lookup makes a new wrapper, so two of them may stand for one node. Most calls go
 * straight to the node. The rest is handling of null results, an attribute view made on first use,
 * and lists that either fetch their matches once or search step by step through an enumerator.
 */
#include "Common/xXMLIntf.h"

#include "Common/xXML.h"

#include <QRegularExpression>
#include <stdexcept>

namespace {

QByteArray toBytes(const QString &s)
{
    return s.toUtf8();
}

} // namespace

// A null pointer and an object that does not implement INativeXMLNode both give null, so callers
// must be ready for it. To learn whether two wrappers mean the same node, compare these results
// and not the wrappers.
TxmlNode *NativeNode(const IXMLNodePtr &node)
{
    auto *n = dynamic_cast<INativeXMLNode *>(node.get());
    return n ? n->Get_TXMLNode() : nullptr;
}

// Null stays null, so a failed lookup reaches the caller as an empty pointer and not as a wrapper
// around nothing.
IXMLNodePtr MakeXMLNode(TxmlNode *node)
{
    return node ? std::make_shared<TXMLNodeWrap>(node) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TAttributeList

void TAttributeList::SetText(const QString &value)
{
    // Merges into the existing attributes: those not named in the text stay. CR LF comes first in
    // the pattern so that it counts as one break.
    for (const QString &line : value.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no name before the sign and lines with no sign at all: of "a=1", "b"
        // and "=2" only a is stored.
        if (eq <= 0)
            continue;
        FNode->SetValues(toBytes(line.left(eq)), line.mid(eq + 1));
    }
}

QString TAttributeList::GetText() const
{
    return FNode->AttrText();
}

QString TAttributeList::GetValue(const QString &name) const
{
    return FNode->Values(toBytes(name));
}

void TAttributeList::SetValue(const QString &name, const QString &value)
{
    FNode->SetValues(toBytes(name), value);
}

// Gives the pair as name=value, the form SetText reads. The result is empty when the node has no
// attribute table or nothing is found at the index.
QString TAttributeList::GetItem(int index) const
{
    if (!FNode->Attr())
        return QString();
    auto it = FNode->Attr()->GetItem(index);
    return it ? xmlAnsiToString(it->Name) + QLatin1Char('=') + it->Value : QString();
}

QString TAttributeList::GetName(int index) const
{
    if (!FNode->Attr())
        return QString();
    auto it = FNode->Attr()->GetItem(index);
    return it ? xmlAnsiToString(it->Name) : QString();
}

int TAttributeList::Count() const
{
    return FNode->AttrCount();
}

void TAttributeList::Clear()
{
    if (FNode->Attr())
        FNode->Attr()->Clear();
}

// ---------------------------------------------------------------------------------------------
// TXMLNodeWrap

void TXMLNodeWrap::Set_TXMLNode(const IXMLNodePtr &value)
{
    FNode = NativeNode(value);
    // The cached attribute view still points at the former node and must go with it, or attribute
    // calls would change the wrong element.
    FAttr.reset();
}

IXMLNodePtr TXMLNodeWrap::GetNodeByName(const QString &name)
{
    return MakeXMLNode(FNode->GetNode(toBytes(name), false));
}

QString TXMLNodeWrap::GetPath() const
{
    return xmlAnsiToString(FNode->Path());
}

IXMLNodePtr TXMLNodeWrap::GetNode(int index) const
{
    // Negative positions are answered with null here and never reach the node.
    return index < 0 ? nullptr : MakeXMLNode(FNode->GetNodes(index));
}

QString TXMLNodeWrap::GetName() const
{
    return xmlAnsiToString(FNode->Name());
}

void TXMLNodeWrap::SetName(const QString &value)
{
    FNode->SetName(toBytes(value));
}

QString TXMLNodeWrap::GetValues(const QString &name) const
{
    return GetAttr()->GetValue(name);
}

void TXMLNodeWrap::SetValues(const QString &name, const QString &value)
{
    GetAttr()->SetValue(name, value);
}

bool TXMLNodeWrap::GetValueBool(const QString &name) const
{
    const QString v = GetValues(name);
    // There is no default to fall back on: a missing value reads as false, like any text other
    // than 1 or true in any case.
    return v == QLatin1String("1") || v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

void TXMLNodeWrap::SetValueBool(const QString &name, bool value)
{
    SetValues(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

int TXMLNodeWrap::GetValueInt(const QString &name) const
{
    return FNode->ValueInt(toBytes(name));
}

void TXMLNodeWrap::SetValueInt(const QString &name, int value)
{
    FNode->SetValueInt(toBytes(name), value);
}

QString TXMLNodeWrap::GetValue() const
{
    return xmlAnsiToString(FNode->Value());
}

void TXMLNodeWrap::SetValue(const QString &value)
{
    FNode->SetValue(toBytes(value));
}

IAttributeListPtr TXMLNodeWrap::GetAttr() const
{
    // Made on the first request and then shared by later ones. Code that changes FNode must reset
    // FAttr, as Set_TXMLNode and Remove do.
    if (!FAttr)
        FAttr = std::make_shared<TAttributeList>(FNode);
    return FAttr;
}

IXMLNodePtr TXMLNodeWrap::GetParent() const
{
    return MakeXMLNode(FNode->Parent());
}

void TXMLNodeWrap::SetParent(const IXMLNodePtr &value)
{
    FNode->SetParent(NativeNode(value));
}

double TXMLNodeWrap::GetValueDate(const QString &name) const
{
    return FNode->ValueDate(toBytes(name));
}

void TXMLNodeWrap::SetValueDate(const QString &name, double value)
{
    FNode->SetValueDate(toBytes(name), value);
}

bool TXMLNodeWrap::ValueExists(const QString &attr) const
{
    return FNode->ValueExists(toBytes(attr));
}

int TXMLNodeWrap::Count() const
{
    return FNode->Count();
}

void TXMLNodeWrap::Clear()
{
    FNode->Clear();
}

IXMLNodePtr TXMLNodeWrap::Insert(int index)
{
    return MakeXMLNode(FNode->Insert(index));
}

void TXMLNodeWrap::Delete(int index)
{
    FNode->Delete(index);
}

void TXMLNodeWrap::Delete(const QString &name)
{
    FNode->Delete(toBytes(name));
}

void TXMLNodeWrap::Remove()
{
    // The wrapper lets go of the node and its attribute view before the removal, so it holds no
    // pointer to a removed node. It must not be used afterwards unless a new node is set, since
    // the other methods do not check FNode. Further wrappers of the same node are not told.
    TxmlNode *n = FNode;
    FNode = nullptr;
    FAttr.reset();
    n->Remove();
}

void TXMLNodeWrap::Swap(const IXMLNodePtr &node)
{
    TxmlNode *parent = FNode->Parent();
    // A node without a parent has no siblings, so the call does nothing. With a parent, an
    // argument that is not among its children raises before anything is moved.
    if (!parent)
        return;
    TxmlNode *other = NativeNode(node);
    const int j = parent->IndexOfChild(other);
    if (j < 0)
        throw std::out_of_range("List index out of bounds (-1)");
    parent->Exchange(parent->IndexOfChild(FNode), j);
}

IXMLNodePtr TXMLNodeWrap::FindNode(const QString &nodeName, bool create)
{
    return MakeXMLNode(FNode->GetNode(toBytes(nodeName), create));
}

IXMLNodePtr TXMLNodeWrap::FindNodeByAttr(const QString &nodeName, const QString &attr, const QString &value,
                                         bool create)
{
    // An existing match is returned whatever create says, so a path in nodeName raises only when
    // nothing was found and a node would have to be made.
    if (TxmlNode *n = FNode->GetNodeAttr(toBytes(nodeName), toBytes(attr), value))
        return MakeXMLNode(n);
    if (!create)
        return nullptr;
    // Tested before Add, so the tree is unchanged when this raises. Only a plain name can be
    // created, as a direct child of this node.
    if (nodeName.contains(QLatin1Char('\\')))
        throw std::runtime_error("not implemented");
    TxmlNode *n = FNode->Add(toBytes(nodeName));
    n->SetValues(toBytes(attr), value);
    return MakeXMLNode(n);
}

IXMLNodePtr TXMLNodeWrap::FindNodeByAttrRecursive(const QString &nodeName, const QString &attr,
                                                  const QString &value)
{
    return MakeXMLNode(FNode->FindNodeByAttrRecursive(toBytes(nodeName), toBytes(attr), value));
}

uint64_t TXMLNodeWrap::GetEnumValue(const QString &name, const QString &enumNames, uint64_t def) const
{
    return FNode->GetEnumValue(toBytes(name), enumNames, def);
}

void TXMLNodeWrap::SetEnumValue(const QString &name, const QString &enumNames, uint64_t value)
{
    FNode->SetEnumValue(toBytes(name), enumNames, value);
}

int TXMLNodeWrap::GetOrdValue(const QString &name, const QString &enumNames, int def) const
{
    return FNode->GetOrdValue(toBytes(name), enumNames, def);
}

void TXMLNodeWrap::SetOrdValue(const QString &name, const QString &enumNames, int value)
{
    FNode->SetOrdValue(toBytes(name), enumNames, value);
}

IXMLNodePtr TXMLNodeWrap::Add()
{
    return MakeXMLNode(FNode->Add());
}

IXMLNodePtr TXMLNodeWrap::Add(const QString &name)
{
    return MakeXMLNode(FNode->Add(toBytes(name)));
}

void TXMLNodeWrap::CopyNode(const IXMLNodePtr &node, bool addNode)
{
    FNode->CopyNode(NativeNode(node), addNode);
}

void TXMLNodeWrap::AddFile(const QString &fileName, const QString &attrName)
{
    FNode->AddFile(fileName, toBytes(attrName));
}

void TXMLNodeWrap::SaveToFile(const QString &fileName)
{
    FNode->SaveToFile(fileName, QByteArray(), wxoDefault);
}

void TXMLNodeWrap::LoadFromFile(const QString &fileName)
{
    FNode->LoadFromFile(fileName);
}

bool TXMLNodeWrap::IsName(const QString &name) const
{
    return FNode->IsName(toBytes(name));
}

INodeListPtr TXMLNodeWrap::List(const QString &name)
{
    // Nothing is searched yet; the list keeps the node and the name and looks for matches when it
    // is first asked.
    return std::make_shared<TNodeListWrap>(FNode, toBytes(name));
}

void TXMLNodeWrap::Assign(const IXMLNodePtr &node)
{
    FNode->Assign(NativeNode(node));
}

void TXMLNodeWrap::Sort(const QString &attrName, bool desc)
{
    FNode->Sort(toBytes(attrName), desc);
}

// ---------------------------------------------------------------------------------------------
// TNodeListWrap

void TNodeListWrap::snapshot()
{
    if (!FList)
        FList = FRoot->List(FName, false);
}

INodeListEnumeratorPtr TNodeListWrap::GetGenericEnumerator() const
{
    // Every call gives a new enumerator with its own position, so several loops over one list do
    // not disturb each other.
    return std::make_shared<TEnumerator>(FRoot, FName);
}

IXMLNodePtr TNodeListWrap::GetNode(int index)
{
    snapshot();
    return MakeXMLNode(FList->GetNode(index));
}

int TNodeListWrap::Count()
{
    snapshot();
    return FList->Count();
}

bool TNodeListWrap::IsEmpty() const
{
    // Searching from -1 covers the children from the first one on, and a single hit settles the
    // answer without fetching the list.
    int index = -1;
    return FRoot->FindNode(FName, index) == nullptr;
}

bool TNodeListWrap::TEnumerator::MoveNext()
{
    // FindNode moves the index it is given to the next match. With matches at children 0 and 3 the
    // position goes from -1 to 0, then to 3, and the next call returns false. The local copy keeps
    // the last valid position after that failure.
    int index = FCurrentIndex;
    if (!FRoot->FindNode(FName, index))
        return false;
    FCurrentIndex = index;
    return true;
}

IXMLNodePtr TNodeListWrap::TEnumerator::GetCurrent() const
{
    // A negative position means that nothing has been found yet and gives null. The node is looked
    // up again by position each time, so adding or removing earlier children during a loop changes
    // which node this returns.
    return FCurrentIndex < 0 ? nullptr : MakeXMLNode(FRoot->GetNodes(FCurrentIndex));
}

QVariant TNodeListWrap::TEnumerator::GetCurrentUntyped() const
{
    throw std::runtime_error("Wrong method call");
}
