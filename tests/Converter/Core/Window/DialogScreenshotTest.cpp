// Pictures for a reviewer: with KOVELTA_SCREENSHOT_DIR naming a folder, writes an error message
// mid-countdown and the about box as PNG files there.
#include "Converter/Core/Window/UniAbout.h"
#include "Converter/Core/Window/guiMessage.h"
#include "Converter/Core/Window/xTaskDialog.h"
#include "Converter/Core/cmTaskController.h"
#include "DialogFixtures.h"

#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// An unset variable and an empty one both give an empty string here, which the test takes as its
// cue to skip.
QString screenshotFolder()
{
    return QString::fromLocal8Bit(qgetenv("KOVELTA_SCREENSHOT_DIR"));
}

class DialogScreenshots : public TCountdownTest
{
};

TEST_F(DialogScreenshots, ErrorMessageMidCountdownAndAboutBox)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "KOVELTA_SCREENSHOT_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));

    registerGUIMessage();
    TGUIMessageData data{QStringLiteral("Can not write the output file /home/user/out/report.json: "
                                        "the disk is full.\\nThe remaining files are skipped."),
                         mtError};
    // The driver must exist before ExecuteEvent runs, since that call returns only once the dialog
    // closes. The Escape at the end of the lambda closes it and comes back as crCancel.
    TModalDriver drive([&](QDialog *D) {
        // The dialog reads its time from timers.Now, so the countdown stands at 30000 in the
        // picture without any real waiting.
        timers.RunUntil(30000);
        EXPECT_TRUE(D->grab().save(folder + QStringLiteral("/task-dialog-countdown.png")));
        pressKey(D, Qt::Key_Escape);
    });
    EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, guiMessage, &data), crCancel);

    AboutHomePage() = QStringLiteral("https://www.brevandi.com/");
    AboutSupportAddress() = QStringLiteral("support@brevandi.com");
    AboutProductTitle() = QStringLiteral("Zembra Kovelta");
    TModalDriver about([&](QDialog *D) {
        EXPECT_TRUE(D->grab().save(folder + QStringLiteral("/about-box.png")));
        pressKey(D, Qt::Key_Escape);
    });
    TUniAboutDlg::Execute({});
    // Both values outlive the dialog, so they are emptied here to keep them from tests that run
    // later in the same process.
    AboutHomePage().clear();
    AboutSupportAddress().clear();
}

} // namespace
