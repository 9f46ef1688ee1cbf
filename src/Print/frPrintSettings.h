// The settings half of the print window: printer with its state, copies, pages to print,
// orientation, paper, the page setup and printer dialogs, and the Print button. Keeps the
// menus, the current printer's own settings and the print options in step; asks for a new
// preview after a change of paper, orientation or margins.
#pragma once
#include "Converter/Core/cmFrame.h"

#include <QSize>
#include <QSpinBox>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TPrintProperties;

// The copies box: whole copies, and a typed fraction is cut off (3.7 gives 3).
class TCopiesSpin : public QSpinBox
{
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString &Text, int &Pos) const override;
    int valueFromText(const QString &Text) const override;
};

class TPrintSettingsFrame : public TCommonFrame
{
    Q_OBJECT
public:
    struct TPaperInfo
    {
        QString Name; // at most 64 characters
        int Code = 0;
        QSize Size; // tenths of a millimetre
        // "8.27 inch x 11.7 inch", or in cm with the metric flag.
        QString SizeCaption() const;
    };
    struct TPrinterInfo
    {
        QString Name;
        int Status = 0;
        std::vector<TPaperInfo> Papers;
        // Reads the printer's state and papers; status 2 ("Error") and no papers when it
        // cannot be read.
        void Fill(const QString &Printer);
        // The text of a single state; empty for none known or several at once.
        QString StatusCaption() const;
    };

    explicit TPrintSettingsFrame(QWidget *AOwner = nullptr);
    ~TPrintSettingsFrame() override;

    // Sizes are shown in centimetres (true) or inches, for every frame.
    static bool &MetricLocale();
    static void DetectMetricLocale();
    static QString StatusText(int Status);

    // Lists the printers and reads the current one; false when there is none.
    bool Open(TPrintProperties *Properties);
    // Shows the print paper in the menus and gives it to the printer, without a new preview.
    void LoadPaper();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { --FUpdateCount; }
    const TPrinterInfo &PrinterInfo() const { return FPrinterInfo; }

    std::function<void()> OnChange;
    std::function<void()> OnPrintRequest;

    QLabel *lblPrinter, *lblSettings, *lblPrint, *lblCopies, *lblPrintPages;
    QToolButton *btnPrinter, *btnPages, *btnPaperOrientation, *btnPaperSize;
    QLabel *lblPrinterProps, *lblPageSetup;
    TCopiesSpin *edCopies;
    QLineEdit *edtPrintPages;
    QPushButton *btnPrint;
    QMenu *pmPrinter, *pmPages, *pmPaperOrientation, *pmPaperSize;
    QAction *miPrintAllPages, *miPrintSelection, *miPrinCurrentPage, *miPortrait, *miLandscape;

    void PrinterClick(QAction *Item);
    void PaperClick(QAction *Item);
    void miOrientationClick(QAction *Item);
    void miPagesClick(QAction *Item);
    void lblPageSetupClick();
    void lblPrinterPropsClick();
    void btnPrintClick();
    void ReadPrinterSettings();
    // A 32 x 32 picture of the paper's shape.
    static QIcon PaperIcon(const TPaperInfo &Paper);

private:
    bool LoadPrinters();
    void LoadPaperSizes();
    void ApplySettings();
    void edtPrintPagesChange();
    void edCopiesChange();
    int Copies() const;
    const TPaperInfo *CheckedPaper() const;
    // The print options' paper takes the checked printer paper and orientation, so the preview
    // is laid out on what the printer gets; true when that changed it.
    bool StorePrintPaper();

    TPrintProperties *FProperties = nullptr;
    TPrinterInfo FPrinterInfo;
    int FUpdateCount = 0;
    bool FCopiesReport = false;
    QActionGroup *FPrinterGroup, *FPaperGroup;
};
