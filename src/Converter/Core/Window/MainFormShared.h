// What the main window's units share: the settings keys, the scheme lookups, the converter button
// and the log category.
#pragma once
#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xXML.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/MainForm.h"
#include "Converter/Core/Window/TarvunoToolbar.h"
#include "Converter/Core/dmProject.h"

#include <QIcon>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMainForm)

namespace MainFormShared {

inline const QString kDesktop = QStringLiteral("Desktop");
inline const QString kPropertiesKey = QStringLiteral("Desktop\\Properties");
inline const QString kTimerRefreshTree = QStringLiteral("TimerRefreshTree");
inline constexpr int kMaxPathBytes = 1024;

inline QString attr(TxmlNode *Node, const char *Name)
{
    return Node ? Node->Values(QByteArray(Name)) : QString();
}

// A converter button: its node is the scheme's convert element behind it (none for Print and
// Report).
class TConverterItem : public TTarvunoItem
{
public:
    explicit TConverterItem(TxmlNode *ANode, QWidget *Parent = nullptr) : TTarvunoItem(Parent), Node(ANode) {}
    TxmlNode *Node;
};

inline QIcon imageOf(const TPngImageList *List, int Index)
{
    if (!List || Index < 0 || Index >= List->Count())
        return QIcon();
    return List->PngImages.at(Index).Image;
}

inline TProjectData *project()
{
    return ProjectData();
}

inline QString settingsKeyOf(TPropertiesClass Class)
{
    if (Class == DefaultPropertiesClass())
        return kPropertiesKey;
    return kPropertiesKey + u'\\' + QString::fromLatin1(Class->className());
}

inline bool isReportProperties(TCustomProperties *Properties)
{
    const QMetaObject *report = ReportPropertiesClass();
    return report && Properties && Properties->metaObject()->inherits(report);
}

// A road that ends with a message: the user learns why nothing happened.
inline void showInfo(const QString &Text)
{
    ShowPrompt(Text, mtInformation);
}

} // namespace MainFormShared
