// Reference-counted views over TxmlNode trees. A view never owns its node: it must not be used after
// the tree is destroyed. Strings cross as QString (names and text converted as "ANSI" = UTF-8).
#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>

// The raw pointer type is only named here, so users of this header can pass node pointers around
// but cannot reach into a node without its own declaration.
class TxmlNode;
class IXMLNode;
class INodeList;
class IAttributeList;
class IxmlNodeList;
using IXMLNodePtr = std::shared_ptr<IXMLNode>;
using INodeListPtr = std::shared_ptr<INodeList>;
using IAttributeListPtr = std::shared_ptr<IAttributeList>;

// Kept apart from IXMLNode so that ordinary users of a view do not see the raw pointer. The two
// interfaces are unrelated bases of TXMLNodeWrap, so getting from an IXMLNode to this one takes a
// dynamic_cast across the object, not a static conversion.
class INativeXMLNode
{
public:
    virtual ~INativeXMLNode() = default;
    // The const covers the view only: the pointer handed out allows changes to the node, and
    // ownership stays with the tree.
    virtual TxmlNode *Get_TXMLNode() const = 0;
    // Points this view at the node behind another view.
    virtual void Set_TXMLNode(const IXMLNodePtr &value) = 0;
};

class IAttributeList
{
public:
    virtual ~IAttributeList() = default;
    virtual void SetText(const QString &value) = 0;
    virtual QString GetText() const = 0;
    virtual QString GetValue(const QString &name) const = 0;
    virtual void SetValue(const QString &name, const QString &value) = 0;
    virtual QString GetItem(int index) const = 0;
    virtual QString GetName(int index) const = 0;
    virtual int Count() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Clear() = 0;
};

// Constness is shallow here: const methods such as GetNode, GetParent and GetAttr hand out
// pointers to modifiable views, so a const view does not protect the tree from changes.
class IXMLNode
{
public:
    virtual ~IXMLNode() = default;
    virtual QString GetPath() const = 0;
    virtual IXMLNodePtr GetNode(int index) const = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString &value) = 0;
    virtual QString GetValues(const QString &name) const = 0;
    virtual void SetValues(const QString &name, const QString &value) = 0;
    virtual bool GetValueBool(const QString &name) const = 0;
    virtual void SetValueBool(const QString &name, bool value) = 0;
    virtual int GetValueInt(const QString &name) const = 0;
    virtual void SetValueInt(const QString &name, int value) = 0;
    virtual QString GetValue() const = 0;
    virtual void SetValue(const QString &value) = 0;
    virtual IAttributeListPtr GetAttr() const = 0;
    virtual IXMLNodePtr GetParent() const = 0;
    virtual void SetParent(const IXMLNodePtr &value) = 0;
    // Dates cross as a bare double, so the compiler cannot tell a date from any other number
    // passed by mistake.
    virtual double GetValueDate(const QString &name) const = 0;
    virtual void SetValueDate(const QString &name, double value) = 0;
    virtual bool ValueExists(const QString &attr) const = 0;
    virtual int Count() const = 0;
    virtual void Clear() = 0;
    virtual IXMLNodePtr Insert(int index) = 0;
    // The overloads are told apart by argument type: Delete(0) takes the integer one, as an exact
    // match beats a conversion to QString. An implementing class has to declare both, because
    // declaring just one hides the other from callers using that class.
    virtual void Delete(int index) = 0;
    virtual void Delete(const QString &name) = 0;
    virtual void Remove() = 0;
    virtual void Swap(const IXMLNodePtr &node) = 0;
    // Default arguments of virtual functions are chosen by the static type of the caller's
    // pointer, not by the object. The override in TXMLNodeWrap repeats the same false; change both
    // together, or a call would create or not create depending on the pointer type used.
    virtual IXMLNodePtr FindNode(const QString &nodeName, bool create = false) = 0;
    virtual IXMLNodePtr FindNodeByAttr(const QString &nodeName, const QString &attr, const QString &value,
                                       bool create = false) = 0;
    virtual IXMLNodePtr FindNodeByAttrRecursive(const QString &nodeName, const QString &attr,
                                                const QString &value) = 0;
    virtual uint64_t GetEnumValue(const QString &name, const QString &enumNames, uint64_t def) const = 0;
    virtual void SetEnumValue(const QString &name, const QString &enumNames, uint64_t value) = 0;
    virtual int GetOrdValue(const QString &name, const QString &enumNames, int def) const = 0;
    virtual void SetOrdValue(const QString &name, const QString &enumNames, int value) = 0;
    virtual IXMLNodePtr Add() = 0;
    virtual IXMLNodePtr Add(const QString &name) = 0;
    virtual void CopyNode(const IXMLNodePtr &node, bool addNode) = 0;
    virtual void AddFile(const QString &fileName, const QString &attrName) = 0;
    virtual void SaveToFile(const QString &fileName) = 0;
    virtual void LoadFromFile(const QString &fileName) = 0;
    virtual bool IsName(const QString &name) const = 0;
    virtual INodeListPtr List(const QString &name) = 0;
    virtual void Assign(const IXMLNodePtr &node) = 0;
    virtual void Sort(const QString &attrName, bool desc) = 0;
};

