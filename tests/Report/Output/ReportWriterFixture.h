// Reports of generated folders through the report task, and the outside readers that check them.
#pragma once
#include "../ReportTestSupport.h"
#include "Converter/Core/cmConverter.h"
#include "Platform/DesktopOpener.h"
#include "Report/Output/CSVOutput.h"
#include "Report/Output/ExcelOutput.h"
#include "Report/Output/PDFOutput.h"
#include "Report/ReportTask.h"
#include "Report/pmReportProp.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace reporttest {

// Standard output of a program; empty when it cannot run or fails.
inline QByteArray runTool(const QString &Program, const QStringList &Args, int TimeoutMs = 60000)
{
    QProcess process;
    process.start(Program, Args);
    // waitForFinished also answers false when the program could not be started, so this one
    // condition covers a missing tool, a timeout, a crash and a nonzero exit code. A caller cannot
    // tell these from a tool that printed nothing.
    if (!process.waitForFinished(TimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

inline QString pdfText(const QString &File, int First, int Last)
{
    // First and Last are page numbers counted from 1, both included. The closing "-" sends the
    // text to standard output, which runTool collects; -layout keeps columns side by side as on
    // the page.
    return QString::fromUtf8(
        runTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QString::number(First), QStringLiteral("-l"), QString::number(Last),
                 QStringLiteral("-layout"), File, QStringLiteral("-")}));
}

// "Key: value" lines of pdfinfo.
inline QString pdfInfo(const QString &File, const QString &Key)
{
    const QStringList lines = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {File})).split(u'\n');
    // The colon belongs to the match, so the key "Page" does not catch the line "Pages: 3". For
    // the key "Pages", mid(6) leaves the padded value and trimmed() gives "3".
    for (const QString &line : lines)
        if (line.startsWith(Key + u':'))
            return line.mid(Key.size() + 1).trimmed();
    return QString();
}

class ReportWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default locale is shared by the whole process, so it is set before a report is made
        // and goes back to C in TearDown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        registerReportTask();
        registerCSVOutput();
        registerExcelOutput();
        registerPDFOutput();
        SetDesktopOpener(opener);
        out = project.Folder() + QStringLiteral("out/");
        QDir().mkpath(out);
    }
    void TearDown() override
    {
        // Detaches this test's opener, so that later tests do not record into its list.
        SetDesktopOpener(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // A folder of the test holding the files, all modified at the same moment; with a trailing "/".
    QString makeFolder(const QString &Name, const std::vector<std::pair<QString, QByteArray>> &Files)
    {
        const QString folder = project.Folder() + Name + u'/';
        EXPECT_TRUE(QDir().mkpath(folder));
        const QDateTime stamp(QDate(2024, 5, 1), QTime(12, 30, 0));
        for (const auto &[name, bytes] : Files) {
            EXPECT_TRUE(testsupport::writeAll(folder + name, bytes));
            // The file is opened again because setFileTime needs an open file, and the time is set
            // after the writing, which would change it.
            QFile file(folder + name);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        return folder;
    }
    // Files "file01.txt" ... of 1000 × their number bytes.
    QString numberedFolder(int Count)
    {
        std::vector<std::pair<QString, QByteArray>> files;
        // Number 3 gives "file03.txt" with 3000 bytes. The two-digit padding keeps name order
        // equal to number order up to 99.
        for (int i = 1; i <= Count; ++i)
            files.emplace_back(QStringLiteral("file%1.txt").arg(i, 2, 10, QChar(u'0')),
                               QByteArray(1000 * i, 'x'));
        return makeFolder(QStringLiteral("numbered"), files);
    }

    std::unique_ptr<TPMReportProperties> reportSet(const QString &Folder, int Type)
    {
        auto props = std::make_unique<TPMReportProperties>();
        props->NoGUI = true;
        props->List()->Add(Folder);
        // This is not the final file name: the properties work that out, which is why run()
        // returns Destination() instead of this text.
        props->SetDestination(out + QStringLiteral("x"));
        props->SetConvertType(Type);
        return props;
    }
    // The report's file, or empty when the run failed.
    QString run(TPMReportProperties &Props)
    {
        TCustomConverter converter(&Props);
        converter.SetController(controller);
        // ADD_FAILURE does not stop the test, so a caller goes on with an empty path after a
        // failed run.
        if (!converter.Execute()) {
            ADD_FAILURE() << controller->Messages.join(u'\n').toStdString();
            return QString();
        }
        return Props.Destination();
    }

    // Declared first and so destroyed last: the other members and the paths in them rest on its
    // folder.
    TReportProject project;
    std::shared_ptr<TRecordingOpener> opener = std::make_shared<TRecordingOpener>();
    std::shared_ptr<TRecordingController> controller = std::make_shared<TRecordingController>();
    QString out;
};

} // namespace reporttest
