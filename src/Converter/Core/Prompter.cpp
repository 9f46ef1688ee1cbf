#include "Converter/Core/Prompter.h"

#include "Common/xMessageBox.h"
#include "Platform/GetText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>

namespace {

// The window manager puts its icon and buttons beside the title; this much room is left for them.
constexpr int TitleBarControlsWidth = 160;

// A short message makes a narrow box, whose title the window manager then cuts ("Zem...lta"):
// the box is made wide enough for its whole title.
void keepTitleWhole(QMessageBox &Box)
{
    auto *grid = qobject_cast<QGridLayout *>(Box.layout());
    if (!grid)
        return;
    // Title bars mostly set their text in a bold face.
    QFont title = Box.font();
    title.setBold(true);
    const int width = QFontMetrics(title).horizontalAdvance(Box.windowTitle()) + TitleBarControlsWidth;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

class TMessageBoxPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType MsgType) override
    {
        // Without a GUI application there is nobody to ask.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            qWarning("%s", qPrintable(Text));
            return;
        }
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (MsgType) {
        case mtWarning:
            icon = QMessageBox::Warning;
            break;
        case mtError:
            icon = QMessageBox::Critical;
            break;
        case mtInformation:
            icon = QMessageBox::Information;
            break;
        case mtConfirmation:
            icon = QMessageBox::Question;
            break;
        case mtCustom:
            break;
        }
        QMessageBox box(icon, QApplication::applicationName(), QString(), QMessageBox::Ok);
        SetPlainMessageText(box, Text);
        keepTitleWhole(box);
        box.exec();
    }
};

IPrompterPtr &prompterSlot()
{
    static IPrompterPtr prompter;
    return prompter;
}

} // namespace

QString MessageText(const QString &Text)
{
    return _(Text).replace(QStringLiteral("/n"), QStringLiteral("\n"));
}

IPrompterPtr GlobalPrompter()
{
    IPrompterPtr &p = prompterSlot();
    if (!p)
        p = std::make_shared<TMessageBoxPrompter>();
    return p;
}

void SetGlobalPrompter(IPrompterPtr Prompter)
{
    prompterSlot() = std::move(Prompter);
}

void ShowPrompt(const QString &Text, TMsgDlgType MsgType)
{
    GlobalPrompter()->ShowMessage(Text, MsgType);
}