// Walks the live child list of a node list's parent.
class INodeListEnumerator
{
public:
    virtual ~INodeListEnumerator() = default;
    virtual bool MoveNext() = 0;
    virtual IXMLNodePtr GetCurrent() const = 0;
    // The untyped current element is not available: raises "Wrong method call".
    virtual QVariant GetCurrentUntyped() const = 0;
    virtual void Reset() = 0;
};
using INodeListEnumeratorPtr = std::shared_ptr<INodeListEnumerator>;

// Offers two kinds of access that can disagree once the tree changes: enumerators follow the live
// children, while GetNode reads a snapshot. GetNode and Count are non-const, which leaves them
// free to build that snapshot.
class INodeList
{
public:
    virtual ~INodeList() = default;
    virtual INodeListEnumeratorPtr GetEnumerator() const = 0;
    virtual INodeListEnumeratorPtr GetGenericEnumerator() const = 0;
    // Entry of the snapshot taken on first use; outside it raises std::out_of_range.
    virtual IXMLNodePtr GetNode(int index) = 0;
    virtual int Count() = 0;
    // Being const, this cannot call the non-const snapshot() in TNodeListWrap, so asking for
    // emptiness does not freeze the list.
    virtual bool IsEmpty() const = 0;
};

// The node behind any view (nullptr for none).
TxmlNode *NativeNode(const IXMLNodePtr &node);
// A new view of node (nullptr for none).
IXMLNodePtr MakeXMLNode(TxmlNode *node);

// Holds a node pointer rather than a copy of the attributes, and is bound to that node at
// construction. The pointer is stored unchecked.
class TAttributeList : public IAttributeList
{
public:
    explicit TAttributeList(TxmlNode *node) : FNode(node) {}
    void SetText(const QString &value) override;
    QString GetText() const override;
    QString GetValue(const QString &name) const override;
    void SetValue(const QString &name, const QString &value) override;
    QString GetItem(int index) const override;
    QString GetName(int index) const override;
    int Count() const override;
    // Derived from Count, so the two answers cannot drift apart.
    bool IsEmpty() const override { return Count() == 0; }
    void Clear() override;

private:
    TxmlNode *FNode;
};

// Because of enable_shared_from_this, an instance has to be owned by a shared_ptr before
// shared_from_this is used; on a stack object that call throws std::bad_weak_ptr. MakeXMLNode
// gives a new view each time, so two pointers to views of one node compare unequal: compare the
// results of NativeNode instead.
class TXMLNodeWrap : public IXMLNode, public INativeXMLNode, public std::enable_shared_from_this<TXMLNodeWrap>
{
public:
    explicit TXMLNodeWrap(TxmlNode *node) : FNode(node) {}

    TxmlNode *Get_TXMLNode() const override { return FNode; }
    // Retargets the view in place, so everyone sharing this object sees the other node afterwards.
    // FAttr belongs to the former node and must not survive the change.
    void Set_TXMLNode(const IXMLNodePtr &value) override;

    // Not part of IXMLNode, so it can be called only through the concrete class.
    IXMLNodePtr GetNodeByName(const QString &name);

