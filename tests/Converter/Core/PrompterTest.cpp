#include "Converter/Core/Prompter.h"

#include "Converter/Core/cmTaskController.h"

#include "ModalDriver.h"
#include "TaskFixtures.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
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

// A message box shown by Show, and the text its label shows (what a reader sees, after any
// markup the label would interpret).
struct TBoxCase
{
    const char *Name;
    std::function<void()> Show;
    QString Expected;
};

template <size_t N> void expectShownAsWritten(const TBoxCase (&Cases)[N])
{
    for (const TBoxCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        QString shown;
        {
            TModalDriver driver([&](QDialog *Box) {
                auto *box = qobject_cast<QMessageBox *>(Box);
                ASSERT_NE(box, nullptr);
                const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                ASSERT_NE(label, nullptr);
                shown = ShownText(label);
                Box->reject();
            });
            c.Show();
        }
        EXPECT_EQ(shown, c.Expected) << shown.toStdString();
    }
}

// "/n" breaks the line in a message's own text only: what goes into it, a path most often, is
// shown as written, "/home/nina" never as "/home" and "ina".
TEST(PrompterTest, APathInAMessageIsShownAsWritten)
{
    SetGlobalPrompter(nullptr);
    SetGlobalTaskPrompter(nullptr);
    const QString folder = QStringLiteral("/home/nina/data");
    TGUITaskController controller(nullptr);
    const TBoxCase cases[] = {
        {"a message with a path",
         [&] { ShowPrompt(QStringLiteral("Folder \"%1\" not found").arg(folder), mtWarning); },
         QStringLiteral("Folder \"/home/nina/data\" not found")},
        {"a message whose own text breaks the line",
         [&] { ShowPrompt(MessageText(QStringLiteral("Cannot read %1/nTry again")).arg(folder), mtError); },
         QStringLiteral("Cannot read /home/nina/data\nTry again")},
        {"the overwrite question",
         [&] {
             QString name = folder + QStringLiteral("/new.pdf");
             TConvertResult answer = crOK;
             controller.AskOverwrite(nullptr, name, answer);
             EXPECT_EQ(answer, crCancel);
         },
         QStringLiteral("File /home/nina/data/new.pdf already exists\nOverwrite?")},
    };
    expectShownAsWritten(cases);
}

// A name that looks like markup is shown as written, in every box that shows a name or a path:
// the overwrite question, the missing-file question and the error box.
TEST(PrompterTest, ANameThatLooksLikeMarkupIsShownAsWritten)
{
    SetGlobalPrompter(nullptr);
    SetGlobalTaskPrompter(nullptr);
    const QString folder = QStringLiteral("/home/nina/n2&<b>y</b>");
    TGUITaskController controller(nullptr);
    const TBoxCase cases[] = {
        {"the overwrite question",
         [&] {
             QString name = folder + QStringLiteral("/new.pdf");
             TConvertResult answer = crOK;
             controller.AskOverwrite(nullptr, name, answer);
         },
         QStringLiteral("File /home/nina/n2&<b>y</b>/new.pdf already exists\nOverwrite?")},
        {"the missing-file question",
         [&] {
             QString name = folder + QStringLiteral("/a.xml");
             TConvertResult answer = crOK;
             controller.FileNotFound(nullptr, name, answer);
         },
         QStringLiteral("File /home/nina/n2&<b>y</b>/a.xml not found")},
        {"an error box", [&] { ShowPrompt(folder + QStringLiteral(": Cannot open\rPermission denied")); },
         QStringLiteral("/home/nina/n2&<b>y</b>: Cannot open\nPermission denied")},
    };
    expectShownAsWritten(cases);
}

} // namespace
