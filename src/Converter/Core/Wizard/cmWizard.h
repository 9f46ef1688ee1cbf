// The wizard window that edits an option set before a conversion. The scheme's "wizard" element
// lists the pages by registered page name, grouped into categories and shown only while a
// condition on the option set holds; the window shows them one at a time beside a page list, with
// Back, Next, Start and Cancel.
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

#include <QDialog>
#include <QPixmap>
#include <QSize>
#include <functional>

class QFrame;
class QPushButton;
class QTabWidget;
class TxmlNode;
class TCustomProperties;
class TxWizardBox;
class TCustomWizard;

// Base address of the wizard's online help; the query keys "Product" and "Frame" are added. Empty
// (the default) means no online help.
QString &WizardHelpBase();

// Whether a condition Name=Value or Name<>Value holds for the option set: Name is a property of the
// set or Object.Property of one of its nested objects, read as text and compared ignoring case.
// A name that cannot be read (or no option set) makes it false.
bool WizardConditionHolds(TCustomProperties *Properties, const QString &Cond);
// The translation of the whole caption when there is one, else each "\"-separated part translated.
QString TranslateCaptionPath(const QString &Caption);

// A tab of the wizard's tab control: the sheet a page lives on.
class TWizardTabItem : public QWidget
{
    Q_OBJECT
public:
    TWizardTabItem(TCustomWizard *Wizard, QWidget *Parent = nullptr);
    TCommonWizardFrame *FFrame = nullptr;
    TCustomWizard *FWizard = nullptr;
    // Position among the tab items.
    int Index() const;
};

class TCustomWizard : public QDialog
{
    Q_OBJECT
public:
    // Subclasses keep this constructor Q_INVOKABLE: wizards are made from their registered class.
    Q_INVOKABLE explicit TCustomWizard(QWidget *AOwner = nullptr);
    ~TCustomWizard() override;

    // XML: a scheme tree (not owned) whose first "wizard" element defines the pages; ExtWizProp: an
    // optional second element whose caption wins. Both must outlive the wizard.
    virtual void Build(TxmlNode *XML, TxmlNode *ExtWizProp);
    // True when the user pressed Start, or when no page applies (nothing to ask). Without a wizard
    // element or an option set there is nothing to run.
    virtual bool Execute(TCustomProperties *Properties);

    TxmlNode *WizardRoot() const { return FWizardRoot; }
    TxmlNode *ExtWizProp() const { return FExtWizProp; }
    TCustomProperties *Properties() const { return FProperties; }

    // --- Virtual operations, in their order
    virtual TWizardTabItem *AddPage(TxmlNode *PageNode);
    // Reports the current page to the usage statistics.
    virtual void PageShown();
    virtual void SetButtons();
    // The page element after the current list entry (skipping a header); null on the last.
    virtual TxmlNode *NextPage();
    // Lists the pages whose conditions hold.
    virtual void RebuildPages();
    virtual QString GetCaption();
    virtual QSize GetDefaultSize() { return QSize(800, 600); }
    virtual bool ShowWizardPage(const QString &PageName);
    virtual bool CanStart();
    virtual void PageChanged(TWizardTabItem *) {}
    virtual void DrawBackground(QPainter &Painter, const QRect &Source, const QPoint &Dest);

    // Lists the pages again and keeps the current one selected (the first page when none is).
    void BuildFrameList();
    void EnableButton(TWizardButton Btn, bool Enable);
    TWizardTabItem *CurrentPage() const;
    TCommonWizardFrame *CurrentFrame() const;
    int TabIndexOf(const TCommonWizardFrame *Frame) const;
    // Shows the page of this element, making it on first use.
    void SelectPage(TxmlNode *Node);
    // Condition of a page (Class: its name) or of a category (Class empty); without a condition a
    // page asks ShowWizardPage and a category holds.
    bool PageConditionHolds(const QString &Class, const QString &Cond);

    // The buttons. Next and Start save the current page first; an error while saving keeps the
    // page and propagates. Back does not save. Start closes with the accept result unless the option
    // set cannot start (Start is then disabled). The button clicks show an error instead.
    void Next();
    void Back();
    void Start();
    void Cancel();
    // The online help of the current page; false when none is configured or it could not open.
    bool ShowOnlineHelp();

    TxWizardBox *PageBox() const { return FPageBox; }
    QTabWidget *Tabs() const { return pg; }
    QPushButton *bnBack = nullptr;
    QPushButton *bnNext = nullptr;
    QPushButton *bnCancel = nullptr;
    QPushButton *bnFinish = nullptr;

protected:
    // Runs the window modally; returns the dialog result. Tests replace it.
    virtual int ShowModal();
    // Page-change steps of the active page: Load, SetButtons, UpdateEx, SelectFirstControl,
    // PageShown.
    void ActivePageChanged();
    void resizeEvent(QResizeEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

    TCustomProperties *FProperties = nullptr;
    bool FExecuting = false;
    TxWizardBox *FPageBox = nullptr;
    TxmlNode *FWizardRoot = nullptr;
    TxmlNode *FExtWizProp = nullptr;
    QPixmap FFrameBackground;
    QString FOriginalCaption;

private:
    void RebuildNode(TxmlNode *Node, QList<QPair<QString, TxmlNode *>> &Pages);
    bool NodeConditionHolds(TxmlNode *Node, bool IsPage);
    void SaveCurrent();
    void BoxChanging(int OldIndex, bool &Allow, int NewIndex);
    void BoxChanged();
    // Runs an action of a click: errors are shown and the window stays as it is.
    void Guarded(const std::function<void()> &Action);
    void StyleButton(QPushButton *Button);

    QFrame *pnBottom = nullptr;
    QFrame *Bevel1 = nullptr;
    QWidget *pnButtons = nullptr;
    QWidget *pnLeft = nullptr;
    QTabWidget *pg = nullptr;
    QMetaObject::Connection FTabHook;
    bool FMadeMainForm = false;
};
