/*
 * Checks that the names and numbers used by a scheme have registered counterparts: wizard frames,
 * option and panel classes, conversion tasks. CheckSchemeXML runs the wizard side first and the
 * converters after it; the helpers report a miss by throwing through fail. CheckSchemeWizard turns
 * errors of its scheme part into a prompt and a termination request, while its closing unit checks
 * and the converter check throw to the caller. The units must have registered before the hook
 * runs.
 */
#include "Converter/Core/cmStartupCheck.h"

#include "Common/cmProp.h"
#include "Common/xXML.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"
#include "Converter/Core/cmTask.h"
#include "Converter/Core/dmProject.h"

#include <QCoreApplication>
#include <memory>
#include <stdexcept>

namespace {

const QByteArray kWizard = QByteArrayLiteral("wizard");
const QByteArray kConverters = QByteArrayLiteral("converters");
const QByteArray kLayout = QByteArrayLiteral("layout");
const QByteArray kClass = QByteArrayLiteral("class");
const QByteArray kName = QByteArrayLiteral("name");

[[noreturn]] void fail(const QString &Message)
{
    // The text goes into the exception as UTF-8, which is how CheckSchemeWizard reads it back for
    // the prompt.
    throw std::runtime_error(Message.toStdString());
}

} // namespace

void CheckSchemePages(TxmlNode *WizardNode, const QString &XmlPath)
{
    if (!WizardNode)
        return;
    // Categories nest: an explicit stack walks them in document order, off the call stack.
    std::vector<TxmlNode *> pending;
    const auto pushChildren = [&pending](TxmlNode *Node) {
        // Pushed last to first, so that the first child is popped first: children A, B, C lie as
        // C, B, A and come out as A, B, C. A category's children land on top and are checked
        // before its next sibling.
        for (int i = Node->Count() - 1; i >= 0; --i)
            pending.push_back(Node->Nodes(i));
    };
    pushChildren(WizardNode);
    while (!pending.empty()) {
        TxmlNode *node = pending.back();
        pending.pop_back();
        if (node->IsName(QByteArrayLiteral("category"))) {
            pushChildren(node);
        } else if (node->IsName(QByteArrayLiteral("page"))) {
            const QString cls = node->Values(kClass);
            if (!WizardManager().GetFrameClass(cls))
                fail(QStringLiteral("Page ") + cls + QStringLiteral(" not exists\n") +
                     QStringLiteral("XML: ") + XmlPath);
        }
    }
}

void CheckSchemeTool(const QString &WizardName, const QString &XmlPath)
{
    (void)XmlPath;
    // Errors about the tool's pages name the tool's own file, so the caller's path is not needed.
    const QString path = SchemeFolder() + WizardName + QStringLiteral(".xml");
    const std::unique_ptr<TxmlNode> scheme = LoadSchemeXML(path);
    TxmlNode *wizard = scheme->FindNode(kWizard);
    if (!wizard)
        fail(QStringLiteral("Can not find wizard for tool\n") + WizardName);
    CheckSchemePages(wizard, path);
}

void CheckSchemeTools(TxmlNode *ToolsNode, const QString &XmlPath)
{
    if (!ToolsNode)
        return;
    for (TxmlNode *tool : *ToolsNode) {
        if (!tool->IsName(QByteArrayLiteral("tool")))
            continue;
        // The tool's wizard is checked before its properties class; when both are wrong, the
        // wizard is what gets reported.
        CheckSchemeTool(tool->Values(kWizard), XmlPath);
        if (tool->ValueExists(QByteArrayLiteral("properties"))) {
            const QString cls = tool->Values(QByteArrayLiteral("properties"));
            if (!GetRegisteredClass(cls))
                fail(QStringLiteral("Tools properties class not found\n") + cls);
        }
    }
}

