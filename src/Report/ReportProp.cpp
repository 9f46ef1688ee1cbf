/*
 * Keeps a report's identity, icon and enumeration options and moves them to and from an XML node.
 * Both directions let the base class work first, then handle what it is not left to do: the
 * previous name, the picture and the "enum" child. Loading replaces the icon and the system mark
 * even when the node is null.
 */
#include "Report/ReportProp.h"

#include "Common/xXML.h"

#include <QBuffer>

TReportProperties::TReportProperties()
    : FLayout(std::make_unique<TReportLayout>()), FEnumOptions(std::make_unique<TxmlNode>()),
      FVars(std::make_unique<TReportVars>())
{
    FEnumOptions->SetName(QByteArrayLiteral("enum"));
}

// Defined here because the header only declares TxmlNode, and deleting FEnumOptions needs the
// complete type.
TReportProperties::~TReportProperties() = default;

void TReportProperties::SetName(const QString &Value)
{
    // Renaming A to B and then to C leaves B as the old name; setting the same name again keeps
    // it.
    if (!FName.isEmpty() && FName != Value)
        FOldName = FName;
    FName = Value;
}

IXMLNodePtr TReportProperties::EnumOptions() const
{
    return MakeXMLNode(FEnumOptions.get());
}

void TReportProperties::SaveToNode(const IXMLNodePtr &Root)
{
    TCustomProperties::SaveToNode(Root);
    TxmlNode *root = NativeNode(Root);
    if (!root)
        return;
    if (!FOldName.isEmpty())
        root->SetValues(QByteArrayLiteral("old_name"), FOldName);
    if (!FIcon.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (FIcon.save(&buffer, "PNG")) {
            TxmlNode *img = root->Add(QByteArrayLiteral("img"));
            img->SetValues(QByteArrayLiteral("type"), QStringLiteral("png"));
            img->SetValue(png.toBase64());
        }
    }
    TxmlNode *options = root->Add(QByteArrayLiteral("enum"));
    options->Assign(FEnumOptions.get());
    // Set after Assign so that the child is called "enum" whatever Assign took over; LoadFromNode
    // looks it up by that name.
    options->SetName(QByteArrayLiteral("enum"));
}

void TReportProperties::LoadFromNode(const IXMLNodePtr &Root)
{
    TCustomProperties::LoadFromNode(Root);
    TxmlNode *root = NativeNode(Root);
    FIsSystem = root && root->ValueBool(QByteArrayLiteral("system"));
    FIcon = QImage();
    if (!root)
        return;
    // A damaged picture leaves the report without an icon.
    if (TxmlNode *img = root->FindNode(QByteArrayLiteral("img"))) {
        const auto decoded = QByteArray::fromBase64Encoding(img->Value().trimmed());
        QImage picture;
        if (decoded && picture.loadFromData(*decoded, "PNG"))
            FIcon = picture;
    }
    if (TxmlNode *options = root->FindNode(QByteArrayLiteral("enum"))) {
        FEnumOptions->Assign(options);
    } else {
        // Children, attributes and text are emptied separately, so that no options of an earlier
        // load remain.
        FEnumOptions->Clear();
        if (FEnumOptions->Attr())
            FEnumOptions->Attr()->Clear();
        FEnumOptions->SetValue(QByteArray());
    }
    FEnumOptions->SetName(QByteArrayLiteral("enum"));
}
