#include "Common/dmHelp.h"
#include "Common/xProduct.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/UniAbout.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/Window/guiMessage.h"
#include "Converter/Core/Window/guiRename.h"
#include "Converter/Core/Window/guiWrongProduct.h"
#include "Converter/Core/XMLCmd.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskXML.h"
#include "Converter/XML/dmKovelta.h"
#include "Converter/XML/dmXML.h"
#include "Converter/XML/frXMLInfo.h"
#include "Report/UniFileStore.h"

#include <QApplication>
#include <QMainWindow>

// Every unit's registration, in subsystem order, before anything else runs.
static void registerUnits()
{
    // 2. Conversion engine.
    registerProject();
    registerConvertProgress();
    registerConverter();
    registerXMLCmd();
    // 3. Conversion tasks; the product's own data unit comes last and names its scheme.
    registerXMLConvProp();
    registerXMLTaskXML();
    registerXMLTaskJSON();
    registerXMLInfo();
    registerXMLProjectData();
    registerKoveltaProjectData();
    // 5. Main window and dialogs.
    registerGUIMessage();
    registerGUIRename();
    registerGUIWrongProduct();
    registerUniAbout();
    registerListBrowse();
    // 6. Reports and printing.
    registerUniFileStore();
}

int main(int argc, char *argv[])
{
    registerUnits();
    ProductId() = QStringLiteral("ZembraKovelta");
    AboutHomePage() = TDataModuleHelp::WebSiteBase;
    AboutSupportAddress() = QStringLiteral("support@brevandi.com");

    QApplication app(argc, argv);
    InstallFontSubstitutions();
    QApplication::setOrganizationName(QStringLiteral("Brevandi"));
    TDataModuleHelp help;
    QApplication::setApplicationName(QStringLiteral("Zembra Kovelta"));

    // The application object is made here once the start-up self-check is installed:
    //   int code = 0;
    //   auto project = StartProjectData([] { return CreateProjectData<TKoveltaProjectData>(); }, code);
    //   if (!project) return code;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zembra Kovelta"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
