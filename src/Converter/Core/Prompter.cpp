#include "Converter/Core/Prompter.h"

#include <QApplication>
#include <QMessageBox>

namespace {

class TMessageBoxPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType MsgType) override
    {
        QString text = Text;
        text.replace(QStringLiteral("/n"), QStringLiteral("\n"));
        // Without a GUI application there is nobody to ask.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            qWarning("%s", qPrintable(text));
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
        QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok);
        box.exec();
    }
};

IPrompterPtr &prompterSlot()
{
    static IPrompterPtr prompter;
    return prompter;
}

} // namespace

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
