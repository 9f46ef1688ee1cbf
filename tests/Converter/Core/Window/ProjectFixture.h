// A test with an application object over the built-in scheme, its settings file in a private
// folder, and the recording prompter, picker and opener installed.
#pragma once
#include "Common/xProduct.h"
#include "Converter/Core/dmProject.h"
#include "DialogFixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TProjectDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerProject(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        ProductId() = QStringLiteral("ZembraKovelta");
        oldConfigName = ConfigName();
        ConfigName() = QStringLiteral("Kovelta"); // the built-in scheme
        SchemeFolderOverride() = dir.filePath(QStringLiteral("XML"));
        SetGlobalPrompter(prompter);
        SetGlobalFilePicker(picker);
        SetDesktopOpener(opener);
        StartupCheckHook() = [](TxmlNode *) {}; // the scheme's tasks are not these tests' business
        project = CreateProjectData<TProjectData>();
    }

    void TearDown() override
    {
        project.reset();
        StartupCheckHook() = nullptr;
        SetDesktopOpener(nullptr);
        SetGlobalFilePicker(nullptr);
        SetGlobalPrompter(nullptr);
        SchemeFolderOverride().clear();
        ConfigName() = oldConfigName;
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
    }

    QTemporaryDir dir;
    QByteArray oldConfigHome;
    QString oldConfigName;
    std::shared_ptr<TRecordingPrompter> prompter = std::make_shared<TRecordingPrompter>();
    std::shared_ptr<TFakePicker> picker = std::make_shared<TFakePicker>();
    std::shared_ptr<TFakeOpener> opener = std::make_shared<TFakeOpener>();
    std::unique_ptr<TProjectData> project;
};
