#pragma once
#include <QSet>
#include <QString>

class TxmlNode;

// The extensions the scheme's filter marks "ignore"; folder walks leave such files out.
class TFilterIgnore
{
public:
    explicit TFilterIgnore(TxmlNode *Filter);
    void AcceptFile(const QString &FileName, bool &bAccept) const;
    bool IsNull() const { return FIgnoreExt.isEmpty(); }

private:
    QSet<QString> FIgnoreExt; // with the leading dot, lower case
};
