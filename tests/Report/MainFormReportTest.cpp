// The main window's "Report" entry: the report road over the folder selected in the tree, and a
// drop on the entry, which converts with the scheme's first target.
#include "Converter/Core/Window/MainForm.h"

#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Formats/frWizardFinish.h"
#include "Converter/Core/Formats/frWizardFolder.h"
#include "Converter/Core/Window/ShellTree.h"
#include "Converter/Core/Window/TarvunoToolbar.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/Wizard/cmWizard.h"
#include "Converter/Core/cmTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "ModalDriver.h"
#include "Platform/DesktopOpener.h"
#include "Report/Output/CSVOutput.h"
#include "Report/ReportTask.h"
#include "Report/frWizardReportColumns.h"
#include "Report/frWizardReportType.h"
#include "Report/pmReportProp.h"
#include "ReportTestSupport.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

namespace {

class TOpenerStub : public IDesktopOpener
{
public:
    bool OpenUrl(const QUrl &Url) override
    {
        Opened << Url.toLocalFile();
        return true;
    }
    bool OpenInBrowser(const QUrl &) override { return true; }
    QStringList Opened;
};

class TStillVolumes : public IVolumeMonitor
{
public:
    using IVolumeMonitor::IVolumeMonitor;
};

class MainFormReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerXMLConvProp();
        if (!ConverterManager().GetTask(xctJSON))
            registerXMLTaskJSON();
        registerListBrowse();
        registerWizardFolder();
        registerWizardFinish();
        registerPMReportProp();
        registerWizardReportType();
        registerWizardReportColumns();
        registerReportTask();
        registerCSVOutput();
        SetDesktopOpener(opener);
        docs = project.Folder() + QStringLiteral("docs/");
        for (const char *name : {"a.xml", "b.xml"})
            ASSERT_TRUE(testsupport::writeAll(docs + QString::fromLatin1(name), "<r/>"));
        ASSERT_TRUE(testsupport::writeAll(project.Folder() + QStringLiteral("XML/Report.xml"),
                                          "<wizard caption=\"Report\"><page class=\"ReportType\" "
                                          "caption=\"Report format\"/></wizard>"));
        project.Project->GlobalOptions()->SetShowLogDialog(false);
        form = std::make_unique<TViewerMainForm>(QStringList{docs});
        form->SetVolumeMonitor(&volumes);
        form->FormCreate();
        form->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        form.reset();
        SetDesktopOpener(nullptr);
    }
    QToolButton *button(const QString &Caption) const
    {
        for (QToolButton *b : form->tbConvert->findChildren<QToolButton *>())
            if (b->text() == Caption)
                return b;
        return nullptr;
    }

    reporttest::TReportProject project;
    std::shared_ptr<TOpenerStub> opener = std::make_shared<TOpenerStub>();
    TStillVolumes volumes;
    std::unique_ptr<TViewerMainForm> form;
    QString docs;
};

TEST_F(MainFormReportTest, DISABLED_ReportListsTheTreeFolderAsCSV)
{
    ASSERT_EQ(form->ShellTree()->FocusedPath() + u'/', docs);
    QToolButton *report = button(QStringLiteral("Report"));
    ASSERT_NE(report, nullptr);
    QString source;
    TModalDriver driver([&source](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        ASSERT_NE(wizard, nullptr);
        source = wizard->Properties()->List()->GetFile(0);
        wizard->bnFinish->click();
    });
    report->click();
    EXPECT_TRUE(driver.Ran);
    EXPECT_EQ(source, docs);
    ASSERT_EQ(opener->Opened.size(), 1) << project.Prompter->Messages.join(u'|').toStdString();
    const QString csv = opener->Opened.front();
    EXPECT_TRUE(csv.endsWith(QStringLiteral(".csv"))) << csv.toStdString();
    const QByteArray text = testsupport::readAll(csv);
    EXPECT_TRUE(text.contains("a.xml") && text.contains("b.xml")) << text.toStdString();
}

TEST_F(MainFormReportTest, DISABLED_ADropOnReportConvertsWithTheFirstTarget)
{
    QToolButton *report = button(QStringLiteral("Report"));
    ASSERT_NE(report, nullptr);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(docs + QStringLiteral("a.xml")), QUrl::fromLocalFile(docs + QStringLiteral("b.xml"))});
    TModalDriver driver([](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->Properties()->GetConvertTypeCmd().toUpper(), QStringLiteral("JSON"));
        wizard->bnFinish->click();
    });
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(report, &drop);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(driver.Ran);
    EXPECT_TRUE(QFileInfo::exists(docs + QStringLiteral("a.json")));
    EXPECT_TRUE(QFileInfo::exists(docs + QStringLiteral("b.json")));
}

} // namespace
