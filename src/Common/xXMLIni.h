// Ini-style settings kept in an XML file: keys are elements named by "\" paths,
// values are attributes of the key's element.
#pragma once
#include "Common/xXMLIntf.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <stdexcept>

class QIODevice;
class TxmlNode;
class IXMLIni;

using IXMLIniPtr = std::shared_ptr<IXMLIni>;
// Opaque handle of a key, from GetBookmark.
using TXMLIniBookmark = const void *;

// Raised when values are used without an open key (the root is not a key).
class IniException : public std::runtime_error
{
public:
    IniException() : std::runtime_error("Open key before writing") {}
};

class IXMLIni
{
public:
    virtual ~IXMLIni() = default;

    virtual void SetFileName(const QString &Value) = 0;
    virtual QString GetFileName() const = 0;
    virtual bool GetReadOnly() const = 0;
    virtual void SetKeyNode(const IXMLNodePtr &Value) = 0;
    virtual IXMLNodePtr GetKeyNode() const = 0;
    virtual IXMLNodePtr GetCurrent() const = 0;
    virtual IXMLNodePtr GetRoot() const = 0;
    virtual void SetRoot(const IXMLNodePtr &Value) = 0;
    virtual void SetReadOnly(bool Value) = 0;
    virtual TXMLIniBookmark GetBookmark() const = 0;
    virtual void SetBookmark(TXMLIniBookmark Value) = 0;
    virtual void SectionClear() = 0;
    virtual void SectionDelete() = 0;
    virtual int SectionCount() const = 0;
    virtual bool Flush() = 0;
    virtual void Reload() = 0;
    virtual bool Check() const = 0;
    virtual void AddItem(const QString &Name, const QString &Value) = 0;
    virtual void MergeFileName(const QString &FileName) = 0;
    virtual bool FindKey(const QString &Key) = 0;
    virtual bool OpenKey(const QString &Key, bool CanCreate, int Index = -1) = 0;
    virtual bool OpenKey(const QString &Key, const QString &AttrValues, bool CanCreate) = 0;
    // Keeps a literal AttrValues from converting to bool and choosing the overload above.
    bool OpenKey(const QString &Key, const char *AttrValues, bool CanCreate)
    {
        return OpenKey(Key, QString::fromUtf8(AttrValues), CanCreate);
    }
    virtual IXMLNodePtr MoveKey(const QString &Key, const QString &NewKey) = 0;
    virtual void WriteString(const QString &Name, const QString &Value) = 0;
    virtual QString ReadString(const QString &Name, const QString &Default) const = 0;
    virtual void WriteInteger(const QString &Name, int Value) = 0;
    virtual int ReadInteger(const QString &Name, int Default) const = 0;
    virtual void WriteBool(const QString &Name, bool Value) = 0;
    virtual bool ReadBool(const QString &Name, bool Default) const = 0;
    // Rectangles are (left, top, right, bottom): QRect's corner coordinates.
    virtual QRect ReadRect(const QString &Name, const QRect &Default) const = 0;
    virtual void WriteRect(const QString &Name, const QRect &Value) = 0;
    virtual QPoint ReadPoint(const QString &Name, const QPoint &Default) const = 0;
    virtual void WritePoint(const QString &Name, const QPoint &Value) = 0;
    virtual void WriteList(const QString &Name, const QString &Value, int Count = 0) = 0;
    virtual QString ReadList(const QString &Name) const = 0;
    virtual int ReadOrdValue(const QString &Name, const QString &EnumNames, int Default) const = 0;
    virtual void WriteOrdValues(const QString &Name, const QString &EnumNames, int Value) = 0;
    virtual void Sort() = 0;
};

class TXMLIni : public IXMLIni
{
public:
    // Over a settings file; a missing file gives an empty store. A file that exists but
    // cannot be read raises EXMLFileError.
    static IXMLIniPtr Create(const QString &FileName);
    // Over a stream, parsed from its current position; Flush writes back to it.
    static IXMLIniPtr Create(QIODevice *Stream);
    // Over an existing tree whose root is Node (not owned); no key is current.
    static IXMLIniPtr Create(TxmlNode *Node);
    // A second store over another store's tree, starting at its current key.
    static IXMLIniPtr Create(const IXMLIniPtr &XMLIni);

    TXMLIni();
    ~TXMLIni() override;
    TXMLIni(const TXMLIni &) = delete;
    TXMLIni &operator=(const TXMLIni &) = delete;

    // The file held something that is not a settings document: Flush never replaces it.
    bool IsDamaged() const { return FDamaged; }

    void SetFileName(const QString &Value) override;
    QString GetFileName() const override { return FFileName; }
    bool GetReadOnly() const override { return FReadOnly; }
    void SetKeyNode(const IXMLNodePtr &Value) override;
    IXMLNodePtr GetKeyNode() const override;
    IXMLNodePtr GetCurrent() const override { return GetKeyNode(); }
    IXMLNodePtr GetRoot() const override;
    void SetRoot(const IXMLNodePtr &Value) override;
    void SetReadOnly(bool Value) override { FReadOnly = Value; }
    TXMLIniBookmark GetBookmark() const override { return FNode; }
    void SetBookmark(TXMLIniBookmark Value) override;
    void SectionClear() override;
    void SectionDelete() override;
    int SectionCount() const override;
    bool Flush() override;
    void Reload() override;
    bool Check() const override { return true; }
    void AddItem(const QString &Name, const QString &Value) override;
    void MergeFileName(const QString &) override {}
    bool FindKey(const QString &Key) override;
    bool OpenKey(const QString &Key, bool CanCreate, int Index = -1) override;
    bool OpenKey(const QString &Key, const QString &AttrValues, bool CanCreate) override;
    using IXMLIni::OpenKey;
    IXMLNodePtr MoveKey(const QString &Key, const QString &NewKey) override;
    void WriteString(const QString &Name, const QString &Value) override;
    QString ReadString(const QString &Name, const QString &Default) const override;
    void WriteInteger(const QString &Name, int Value) override;
    int ReadInteger(const QString &Name, int Default) const override;
    void WriteBool(const QString &Name, bool Value) override;
    bool ReadBool(const QString &Name, bool Default) const override;
    QRect ReadRect(const QString &Name, const QRect &Default) const override;
    void WriteRect(const QString &Name, const QRect &Value) override;
    QPoint ReadPoint(const QString &Name, const QPoint &Default) const override;
    void WritePoint(const QString &Name, const QPoint &Value) override;
    void WriteList(const QString &Name, const QString &Value, int Count = 0) override;
    QString ReadList(const QString &Name) const override;
    int ReadOrdValue(const QString &Name, const QString &EnumNames, int Default) const override;
    void WriteOrdValues(const QString &Name, const QString &EnumNames, int Value) override;
    void Sort() override {}

private:
    void readFile();
    void setOwnedTree(std::unique_ptr<TxmlNode> Tree);
    // The current key for a value operation; raises unless a key other than the root is open.
    TxmlNode *valueKey() const;
    // The same, with the root allowed (lists and ordinal reads).
    TxmlNode *listKey() const;
    TxmlNode *startNode(const QString &Key) const;

    QString FFileName;
    TxmlNode *FNode = nullptr;
    bool FReadOnly = false;
    QIODevice *FStream = nullptr;
    TxmlNode *FRoot = nullptr;
    // The tree this store made itself (FRootDestroy); kept even when SetRoot points elsewhere.
    std::unique_ptr<TxmlNode> FOwnedTree;
    bool FDamaged = false;
    // The store whose tree a second store works on, kept alive with it.
    IXMLIniPtr FTreeHolder;
};