void CheckSchemeWizard(TxmlNode *Scheme)
{
    try {
        QString xmlPath = SchemeFolder() + ConfigName() + QStringLiteral(".xml");
        TxmlNode *wizard = Scheme ? Scheme->FindNode(kWizard) : nullptr;
        // Declared out here because wizard may point into this tree, which must live until the
        // page check is over.
        std::unique_ptr<TxmlNode> wizardFile;
        if (!wizard) {
            TxmlNode *converters = Scheme ? Scheme->FindNode(kConverters) : nullptr;
            // A scheme without a wizard element of its own names one in its converters element:
            // the value "abc" leads to abc.xml in the scheme folder, and from then on errors show
            // that path.
            const QString name = converters ? converters->Values(kWizard) : QString();
            if (name.isEmpty())
                fail(QStringLiteral("No wizard found\nXML: ") + xmlPath);
            xmlPath = SchemeFolder() + name + QStringLiteral(".xml");
            // The wizard file itself: no built-in resource stands in for it.
            wizardFile = LoadXMLFile(xmlPath);
            wizard = wizardFile->FindNode(kWizard);
            if (!wizard)
                fail(QStringLiteral("No wizard found: ") + xmlPath);
        }
        CheckSchemePages(wizard, xmlPath);

        if (TxmlNode *layout = Scheme ? Scheme->FindNode(kLayout) : nullptr) {
            for (TxmlNode *child : *layout) {
                if (!child->IsName(QByteArrayLiteral("browse")) && !child->IsName(QByteArrayLiteral("info")))
                    continue;
                const QString name = child->Values(kName);
                // A panel without a name passes; a given name must be a registered class.
                if (!name.isEmpty() && !GetRegisteredClass(name))
                    fail(QStringLiteral("No class found: ") + name);
            }
            for (TxmlNode *child : *layout)
                if (child->IsName(QByteArrayLiteral("tools")))
                    CheckSchemeTools(child, xmlPath);
        }
    } catch (const std::exception &e) {
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
        // Termination is only requested here, so control goes on to the unit checks below.
        RequestTerminate();
        QCoreApplication::processEvents();
    }

    // Outside the try block on purpose of reach: these errors go to the caller and not to the
    // prompt above.
    if (!WizardManager().GetFrameClass(QStringLiteral("ReportType")))
        fail(QStringLiteral("Unit frWizardReportType not found"));
    if (!WizardManager().GetFrameClass(QStringLiteral("ReportColumns")))
        fail(QStringLiteral("Unit frWizardReportColumns not found"));
    if (!ConverterManager().GetTask(100))
        fail(QStringLiteral("Unit ReportTask not found"));
}

void CheckSchemeConverters(TxmlNode *Scheme)
{
    TxmlNode *converters = Scheme ? Scheme->FindNode(kConverters) : nullptr;
    const QMetaObject *cls = DefaultPropertiesClass();
    if (!converters || !cls)
        return;
    std::unique_ptr<QObject> object(cls->newInstance());
    auto *props = qobject_cast<TCustomProperties *>(object.get());
    if (!props)
        return;
    props->FChecking = true;
    // A negative ordinal gives no type to start from, so no target is checked.
    if (props->ConvertTypeOrdinal() < 0)
        return;
    for (TxmlNode *node : *converters) {
        if (!node->IsName(QByteArrayLiteral("convert")) ||
            node->Values(QByteArrayLiteral("options")).contains(QLatin1String("noconv")))
            continue;
        const QString value = node->Values(QByteArrayLiteral("value"));
        // An empty value would leave the type of the element before it in place and pass.
        if (value.trimmed().isEmpty())
            fail(QStringLiteral("Can not find convert task for ") + value);
        props->SetConvertTypeStr(value);
        // Tasks are registered under origin plus ordinal: ordinal 3 with origin 100 must find task
        // 103.
        const int task = props->ConvertTypeOrdinal() + props->ConvertTypeOrigin();
        if (!ConverterManager().GetTask(task))
            fail(QStringLiteral("Can not find convert task for ") + value);
    }
}

void CheckSchemeXML(TxmlNode *Scheme)
{
    CheckSchemeWizard(Scheme);
    CheckSchemeConverters(Scheme);
}

void registerStartupCheck()
{
    // Stores the function and checks nothing yet; the scheme is looked at when the hook is called.
    StartupCheckHook() = CheckSchemeXML;
}
