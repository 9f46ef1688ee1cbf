/*
 * Provides the base of the wizard's pages and the registry that finds a page class by name. A page
 * gets its wizard from the owner passed to its constructor and its XML element from AddPage, and
 * reaches the option set through the wizard. Load and Save copy values between the option set and
 * the page's controls by following text lines that bind one property to one or more control names.
 * Both directions read those lines through bindingOf and valueProperty, so a change to how a
 * property kind is handled has to be made in LoadControls and SaveControls alike.
 */
#include "Converter/Core/Wizard/cmWizardFrame.h"

#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xRtti.h"
#include "Common/xXML.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Wizard/PropMan.h"
#include "Converter/Core/Wizard/cmWizard.h"
#include "Converter/Core/cmDialog.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaProperty>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>
#include <stdexcept>

// --- TWizardManager

void TWizardManager::RegisterClass(TWizardFrameClass FrameClass, const QString &Name)
{
    // Names are case-folded here and in GetFrameClass, so lookups ignore letter case. Registering
    // a name again replaces its class. An unknown name gives null there, which AddPage turns into
    // an exception.
    FClasses.insert(Name.toCaseFolded(), FrameClass);
}

TWizardFrameClass TWizardManager::GetFrameClass(const QString &Name) const
{
    return FClasses.value(Name.toCaseFolded(), nullptr);
}

TWizardManager &WizardManager()
{
    // Made on first use, so a registration that runs during static initialization finds it ready
    // whatever the order of the source files.
    static TWizardManager manager;
    return manager;
}

void RegisterWizardFrame(TWizardFrameClass FrameClass, const QString &Name)
{
    WizardManager().RegisterClass(FrameClass, Name);
}

void RegisterWizardFrame(const QString &Name, TWizardFrameClass FrameClass)
{
    WizardManager().RegisterClass(FrameClass, Name);
}

// --- TCommonWizardFrame

