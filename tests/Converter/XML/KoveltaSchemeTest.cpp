// The scheme shipped beside the program: the application object loads it (before the built-in
// one), and every target it offers maps to a registered task.
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Converter/Core/dmProject.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "Converter/XML/XMLTaskRTF.h"
#include "Converter/XML/XMLTaskXML.h"
#include "Converter/XML/dmKovelta.h"
#include "HighlightTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(KoveltaScheme, ShippedSchemeLoadsAndEveryTargetHasATask)
{
    static const bool registered = (registerProject(), true);
    (void)registered;
    if (!ConverterManager().GetTask(xctXML))
        registerXMLTaskXML();
    if (!ConverterManager().GetTask(xctJSON))
        registerXMLTaskJSON();
    highlight::registerHighlightTasks();

    // The folder beside the built program, as the build copies it.
    const QString folder = QStringLiteral(KOVELTA_BINARY_DIR "/src/XML");
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Kovelta.xml")));
    QTemporaryDir home;
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString oldProduct = ProductId(), oldConfig = ConfigName();
    ProductId() = QStringLiteral("ZembraKovelta");
    ConfigName() = QStringLiteral("Kovelta");
    SchemeFolderOverride() = folder;
    // No self-check yet: a hook that accepts any scheme; the process's own comes back after.
    const TStartupCheckHook savedHook = StartupCheckHook();
    StartupCheckHook() = [](TxmlNode *) {};

    auto project = CreateProjectData<TKoveltaProjectData>();
    TxmlNode *converters = project->SchemeXML()->FindNode(QByteArrayLiteral("converters"));
    ASSERT_NE(converters, nullptr);
    EXPECT_EQ(converters->Values(QByteArrayLiteral("caption")), QStringLiteral("Highlight to"));
    QStringList names;
    for (TxmlNode *convert : *converters) {
        const QString name = convert->Values(QByteArrayLiteral("name"));
        const QString value = convert->Values(QByteArrayLiteral("value"));
        names << name;
        SCOPED_TRACE(name.toStdString());
        TXMLProperties properties;
        properties.SetConvertTypeStr(value);
        EXPECT_EQ(properties.GetConvertTypeCmd(), value);
        EXPECT_NE(
            ConverterManager().GetTask(properties.ConvertTypeOrdinal() + properties.ConvertTypeOrigin()),
            nullptr);
        EXPECT_EQ(project->FindWizard(value), QStringLiteral("Kovelta"));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("PDF"), QStringLiteral("JSON"), QStringLiteral("XML"),
                                  QStringLiteral("HTML"), QStringLiteral("RTF"), QStringLiteral("DOC"),
                                  QStringLiteral("DOCX")}));
    // The wizard of the targets, with the built-in fragments included.
    TxmlNode *wizard = project->SchemeXML()->FindNode(QByteArrayLiteral("wizard"));
    ASSERT_NE(wizard, nullptr);
    QStringList pages;
    for (TxmlNode *page : *wizard)
        pages << page->Values(QByteArrayLiteral("class"));
    // The destination page of several files sits in a category per target kind (classless here).
    EXPECT_EQ(pages, (QStringList{QStringLiteral("SelectFile"), QString(), QString(),
                                  QStringLiteral("PaperSize"), QStringLiteral("PaperMargins"),
                                  QStringLiteral("PDFDocInfo"), QStringLiteral("PDFCompression"),
                                  QStringLiteral("PDFEncryption"), QStringLiteral("PDFSign"),
                                  QStringLiteral("Finish")}));

    project.reset();
    StartupCheckHook() = savedHook;
    SchemeFolderOverride().clear();
    ProductId() = oldProduct;
    ConfigName() = oldConfig;
    qputenv("XDG_CONFIG_HOME", oldConfigHome);
}

} // namespace
