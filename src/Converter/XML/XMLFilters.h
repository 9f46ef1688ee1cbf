// Named XSLT filters kept with the XML conversion options: a stylesheet text with macros that
// take their values from the filter's macro list.
#pragma once
#include "Common/xRtti.h"
#include "Common/xXMLIni.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TxmlNode;

class TXMLFilter : public TPersistent
{
    Q_OBJECT
public:
    explicit TXMLFilter(QObject *Parent = nullptr) : TPersistent(Parent) {}
    TXMLFilter(const QString &Caption, const QString &XSLT) : FCaption(Caption), FXSLT(XSLT) {}

    void Assign(TPersistent *Source) override;
    // One "filter" element: attribute caption, child "xslt" with the stylesheet, and with macros
    // a child "macros" holding "macro" elements with the attributes name and value.
    void LoadFromNode(const IXMLNodePtr &Node);
    void SaveToNode(const IXMLNodePtr &Node) const;
    // Makes the working stylesheet on first use; answers the document it was given.
    TxmlNode *Apply(TxmlNode *Document);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value) { FCaption = Value; }
    QString XSLT() const { return FXSLT; }
    void SetXSLT(const QString &Value);
    // Lines name=value.
    QStringList &Macros() { return FMacros; }
    const QStringList &Macros() const { return FMacros; }
    // The stylesheet with its [macro] texts replaced from the macro list; empty until Apply.
    QString WorkXSLT() const { return FWorkXSLT; }

private:
    QString FCaption;
    QString FXSLT;
    QStringList FMacros;
    QString FWorkXSLT;
};

class TXMLFilters : public TPersistent
{
    Q_OBJECT
public:
    explicit TXMLFilters(QObject *Parent = nullptr) : TPersistent(Parent) {}

    TXMLFilter *Add(const QString &Caption, const QString &XSLT);
    void Delete(int Index);
    void Clear() { FFilters.clear(); }
    int Count() const { return int(FFilters.size()); }
    TXMLFilter *GetItem(int Index) const { return FFilters.at(size_t(Index)).get(); }
    // A deep copy of another filter list.
    void Assign(TPersistent *Source) override;
    // The "filter" children of the store's current key, in order.
    void LoadFromIni(const IXMLIniPtr &Ini);
    // Replaces the content of the store's current key by one "filter" child per filter.
    void SaveToIni(const IXMLIniPtr &Ini) const;
    // HTML for a list view; with Edit each filter gets "edit:" and "del:" links.
    QString Description(bool Edit) const;
    // Passes the document through every filter in order.
    TxmlNode *Apply(TxmlNode *Document);

private:
    std::vector<std::unique_ptr<TXMLFilter>> FFilters;
};
