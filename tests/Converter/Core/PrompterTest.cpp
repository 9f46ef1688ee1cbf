#include "Converter/Core/Prompter.h"

#include "ModalDriver.h"

#include <QApplication>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

// A short message keeps its title whole: the box is wide enough for the title, set in a bold
// face, beside the title bar's icon and three buttons, which the window manager would otherwise
// cut short ("Zem...lta").
TEST(PrompterTest, AShortMessageKeepsTheTitleWhole)
{
    SetGlobalPrompter(nullptr);
    const QString savedName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Zembra Kovelta"));
    int width = 0;
    int titleWidth = 0;
    {
        TModalDriver driver([&](QDialog *Box) {
            QFont bold = Box->font();
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(Box->windowTitle());
            width = Box->width();
            Box->accept();
        });
        ShowPrompt(QStringLiteral("No printers found"), mtInformation);
    }
    QCoreApplication::setApplicationName(savedName);
    EXPECT_GT(titleWidth, 0);
    EXPECT_GE(width, titleWidth + 4 * 32);
}

} // namespace
