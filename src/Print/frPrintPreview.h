// The preview half of the print window: the temporary PDF page by page in the page preview
// control, each page rendered when it first shows, with page navigation and zoom; and printing
// of that PDF to the current printer.
#pragma once
#include "Converter/Core/cmFrame.h"

#include <functional>
#include <memory>
#include <vector>

class IPdfPages;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QToolBar;
class TNicePreview;
class TPrintProperties;

// Size of a PDF page in points.
struct TPageSettings
{
    double Width = 0;
    double Height = 0;
};

class TPrintPreviewFrame : public TCommonFrame
{
    Q_OBJECT
public:
    explicit TPrintPreviewFrame(QWidget *AOwner = nullptr);
    ~TPrintPreviewFrame() override;

    // Replaces the PDF reader (tests count its renders); closes what was open.
    void SetPdfPages(std::unique_ptr<IPdfPages> Pages);
    // Shows the PDF; one that does not open gives an empty preview.
    void Open(const QString &PDFFileName);
    void Close();
    // Prints the pages the options choose to the current printer; false when nothing was
    // printed (the reason was shown).
    bool DoPrint(TPrintProperties *Properties);
    int PageCount() const;
    // Page from 1, limited to the document.
    void GotoPage(int Page);
    // The name the print job carries (the PDF's file name when none was set).
    void SetDocumentTitle(const QString &Title) { FDocumentTitle = Title; }

    TNicePreview *View;
    QToolBar *tbNavigation;
    QAction *miPrev, *miNext, *miZoomOut, *miZoomIn, *miZoomToFit;
    QLineEdit *edPage;
    QLabel *liPages, *liZoom;
    QSlider *tbZoom;
    QMenu *pmView;
    QAction *miPrint, *miPrint2, *miPageUp, *miPageDown, *miUp, *miDown, *miClose2;

    std::function<void()> OnPrintRequest;
    std::function<void(const TPageSettings &Settings)> OnAdjustSettings;

    void miNextClick();
    void miPrevClick();
    void miZoomInClick();
    void miZoomOutClick();
    void miZoomToFitClick();

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void PageRequest(int Page, QByteArray &Stream);
    void UpdateNavigation();
    void UpdateZoomBar();
    void UpdateZoomLabel();
    void tbZoomChange(int Position);
    // The page box: Enter goes to the typed page; text that is no number shows the current one.
    void edPageEnter();

    std::unique_ptr<IPdfPages> FPages;
    QString FFileName;
    QString FDocumentTitle;
};

// Pages from 1 in rising order as a page-range list: 1, 2, 3, 5 gives "1-3,5".
QString PageRangesText(const std::vector<int> &Pages);
