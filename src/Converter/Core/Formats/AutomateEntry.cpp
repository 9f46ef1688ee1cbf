/*
 * Runs the automation wizard and turns its result into a project file. The pages of two XML files
 * are joined into one wizard, which fills a fresh option set; the set's command keys then become
 * the command line that its automation properties write out. The steps report failure by throwing,
 * and the single handler at the end shows the message, so a step can rely on the ones before it
 * having succeeded.
 */
#include "Converter/Core/Formats/AutomateEntry.h"

#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Converter/Core/ConvCmdKeys.h"
#include "Converter/Core/Formats/AutomateProp.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Wizard/cmWizard.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QFileInfo>
#include <memory>
#include <stdexcept>

QString GetAutomationCommandLine(TCustomProperties *Properties, const QString &Folder)
{
    if (Folder.contains(u'"'))
        throw std::invalid_argument(
            (QStringLiteral("The folder name can not be passed in a command line: ") + Folder).toStdString());
    TConverterCommandKeys *keys = ProgramCommandKeys();
    QString line = u'"' + IncludeTrailingDelimiter(Folder) + QStringLiteral("\" ");
    if (keys) {
        // Must be a named object: a temporary would end with its own statement, and the keys have
        // to stay bound until GenerateCommandLine has read the set.
        const TCommandKeysBinding binding(keys, Properties);
        line += keys->GenerateCommandLine();
    }
    return line;
}

bool CreateAutomationProject(TCustomProperties *Properties, const QString &Folder)
{
    // A null option set, a null Automation and one of another class all end as a null pointer
    // here.
    auto *automate = Properties ? qobject_cast<TAutomateProperties *>(Properties->Automation.get()) : nullptr;
    if (!automate)
        return false;
    return automate->MakeProject(GetAutomationCommandLine(Properties, Folder));
}

void MakeAutomation(const QString &Folder)
{
    try {
        const QString automateFile = SchemeFolder() + QStringLiteral("Automate.xml");
        const QString config = ConfigName().isEmpty() ? ProductId() : ConfigName();
        const QString schemeFile = SchemeFolder() + config + QStringLiteral(".xml");
        // The reader takes a missing file for an empty one: it is an error here.
        if (!QFileInfo(automateFile).isFile())
            throw EXMLFileError(("Cannot open file \"" + automateFile + "\"").toStdString());
        // Unlike Automate.xml, which must be a file on disk, the scheme may also come from a
        // resource.
        if (!XMLFileOrResourceExists(schemeFile))
            throw EXMLFileError(("Cannot open file \"" + schemeFile + "\"").toStdString());
        const std::unique_ptr<TxmlNode> automate = LoadXMLFile(automateFile);
        ExpandIncludes(automate.get(), SchemeFolder());
        const std::unique_ptr<TxmlNode> scheme = LoadSchemeXML(schemeFile);
        TxmlNode *target = automate->FindNode(QByteArrayLiteral("wizard"));
        if (!target)
            throw std::runtime_error("Automate.xml: no wizard element");
        // The automation pages first, then the conversion pages.
        if (TxmlNode *pages = scheme->FindNode(QByteArrayLiteral("wizard")))
            while (pages->Count() > 0)
                target->Add(pages->GetNodes(0));

        const QMetaObject *propsClass = DefaultPropertiesClass();
        // newInstance gives null when the class has no matching invokable constructor; the cast
        // passes the null on and the check below reports it. The set is declared before the
        // wizard, so it is destroyed after it.
        std::unique_ptr<QObject> propsObj(propsClass ? propsClass->newInstance() : nullptr);
        auto *props = qobject_cast<TCustomProperties *>(propsObj.get());
        if (!props)
            throw EAssertionFailed("PropertiesClass not defined");
        const QMetaObject *wizardClass = DefaultWizardClass();
        std::unique_ptr<QObject> wizardObj(wizardClass ? wizardClass->newInstance(Q_ARG(QWidget *, nullptr))
                                                       : nullptr);
        auto *wizard = qobject_cast<TCustomWizard *>(wizardObj.get());
        if (!wizard)
            throw EAssertionFailed("Wizard class not defined");
        wizard->Build(automate.get(), nullptr);
        // The order matters: a wizard that is not completed stops the test, so no project is
        // written and no hint is shown.
        if (wizard->Execute(props) && CreateAutomationProject(props, Folder))
            ShowPrompt(MessageText(
                           QStringLiteral("Use SorvalenTray.exe <automation project> to automate operation")),
                       mtInformation);
    } catch (const std::exception &e) {
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
    }
}
