// The key table the program makes from its scheme: the conversion's keys, the convert-type key
// over the scheme's targets, and the keys, examples and options of the scheme's cmd element
// (with the built-in key fragments of the paper, PDF, TIFF and header and footer options).
#pragma once
#include "Converter/Core/ConvCmdKeys.h"

#include <QStringList>
#include <memory>

class TxmlNode;
class TCustomProperties;

// A value list bound to an enumeration when the key's property is one: its records hold the
// ordinals, and a value that names no value of the enumeration is dropped.
class TXMLPropertyFormat : public TPropertyFormat
{
public:
    // The property is PropertyPath resolved from the key table's option set; SourcePath when that
    // resolves to nothing.
    TXMLPropertyFormat(TConverterCommandKeys *Owner, const QString &SourcePath, const QString &PropertyPath);

    void Add(const Variant &Value, const QString &LongName, const QString &ShortName,
             const QString &Description) override;

private:
    QStringList FValues; // value names by ordinal; empty when the property is no enumeration
};

// The values of the convert-type key: a target without description reads "convert to <target>".
class TConverterPropertyFormat : public TPropertyFormat
{
public:
    QString GetValueHelp(const TPropertyRecord &Rec) override;
};

class TXMLCommandKeys : public TConverterCommandKeys
{
public:
    // Makes its own option set through the registered default option-set class; raises
    // "PropertiesClass not defined" without one. The nodes are not owned (each may be null).
    TXMLCommandKeys(TxmlNode *CmdNode, TxmlNode *ConvertersNode, TxmlNode *FilterNode);
    ~TXMLCommandKeys() override;

    bool IsKeyVisible(const TCommandRecord &Rec) override;
    QString GetFilter() override { return FFilter; }
    bool IsKeyEnabled(QObject *Owner, const TCommandRecord &Rec) override;
    QString GetKeyCaption(const TCommandRecord &Rec) override;
    // Formats by the key's value_format; raises EConvertError "Unsuported variant type" for a value
    // of another kind than number, Boolean or text.
    QString FormatKeyValue(const Variant &Value, const TCommandRecord &Rec) override;

private:
    void AddConvertTypeKey(TxmlNode *ConvertersNode);
    void ReadCmdNode();
    void ReadKey(TxmlNode *Node);

    TxmlNode *FCmdXML;
    QString FFilter;
    std::unique_ptr<TCustomProperties> FOwnedProperties;
};

// Text by a pattern of "%" items: [index ":"] ["-"] [width] ["." precision] and a kind, one of
// d u x e f g n m s ("%%" is "%"). Whole numbers and Booleans take d u x, numbers e f g n m,
// text s. Raises EConvertError for a pattern that does not fit its arguments, and
// "Unsuported variant type" for a value of another kind.
QString FormatVariant(const QString &Pattern, const std::vector<Variant> &Args);

// Installs the factory of the application object's key table.
void registerXMLCmd();
