#include "Converter/Core/Window/fmStart.h"

#include "Common/xFileUtil.h"
#include "Common/xProduct.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/dmProject.h"
#include "Platform/DesktopOpener.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <functional>

namespace {

constexpr int kClientWidth = 616;
constexpr int kClientHeight = 419;

// A label that acts on a click (press and release over it).
class TLinkLabel : public QLabel
{
public:
    TLinkLabel(const QString &Text, QWidget *Parent, std::function<void()> Click)
        : QLabel(Text, Parent), FClick(std::move(Click))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *Event) override { Event->accept(); }
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        Event->accept();
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
            FClick();
    }

private:
    std::function<void()> FClick;
};

QFont linkFont(int PixelSize)
{
    QFont f = PixelFont(QStringLiteral("Arial"), PixelSize);
    f.setUnderline(true);
    return f;
}

void setTextColor(QLabel *Label, const QColor &Color)
{
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, Color);
    Label->setPalette(p);
}

} // namespace

TCustomStartForm::TCustomStartForm(QWidget *Parent)
    : TCustomConverterForm(Parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("StartForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kClientWidth, kClientHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);

    lblHowTo = new QLabel(QStringLiteral("HOW TO START"), this);
    lblHowTo->setObjectName(QStringLiteral("lblHowTo"));
    lblHowTo->setAlignment(Qt::AlignCenter);
    QFont titleFont = PixelFont(QStringLiteral("Arial Black"), 16);
    titleFont.setWeight(QFont::Black); // keeps the heavy look where the family is substituted
    lblHowTo->setFont(titleFont);
    lblHowTo->setAutoFillBackground(true);
    QPalette title = lblHowTo->palette();
    title.setColor(QPalette::Window, QColor(0xF5, 0x84, 0x02));
    title.setColor(QPalette::WindowText, Qt::white);
    lblHowTo->setPalette(title);
    lblHowTo->setGeometry(3, 3, kClientWidth - 6, lblHowTo->sizeHint().height() + 4);

    lblDontShow =
        new TLinkLabel(QStringLiteral("Don't show next time"), this, [this] { lblDontShowClick(); });
    lblDontShow->setObjectName(QStringLiteral("lblDontShow"));
    lblDontShow->setFont(linkFont(16));
    setTextColor(lblDontShow, Qt::white);
    const QSize dontShow = lblDontShow->sizeHint();
    lblDontShow->setGeometry((kClientWidth - dontShow.width()) / 2, kClientHeight - 16 - dontShow.height(),
                             dontShow.width(), dontShow.height());

    img1 = new QLabel(this);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setAlignment(Qt::AlignCenter);
    const int imgTop = lblHowTo->geometry().bottom() + 1 + 2;
    const int imgBottom = lblDontShow->y() - 32;
    img1->setGeometry(22, imgTop, kClientWidth - 44, std::max(imgBottom - imgTop, 1));

    const int linkTop = img1->geometry().bottom() + 1 + 16;
    Label1 = new TLinkLabel(QStringLiteral("Open Help file"), this, [this] { Label1Click(); });
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(linkFont(15));
    setTextColor(Label1, Qt::white);
    Label1->setGeometry(QRect(QPoint(94, linkTop), Label1->sizeHint()));
    lbl1 = new TLinkLabel(QStringLiteral("Watch video tutorial"), this, [this] { lbl1Click(); });
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setFont(linkFont(16));
    setTextColor(lbl1, Qt::white);
    lbl1->setGeometry(QRect(QPoint(394, linkTop), lbl1->sizeHint()));

    FormCreate();
}

void TCustomStartForm::Label1Click()
{
    const QString id = ProductId();
    QString file = FindProgramFile(id + QStringLiteral(".pdf"));
    if (file.isEmpty())
        file = FindProgramFile(id + QStringLiteral(".chm"));
    QString error;
    if (file.isEmpty()) {
        // The desktop's opener does not report a missing file: say so here.
        file = GetExeFolder() + id + QStringLiteral(".chm");
    } else {
        try {
            if (DesktopOpener()->OpenUrl(QUrl::fromLocalFile(file)))
                return;
        } catch (const std::exception &E) {
            error = QString::fromUtf8(E.what());
        }
    }
    // The prompt takes the focus, which closes this window: nothing of it is used afterwards.
    ShowPrompt(error.isEmpty() ? QStringLiteral("Cannot open \"%1\"").arg(file) : error, mtWarning);
}

void TCustomStartForm::lblDontShowClick()
{
    if (TProjectData *p = ProjectData())
        if (IXMLIniPtr ini = p->DesktopIni()) {
            TXMLIniKeyGuard guard(ini);
            if (ini->OpenKey(QStringLiteral("start"), true)) {
                ini->WriteBool(QStringLiteral("show"), false);
                ini->Flush();
            }
        }
    close();
}

void TCustomStartForm::lbl1Click()
{
    close();
}

bool TCustomStartForm::event(QEvent *Event)
{
    if (Event->type() == QEvent::WindowDeactivate && isVisible())
        close();
    return TCustomConverterForm::event(Event);
}

void TCustomStartForm::showEvent(QShowEvent *Event)
{
    TCustomConverterForm::showEvent(Event);
    if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    activateWindow();
    setFocus();
}

void TCustomStartForm::keyPressEvent(QKeyEvent *Event)
{
    Event->accept();
    close();
}

void TCustomStartForm::mouseReleaseEvent(QMouseEvent *Event)
{
    // The form and its picture: the picture leaves its clicks to the form.
    Event->accept();
    close();
}

void registerStartForm()
{
    RegisterNamedClass(&TCustomStartForm::staticMetaObject, QStringLiteral("TCustomStartForm"));
}
