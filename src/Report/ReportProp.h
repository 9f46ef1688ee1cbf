// The base of a report definition: the column layout, the kind of objects the report lists, name,
// description, icon and the enumeration options, read and written as a node of a definition file.
#pragma once
#include "Common/cmProp.h"
#include "Common/xVariant.h"
#include "Report/ReportLayout.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <memory>

class TxmlNode;

// Named values of a report.
class TReportVars
{
public:
    QHash<QString, Variant> Values;
};

class TReportProperties : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TReportLayout *Layout READ Layout)
    Q_PROPERTY(QString ObjectEnumType MEMBER ObjectEnumType)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Description MEMBER Description)

public:
    Q_INVOKABLE TReportProperties();
    ~TReportProperties() override;

    TReportLayout *Layout() const { return FLayout.get(); }
    QString Name() const { return FName; }
    // A new name remembers the current one (unless it is empty) as the previous name.
    void SetName(const QString &Value);
    // Options of the enumeration, held as an XML node (not stored with the option set).
    IXMLNodePtr EnumOptions() const;
    // The picture of the report; a null image for none.
    const QImage &Icon() const { return FIcon; }
    void SetIcon(const QImage &Value) { FIcon = Value; }
    bool IsSystem() const { return FIsSystem; }
    TReportVars *Vars() const { return FVars.get(); }

    // Attribute "old_name" (after a rename), child "img" (the icon as PNG in Base64), child "enum"
    // (a copy of the enumeration options).
    void SaveToNode(const IXMLNodePtr &Root) override;
    // "system", the icon (a picture that does not load gives none) and the enumeration options
    // (empty without a child "enum").
    void LoadFromNode(const IXMLNodePtr &Root) override;

    QString ObjectEnumType = QStringLiteral("file");
    QString Description;

private:
    std::unique_ptr<TReportLayout> FLayout;
    std::unique_ptr<TxmlNode> FEnumOptions;
    std::unique_ptr<TReportVars> FVars;
    QString FName;
    QString FOldName;
    QImage FIcon;
    bool FIsSystem = false;
};