TCommonWizardFrame::TCommonWizardFrame(QWidget *AOwner)
    : QFrame(AOwner), FWizard(qobject_cast<TCustomWizard *>(AOwner))
{
    if (QWidget *main = ApplicationMainForm())
        setLayoutDirection(main->layoutDirection());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Image = new QLabel(Panel1);
    Image->setObjectName(QStringLiteral("Image"));
    Label1 = new QLabel(QStringLiteral("Description"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *head = new QHBoxLayout(Panel1);
    head->addWidget(Image);
    head->addWidget(Label1, 1);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);

    pnClient = new QWidget(this);
    pnClient->setObjectName(QStringLiteral("pnClient"));

    DockVideo = new QWidget(this);
    DockVideo->setObjectName(QStringLiteral("DockVideo"));
    tbVideo = new QToolBar(DockVideo);
    tbVideo->setObjectName(QStringLiteral("tbVideo"));
    auto *ra1 = new QWidget(tbVideo); // keeps the item at the right edge
    ra1->setObjectName(QStringLiteral("ra1"));
    ra1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbVideo->addWidget(ra1);
    miVideo = tbVideo->addAction(QStringLiteral("Video"));
    miVideo->setObjectName(QStringLiteral("miVideo"));
    connect(miVideo, &QAction::triggered, this, [this] { miVideoClick(); });
    auto *dock = new QHBoxLayout(DockVideo);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->addWidget(tbVideo);

    auto *page = new QVBoxLayout(this);
    page->addWidget(Panel1);
    page->addWidget(Bevel1);
    page->addWidget(pnClient, 1);
    page->addWidget(DockVideo);

    // Separator shapes take the skin's panel border colour.
    const QColor border = GetSkinPanelColor();
    for (QFrame *shape : findChildren<QFrame *>())
        if (shape->objectName().startsWith(QLatin1String("bv"), Qt::CaseInsensitive)) {
            QPalette pal = shape->palette();
            pal.setColor(QPalette::WindowText, border);
            pal.setColor(QPalette::Dark, border);
            shape->setPalette(pal);
        }
    InitFrame();
    Translate();
}

TCommonWizardFrame::~TCommonWizardFrame() = default;

void TCommonWizardFrame::Load()
{
    LoadControls(Properties());
    // A description that does not fit its label gets a font 2 points smaller: measured and
    // shrunk from the font the label inherits, so a page loaded again never shrinks further.
    Label1->setFont(QFont());
    // A label without a size gives no width to wrap the text to, so the fit is not measured then.
    // The measuring rectangle is very tall so that only the width limits the text.
    if (Label1->width() > 0 && Label1->height() > 0) {
        const QRect need = Label1->fontMetrics().boundingRect(QRect(0, 0, Label1->width(), 0x7fff),
                                                              int(Qt::TextWordWrap), Label1->text());
        if (need.height() > Label1->height()) {
            QFont f = Label1->font();
            // The wizard sets its font in pixels.
            const int pixels = qRound(2.0 * Label1->logicalDpiY() / 72.0);
            // A font set in pixels reports a point size of -1 and the other way round, so the
            // branch taken depends on how the font was set. At 96 dpi, 2 points are 2.67 pixels,
            // rounded to 3, and a 13-pixel font becomes 10. A font too small to shrink stays as it
            // is.
            if (f.pixelSize() > pixels)
                f.setPixelSize(f.pixelSize() - pixels);
            else if (f.pointSizeF() > 2)
                f.setPointSizeF(f.pointSizeF() - 2);
            Label1->setFont(f);
        }
    }
}

void TCommonWizardFrame::Save()
{
    SaveControls(Properties());
}

void TCommonWizardFrame::SelectFirstControl()
{
    // isHidden is tested rather than isVisible because the first page is prepared before the
    // window opens: isVisible would then be false for every control, while isHidden tells only
    // whether the control itself is hidden.
    for (QWidget *w : pnClient->findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
            w->setFocus();
            return;
        }
}

void TCommonWizardFrame::Prepare()
{
    // The video bar stays hidden unless the project's scheme lists a track for this page. For the
    // page class "Margins" the track's src must be "wizard.Margins" in any letter case, the same
    // topic that miVideoClick opens.
    DockVideo->hide();
    TProjectData *project = ProjectData();
    TxmlNode *scheme = project ? project->SchemeXML() : nullptr;
    TxmlNode *video = scheme ? scheme->GetNode(QByteArrayLiteral("video")) : nullptr;
    if (!video)
        return;
    const QString topic = QStringLiteral("wizard.") + FrameClass();
    for (TxmlNode *track : *video)
        if (track->IsName(QByteArrayLiteral("track")) &&
            track->Values(QByteArrayLiteral("src")).compare(topic, Qt::CaseInsensitive) == 0) {
            DockVideo->show();
            return;
        }
}

void TCommonWizardFrame::EnableButton(TWizardButton Btn, bool Enable)
{
    if (FWizard)
        FWizard->EnableButton(Btn, Enable);
}

void TCommonWizardFrame::SetButtons()
{
    if (FWizard)
        FWizard->SetButtons();
}

void TCommonWizardFrame::EnableOK(bool Enable)
{
    EnableButton(wbNext, Enable);
    EnableButton(wbStart, Enable);
}

void TCommonWizardFrame::SaveAndRebuild()
{
    // While Load fills the controls their change signals can lead here, and saving then would
    // store a half-loaded page. Once saved, the list is built again because page conditions may
    // depend on the new values.
    if (InUpdate())
        return;
    Save();
    if (FWizard)
        FWizard->BuildFrameList();
}

void TCommonWizardFrame::SaveAndRebuildChecked()
{
    // For use where an exception must not escape, such as a slot called from the event loop.
    try {
        SaveAndRebuild();
    } catch (const EAbort &) {
        // The page showed its reason itself.
    } catch (const std::exception &e) {
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
    }
}

QString TCommonWizardFrame::FrameClass() const
{
    return WizardNode ? WizardNode->Values(QByteArrayLiteral("class")) : QString();
}

TCustomProperties *TCommonWizardFrame::Properties() const
{
    return FWizard ? FWizard->Properties() : nullptr;
}

int TCommonWizardFrame::Index() const
{
    return FWizard ? FWizard->TabIndexOf(this) : -1;
}

void TCommonWizardFrame::Translate()
{
    TranslateComponent(this);
}

void TCommonWizardFrame::DrawBackground(QPainter &Painter, const QRect &Source, const QPoint &Dest)
{
    if (FWizard)
        FWizard->DrawBackground(Painter, Source, Dest);
}

void TCommonWizardFrame::miVideoClick()
{
    ShowHelpVideo(QStringLiteral("wizard.") + FrameClass());
}

// --- Binding of controls to properties

namespace {

// The value property of a control for a property kind, named by the property manager. An empty
// answer is an error only when Required; a name the class does not have binds nothing.
QMetaProperty valueProperty(const QObject *Control, TTypeKind Kind, bool Required)
{
    // The lookup uses the control's own class name and does not try its base classes, so a
    // subclass with its own meta-object needs its own entry in the property manager.
    const QByteArray cls(Control->metaObject()->className());
    const QString name = PropertyManager().GetDefProp(QString::fromLatin1(cls), Kind);
    if (name.isEmpty()) {
        if (Required)
            throw std::runtime_error(("Default property for class " + cls + " not defined").toStdString());
        return QMetaProperty();
    }
    const int index = Control->metaObject()->indexOfProperty(name.toLatin1().constData());
    return index >= 0 ? Control->metaObject()->property(index) : QMetaProperty();
}

bool isOrdinal(TTypeKind Kind)
{
    return Kind == tkInteger || Kind == tkInt64;
}

// The position of a control in the list carries meaning: it is the enumeration value or the set
// bit the control stands for. Null gaps must therefore stay in place.
struct TBinding
{
    PPropInfo Prop = nullptr;
    QList<QObject *> Controls;
};

// One line Property=Control[,Control...]; unknown properties or controls leave gaps (null).
TBinding bindingOf(QObject *Frame, QObject *Props, const QString &Line)
{
    TBinding b;
    const qsizetype eq = Line.indexOf(u'=');
    // A line without "=" or with nothing before it gives an empty binding, which the callers skip.
    // "Mode=rbA, rbB" gives the property Mode and two controls, as spaces around names are
    // trimmed.
    if (eq <= 0)
        return b;
    b.Prop = GetPropInfo(Props, Line.left(eq).trimmed());
    for (const QString &name : Line.mid(eq + 1).split(u','))
        b.Controls.append(Frame->findChild<QObject *>(name.trimmed()));
    return b;
}

} // namespace

void TCommonWizardFrame::LoadControls(TCustomProperties *Props)
{
    if (!FControls || !Props)
        return;
    for (const QString &line : *FControls) {
        const TBinding b = bindingOf(this, Props, line);
        if (!b.Prop || b.Controls.isEmpty())
            continue;
        switch (b.Prop->Kind) {
        case tkChar:
            if (QObject *c = b.Controls.first())
                if (const QMetaProperty p = valueProperty(c, tkChar, false); p.isValid())
                    p.write(c, GetPropText(Props, b.Prop).left(1));
            break;
        case tkEnumeration: {
            const qint64 ord = GetOrdProp(Props, b.Prop);
            // Several controls form a group with one control for each value. With value 1 and
            // three radio buttons they are written false, true, false.
            if (b.Controls.size() > 1) {
                for (int i = 0; i < b.Controls.size(); ++i)
                    if (QObject *c = b.Controls.at(i))
                        if (const QMetaProperty p = valueProperty(c, tkInteger, false); p.isValid())
                            p.write(c, i == ord);
            } else if (QObject *c = b.Controls.first()) {
                // A combo box is set by index because its registered property is currentText,
                // which would need the text of the item and not its number.
                if (auto *combo = qobject_cast<QComboBox *>(c))
                    combo->setCurrentIndex(int(ord));
                else if (const QMetaProperty p = valueProperty(c, tkInteger, false); p.isValid())
                    p.write(c, int(ord));
            }
            break;
        }
        case tkSet: {
            // Bit i belongs to control i. The value 5, binary 101, checks the first and third
            // controls and unchecks the second.
            const qint64 bits = GetOrdProp(Props, b.Prop);
            for (int i = 0; i < b.Controls.size() && i < 32; ++i)
                if (QObject *c = b.Controls.at(i))
                    if (const QMetaProperty p = valueProperty(c, tkInteger, false); p.isValid())
                        p.write(c, bool(bits & (qint64(1) << i)));
            break;
        }
        default:
            if (QObject *c = b.Controls.first()) {
                const bool ordinal = isOrdinal(b.Prop->Kind);
                // For a non-integer property a control class without an entry is an error and
                // throws; for an integer one the binding is silently skipped. The control
                // property's type then decides whether text or a variant is written.
                const QMetaProperty p = valueProperty(c, ordinal ? tkInteger : tkUnknown, !ordinal);
                if (!p.isValid())
                    break;
                if (p.metaType().id() == QMetaType::QString)
                    p.write(c, GetPropText(Props, b.Prop));
                else
                    p.write(c, GetVariantProp(Props, b.Prop));
            }
            break;
        }
    }
}

void TCommonWizardFrame::SaveControls(TCustomProperties *Props)
{
    if (!FControls || !Props)
        return;
    // Lines are stored one after another without a way back, so an exception at a later line
    // leaves the earlier properties already changed.
    for (const QString &line : *FControls) {
        const TBinding b = bindingOf(this, Props, line);
        if (!b.Prop || b.Controls.isEmpty())
            continue;
        switch (b.Prop->Kind) {
        case tkChar:
            if (QObject *c = b.Controls.first())
                if (const QMetaProperty p = valueProperty(c, tkChar, false); p.isValid()) {
                    const QString text = p.read(c).toString().left(1);
                    // An empty control gives no character, and the property keeps its old value.
                    if (!text.isEmpty())
                        SetPropText(Props, b.Prop, text);
                }
            break;
        case tkEnumeration: {
            if (b.Controls.size() > 1) {
                for (int i = 0; i < b.Controls.size(); ++i) {
                    QObject *c = b.Controls.at(i);
                    const QMetaProperty p = c ? valueProperty(c, tkInteger, false) : QMetaProperty();
                    // The first checked control decides, and its position is the value. When none
                    // is checked, nothing is written.
                    if (p.isValid() && p.read(c).toBool()) {
                        SetOrdProp(Props, b.Prop, i);
                        break;
                    }
                }
            } else if (QObject *c = b.Controls.first()) {
                if (auto *combo = qobject_cast<QComboBox *>(c)) {
                    // An index of -1 means no selection and leaves the property alone.
                    if (combo->currentIndex() >= 0)
                        SetOrdProp(Props, b.Prop, combo->currentIndex());
                } else if (const QMetaProperty p = valueProperty(c, tkInteger, false); p.isValid()) {
                    if (const int ord = p.read(c).toInt(); ord >= 0)
                        SetOrdProp(Props, b.Prop, ord);
                }
            }
            break;
        }
        case tkSet: {
            // The set is built from zero and not from its old value, so a bit without a usable,
            // checked control is stored as 0. With the first and third controls checked the result
            // is 1 + 4 = 5.
            qint64 bits = 0;
            for (int i = 0; i < b.Controls.size() && i < 32; ++i) {
                QObject *c = b.Controls.at(i);
                const QMetaProperty p = c ? valueProperty(c, tkInteger, false) : QMetaProperty();
                if (p.isValid() && p.read(c).toBool())
                    bits |= qint64(1) << i;
            }
            SetOrdProp(Props, b.Prop, bits);
            break;
        }
        default:
            if (QObject *c = b.Controls.first()) {
                const bool ordinal = isOrdinal(b.Prop->Kind);
                const QMetaProperty p = valueProperty(c, ordinal ? tkInteger : tkUnknown, !ordinal);
                if (!p.isValid())
                    break;
                const QVariant value = p.read(c);
                // Here the type of the value read from the control chooses between text and
                // variant, mirroring the choice in LoadControls.
                if (value.metaType().id() == QMetaType::QString)
                    SetPropText(Props, b.Prop, value.toString());
                else
                    SetVariantProp(Props, b.Prop, value);
            }
            break;
        }
    }
}
