// An application object over a scheme that a test writes into a scheme folder of its own.
#pragma once
#include "Converter/Core/dmProject.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TSchemeProject
{
public:
    // Scheme: the content of "Test.xml" in the scheme folder.
    explicit TSchemeProject(const QByteArray &Scheme)
    {
        static const bool registered = [] {
            registerProject();
            return true;
        }();
        (void)registered;
        FSavedConfig = ConfigName();
        ConfigName() = QStringLiteral("Test");
        Folder = FDir.path() + QStringLiteral("/XML/");
        EXPECT_TRUE(testsupport::writeAll(Folder + QStringLiteral("Test.xml"), Scheme));
        SchemeFolderOverride() = Folder;
        StartupCheckHook() = [](TxmlNode *) {};
        Project = CreateProjectData<TProjectData>();
    }
    ~TSchemeProject()
    {
        Project.reset();
        StartupCheckHook() = nullptr;
        SchemeFolderOverride().clear();
        ConfigName() = FSavedConfig;
    }

    QString Folder; // with a trailing "/"
    std::unique_ptr<TProjectData> Project;

private:
    QTemporaryDir FDir;
    QString FSavedConfig;
};
