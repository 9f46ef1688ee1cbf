// Wizard pages: the registry of page classes by name and the base class of every page.
//
// A page class is a TCommonWizardFrame subclass with a Q_INVOKABLE constructor taking its owner
// (QWidget *); the wizard makes it from the class registered under the page's "class" attribute.
#pragma once
// A page raises the silent EAbort from Save to stay where it is after showing its reason itself.
#include "Common/xAbort.h"

#include <QFrame>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class QLabel;
class QPainter;
class QToolBar;
class QAction;
class TxmlNode;
class TCustomProperties;
class TCustomWizard;

enum TWizardButton { wbBack, wbNext, wbStart, wbCancel };

using TWizardFrameClass = const QMetaObject *;

// Page classes by page name, letter case ignored.
class TWizardManager
{
public:
    // Stores the class under the name, replacing an earlier one.
    void RegisterClass(TWizardFrameClass FrameClass, const QString &Name);
    // The class, or null.
    TWizardFrameClass GetFrameClass(const QString &Name) const;

private:
    QHash<QString, TWizardFrameClass> FClasses; // folded name to class (not owned)
};
// The single registry.
TWizardManager &WizardManager();
void RegisterWizardFrame(TWizardFrameClass FrameClass, const QString &Name);
void RegisterWizardFrame(const QString &Name, TWizardFrameClass FrameClass);

class TCommonWizardFrame : public QFrame
{
    Q_OBJECT
public:
    // AOwner is the wizard the page belongs to (it may be another widget, or none, in which case
    // the page has no wizard and no option set).
    Q_INVOKABLE explicit TCommonWizardFrame(QWidget *AOwner = nullptr);
    ~TCommonWizardFrame() override;

    // --- Virtual operations, in their order
    // Hook at the end of creation.
    virtual void InitFrame() {}
    // Option set to controls.
    virtual void Load();
    // Controls to option set.
    virtual void Save();
    // Refreshes every label of the page.
    virtual void UpdateEx() {}
    virtual void SelectFirstControl();
    // False while the page's input is incomplete.
    virtual bool CanNext() { return true; }
    // Called once after the page was placed in the window.
    virtual void Prepare();

    // --- Forwarded to the wizard
    void EnableButton(TWizardButton Btn, bool Enable);
    void SetButtons();
    // Next and Start.
    void EnableOK(bool Enable);
    // Unless the page is being filled: Save, then the wizard's page list is built again. A page
    // calls it when an option that decides which pages exist has changed.
    void SaveAndRebuild();
    // SaveAndRebuild from a click: an error is shown and a silent abort ignored, so that none
    // reaches the event loop; the page stays as it is.
    void SaveAndRebuildChecked();

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { --FUpdateCount; }
    bool InUpdate() const { return FUpdateCount > 0; }

    // The "class" attribute of the page's element.
    QString FrameClass() const;
    TCustomProperties *Properties() const;
    TCustomProperties *MainProperties() const { return Properties(); }
    TCustomWizard *GetWizard() const { return FWizard; }
    // The page's tab index in its wizard; -1 when it is on no tab.
    int Index() const;
    void Translate();
    // Paints the wizard's background behind the page.
    void DrawBackground(QPainter &Painter, const QRect &Source, const QPoint &Dest);

    // The page's element in the wizard definition.
    TxmlNode *WizardNode = nullptr;

    // Components.
    QFrame *Panel1 = nullptr;
    QLabel *Image = nullptr;
    QLabel *Label1 = nullptr; // the description
    QFrame *Bevel1 = nullptr;
    QWidget *DockVideo = nullptr;
    QToolBar *tbVideo = nullptr;
    QAction *miVideo = nullptr;
    // Where a page puts its controls.
    QWidget *pnClient = nullptr;

protected:
    // Bindings of controls to option-set properties, lines Property=Control or
    // Property=Control,Control,...; null unless a page makes it. A control's value property
    // comes from the property manager (PropMan).
    std::unique_ptr<QStringList> FControls;
    int FUpdateCount = 0;

    void LoadControls(TCustomProperties *Props);
    void SaveControls(TCustomProperties *Props);
    void miVideoClick();

private:
    TCustomWizard *FWizard = nullptr;
};