    QString GetPath() const override;
    IXMLNodePtr GetNode(int index) const override;
    QString GetName() const override;
    void SetName(const QString &value) override;
    QString GetValues(const QString &name) const override;
    void SetValues(const QString &name, const QString &value) override;
    bool GetValueBool(const QString &name) const override;
    void SetValueBool(const QString &name, bool value) override;
    int GetValueInt(const QString &name) const override;
    void SetValueInt(const QString &name, int value) override;
    QString GetValue() const override;
    void SetValue(const QString &value) override;
    IAttributeListPtr GetAttr() const override;
    IXMLNodePtr GetParent() const override;
    void SetParent(const IXMLNodePtr &value) override;
    double GetValueDate(const QString &name) const override;
    void SetValueDate(const QString &name, double value) override;
    bool ValueExists(const QString &attr) const override;
    int Count() const override;
    void Clear() override;
    IXMLNodePtr Insert(int index) override;
    void Delete(int index) override;
    void Delete(const QString &name) override;
    void Remove() override;
    void Swap(const IXMLNodePtr &node) override;
    IXMLNodePtr FindNode(const QString &nodeName, bool create = false) override;
    IXMLNodePtr FindNodeByAttr(const QString &nodeName, const QString &attr, const QString &value,
                               bool create = false) override;
    IXMLNodePtr FindNodeByAttrRecursive(const QString &nodeName, const QString &attr,
                                        const QString &value) override;
    uint64_t GetEnumValue(const QString &name, const QString &enumNames, uint64_t def) const override;
    void SetEnumValue(const QString &name, const QString &enumNames, uint64_t value) override;
    int GetOrdValue(const QString &name, const QString &enumNames, int def) const override;
    void SetOrdValue(const QString &name, const QString &enumNames, int value) override;
    IXMLNodePtr Add() override;
    IXMLNodePtr Add(const QString &name) override;
    void CopyNode(const IXMLNodePtr &node, bool addNode) override;
    void AddFile(const QString &fileName, const QString &attrName) override;
    void SaveToFile(const QString &fileName) override;
    void LoadFromFile(const QString &fileName) override;
    bool IsName(const QString &name) const override;
    INodeListPtr List(const QString &name) override;
    void Assign(const IXMLNodePtr &node) override;
    void Sort(const QString &attrName, bool desc) override;

private:
    TxmlNode *FNode;
    // Mutable so that the const GetAttr can store the list here. There is no lock beside it, so
    // one view should not be used from several threads at once.
    mutable IAttributeListPtr FAttr;
};

class TNodeListWrap : public INodeList
{
public:
    // The name arrives as bytes, unlike the QString of the interfaces, so the caller converts it
    // before building the list.
    TNodeListWrap(TxmlNode *root, const QByteArray &name) : FRoot(root), FName(name) {}
    INodeListEnumeratorPtr GetEnumerator() const override { return GetGenericEnumerator(); }
    INodeListEnumeratorPtr GetGenericEnumerator() const override;
    IXMLNodePtr GetNode(int index) override;
    int Count() override;
    bool IsEmpty() const override;

    // Copies the root pointer and the name instead of pointing back at the list, so an enumerator
    // may outlive the list object that made it, though not the tree.
    class TEnumerator : public INodeListEnumerator
    {
    public:
        TEnumerator(TxmlNode *root, const QByteArray &name) : FRoot(root), FName(name) {}
        // The position is an index and not a node pointer, so removing children during a walk
        // shifts what follows: after deleting the element at index 2, the former element 3 sits at
        // 2 and the next step passes over it.
        bool MoveNext() override;
        IXMLNodePtr GetCurrent() const override;
        QVariant GetCurrentUntyped() const override;
        void Reset() override { FCurrentIndex = -1; }

    private:
        TxmlNode *FRoot;
        QByteArray FName;
        // -1 stands before the first element, so MoveNext has to come before the first GetCurrent,
        // and again after Reset.
        int FCurrentIndex = -1;
    };

private:
    void snapshot();
    TxmlNode *FRoot;
    QByteArray FName;
    // Null until the snapshot is taken. A shared_ptr remembers its deleter from where it was
    // created, so the incomplete IxmlNodeList is enough here; a unique_ptr would need the full
    // type in the implicit destructor.
    std::shared_ptr<IxmlNodeList> FList;
};
