/*
 * Shows a PDF page by page with navigation and zoom, and prints the chosen pages. Open gives the
 * view one empty slot for each page; when the view asks for a slot, PageRequest renders it through
 * FPages and hands it back as PNG. Menu, toolbar and page field all end in GotoPage or in a new
 * magnification, after which the controls are refreshed from the view. DoPrint works from the same
 * open reader and file, either sending the PDF itself or painting its pages. The view counts pages
 * from 0, while the reader, the ranges and the page field count from 1.
 */
#include "Print/frPrintPreview.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/PDF/RangeSplit.h"
#include "Converter/Core/Formats/PrintProp.h"
#include "Converter/Core/Formats/PrinterBackEnd.h"
#include "Converter/Core/Prompter.h"
#include "Platform/GetText.h"
#include "Print/NicePreview.h"
#include "Print/PdfPages.h"
#include "Print/PrintSend.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QSlider>
#include <QStringList>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Falls back to a drawn magnifier when the icon theme lacks the name: a circle, a handle and a
// horizontal bar, which Plus crosses with a vertical one.
QIcon zoomIcon(const QString &Theme, bool Plus)
{
    if (QIcon::hasThemeIcon(Theme))
        return QIcon::fromTheme(Theme);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    p.drawLine(QPointF(10.5, 10.5), QPointF(15, 15));
    p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
    if (Plus)
        p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
    return QIcon(pm);
}

// The images that stay in the preview are PNG: a page rendered raw would take megabytes.
QByteArray pngOf(const QImage &Image)
{
    // A page in shades of grey (text and rules, mostly) goes as one channel: a third of the
    // bytes to pack and to keep, and the same pixels when it is read back.
    const QImage source = !Image.hasAlphaChannel() && Image.allGray()
                              ? Image.convertToFormat(QImage::Format_Grayscale8)
                              : Image;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Fast packing: the pages are text and rules, which pack well at any level. Qt's PNG scale
    // runs to 100, and 10 or less stores the rows unpacked (a raw page's size again).
    writer.setCompression(20);
    // A failed write may leave part of a PNG behind; it is cleared so that the caller gets an
    // empty stream, not a damaged one.
    if (!writer.write(source))
        bytes.clear();
    // The buffer grew by doubling; every page kept would otherwise carry up to as much again.
    bytes.squeeze();
    return bytes;
}

} // namespace

// Joins runs of consecutive pages: 1, 2, 3, 5, 7, 8 become "1-3,5,7-8". Runs are found only in
// ascending input without repeats, which is how DoPrint collects its pages. An empty list gives an
// empty text.
QString PageRangesText(const std::vector<int> &Pages)
{
    QStringList parts;
    for (size_t i = 0; i < Pages.size();) {
        size_t j = i;
        // Moves j to the last page of the run that starts at i; j equal to i means a single page,
        // written without a dash.
        while (j + 1 < Pages.size() && Pages[j + 1] == Pages[j] + 1)
            ++j;
        parts << (j == i ? QString::number(Pages[i])
                         : QString::number(Pages[i]) + u'-' + QString::number(Pages[j]));
        i = j + 1;
    }
    return parts.join(u',');
}

// Builds the view, its context menu and the toolbar, then connects them. The menu and toolbar
// actions for paging share the same handlers. UpdateNavigation comes last because it uses the
// actions and the page field created before it.
TPrintPreviewFrame::TPrintPreviewFrame(QWidget *AOwner) : TCommonFrame(AOwner), FPages(CreatePdfPages())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    View = new TNicePreview(this);
    View->setObjectName(QStringLiteral("View"));
    View->OnPageRequest = [this](int Page, QByteArray &Stream) { PageRequest(Page, Stream); };
    View->OnChange = [this] { UpdateNavigation(); };
    layout->addWidget(View, 1);

    pmView = new QMenu(this);
    miPrint = pmView->addAction(_(QStringLiteral("Print")));
    miPrint2 = pmView->addAction(_(QStringLiteral("Print2")));
    pmView->addSeparator();
    miPageUp = pmView->addAction(_(QStringLiteral("Previous page")));
    miPageDown = pmView->addAction(_(QStringLiteral("Next page")));
    miUp = pmView->addAction(_(QStringLiteral("Up")));
    miDown = pmView->addAction(_(QStringLiteral("Down")));
    pmView->addSeparator();
    miClose2 = pmView->addAction(_(QStringLiteral("Close")));
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(View, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &Pos) { pmView->popup(View->mapToGlobal(Pos)); });

    tbNavigation = new QToolBar(this);
    tbNavigation->setObjectName(QStringLiteral("tbNavigation"));
    tbNavigation->setIconSize(QSize(16, 16));
    miPrev = tbNavigation->addAction(style()->standardIcon(QStyle::SP_ArrowLeft),
                                     _(QStringLiteral("Previous page")));
    auto addGap = [this] {
        auto *gap = new QWidget(tbNavigation);
        gap->setFixedWidth(6);
        tbNavigation->addWidget(gap);
    };
    addGap();
    edPage = new QLineEdit(tbNavigation);
    edPage->setObjectName(QStringLiteral("edPage"));
    edPage->setFixedWidth(44);
    edPage->setAlignment(Qt::AlignRight);
    tbNavigation->addWidget(edPage);
    liPages = new QLabel(QStringLiteral("/ 1"), tbNavigation);
    liPages->setObjectName(QStringLiteral("liPages"));
    liPages->setContentsMargins(4, 0, 0, 0);
    tbNavigation->addWidget(liPages);
    addGap();
    miNext =
        tbNavigation->addAction(style()->standardIcon(QStyle::SP_ArrowRight), _(QStringLiteral("Next page")));
    auto *spacer = new QWidget(tbNavigation);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbNavigation->addWidget(spacer);
    liZoom = new QLabel(QStringLiteral("61%"), tbNavigation);
    liZoom->setObjectName(QStringLiteral("liZoom"));
    tbNavigation->addWidget(liZoom);
    miZoomOut =
        tbNavigation->addAction(zoomIcon(QStringLiteral("zoom-out"), false), _(QStringLiteral("Zoom out")));
    tbZoom = new QSlider(Qt::Horizontal, tbNavigation);
    tbZoom->setObjectName(QStringLiteral("tbZoom"));
    tbZoom->setFixedWidth(120);
    // The slider counts in tenths of the magnification, so 10 is actual size. The range is set
    // before valueChanged is connected: it moves the value from 0 to 1, which would otherwise set
    // the view's magnification.
    tbZoom->setRange(1, 10);
    tbNavigation->addWidget(tbZoom);
    miZoomIn =
        tbNavigation->addAction(zoomIcon(QStringLiteral("zoom-in"), true), _(QStringLiteral("Zoom in")));
    miZoomToFit = tbNavigation->addAction(zoomIcon(QStringLiteral("zoom-fit-best"), false),
                                          _(QStringLiteral("Whole page")));
    layout->addWidget(tbNavigation);

    connect(miPrev, &QAction::triggered, this, [this] { miPrevClick(); });
    connect(miPageUp, &QAction::triggered, this, [this] { miPrevClick(); });
    connect(miNext, &QAction::triggered, this, [this] { miNextClick(); });
    connect(miPageDown, &QAction::triggered, this, [this] { miNextClick(); });
    connect(miUp, &QAction::triggered, this, [this] { View->Scroll(-View->LargeChange()); });
    connect(miDown, &QAction::triggered, this, [this] { View->Scroll(View->LargeChange()); });
    connect(miZoomIn, &QAction::triggered, this, [this] { miZoomInClick(); });
    connect(miZoomOut, &QAction::triggered, this, [this] { miZoomOutClick(); });
    connect(miZoomToFit, &QAction::triggered, this, [this] { miZoomToFitClick(); });
    connect(tbZoom, &QSlider::valueChanged, this, &TPrintPreviewFrame::tbZoomChange);
    connect(edPage, &QLineEdit::returnPressed, this, [this] { edPageEnter(); });
    // The frame does not print by itself here: the owner decides when to call DoPrint and with
    // which settings.
    for (QAction *a : {miPrint, miPrint2})
        connect(a, &QAction::triggered, this, [this] {
            if (OnPrintRequest)
                OnPrintRequest();
        });
    connect(miClose2, &QAction::triggered, this, [this] {
        if (QWidget *w = window())
            w->close();
    });
    UpdateNavigation();
}

TPrintPreviewFrame::~TPrintPreviewFrame()
{
    // The view asks for pages while it goes; the reader is gone first.
    View->OnPageRequest = nullptr;
    // The view is a child widget and outlives this body; a late change would call UpdateNavigation
    // on a frame already half destroyed.
    View->OnChange = nullptr;
}

// Takes over another reader, which must not be null, since the other methods use FPages unchecked.
// Closing first also empties the view of slots that belong to the old reader.
void TPrintPreviewFrame::SetPdfPages(std::unique_ptr<IPdfPages> Pages)
{
    Close();
    FPages = std::move(Pages);
}

int TPrintPreviewFrame::PageCount() const
{
    return View->PageCount();
}

// Loads a file and resets the view, the navigation and the zoom to its first page. A file that
// does not open is treated like one without pages: the view stays empty, the label reads "/ 0" and
// both print actions are disabled.
void TPrintPreviewFrame::Open(const QString &PDFFileName)
{
    FFileName = PDFFileName;
    FPages->Close();
    const bool opened = FPages->Open(PDFFileName);
    View->BeginUpdate();
    View->Clear();
    const int count = opened ? FPages->PageCount() : 0;
    if (count > 0) {
        const QSizeF first = FPages->PageSize(1);
        // The owner hears the first page's size, in points, before the view reads the printer's
        // paper, so a paper it selects in the handler can still count.
        if (OnAdjustSettings)
            OnAdjustSettings(TPageSettings{first.width(), first.height()});
        View->ReadPrinterConfig();
    }
    for (int i = 0; i < count; ++i) {
        View->BeginPage();
        // The empty stream makes the page a slot to be filled on request, so opening a long
        // document renders nothing in this loop.
        View->SetStream(QByteArray());
        View->EndPage();
    }
    View->EndUpdate();
    liPages->setText(QStringLiteral("/ ") + QString::number(count));
    GotoPage(1);
    View->ViewWholePage();
    // Qt lowers a slider's minimum along with a maximum set below it, which resizeEvent can do at
    // a very small magnification; this puts the minimum back.
    tbZoom->setMinimum(1);
    UpdateZoomBar();
    miPrint->setEnabled(count > 0);
    miPrint2->setEnabled(count > 0);
    UpdateNavigation();
}

void TPrintPreviewFrame::Close()
{
    // Reader and view are emptied together, so that no slot is left asking for a page of a closed
    // document.
    FPages->Close();
    View->Clear();
}

void TPrintPreviewFrame::PageRequest(int Page, QByteArray &Stream)
{
    // Rendered at the screen's resolution, so a page 612 points wide becomes 816 pixels at 96 dpi.
    // When rendering fails, Stream stays as it came and the slot remains unfilled.
    const QImage image = FPages->RenderPage(Page + 1, logicalDpiX());
    if (!image.isNull())
        Stream = pngOf(image);
}

// Prints the pages chosen in Properties and answers true only when the whole job has been handed
// over. Failures after the page count check are reported here, while a job the user withdrew
// returns false without a message. The caller can keep its window open on false.
bool TPrintPreviewFrame::DoPrint(TPrintProperties *Properties)
{
    const int count = FPages->PageCount();
    if (count <= 0)
        return false;
    QString ranges;
    if (Properties->Interval == piCurrentPage)
        ranges = QString::number(View->PageIndex() + 1);
    else if (Properties->Interval == piSelectedPages)
        ranges = Properties->SelectedPages;
    TRangeSplit split(count);
    // Blank text stands both for a print with no interval set and for selected pages with nothing
    // entered; neither goes through the parser.
    if (ranges.trimmed().isEmpty()) {
        split.Inverse();
    } else {
        try {
            split.Analize(ranges);
        } catch (const std::exception &e) {
            ShowPrompt(QString::fromUtf8(e.what()), mtError);
            return false;
        }
    }
    // Walking the document from 1 to count puts the pages in ascending order and takes each one
    // once, however the ranges were typed: "3,1-2,2" prints 1, 2, 3.
    std::vector<int> pages;
    for (int p = 1; p <= count; ++p)
        if (split.IsSelected(p))
            pages.push_back(p);
    if (pages.empty()) {
        ShowPrompt(QStringLiteral("Nothing to print"), mtInformation);
        return false;
    }

    IPrinterList *printers = PrinterList();
    const QString title = FDocumentTitle.isEmpty() ? QFileInfo(FFileName).fileName() : FDocumentTitle;
    QString error;
    if (printers->AcceptsPdf()) {
        // The PDF itself: text stays text and the job stays small. The print system picks the
        // pages and makes the copies, on the paper of the print settings, every page fitted
        // onto it.
        const TPrinterDeviceSettings device = printers->DeviceSettings();
        TPdfJobOptions options;
        options.Printer = printers->Printers().value(printers->PrinterIndex());
        options.Title = title;
        // Ranges are passed on only for a real selection; a complete document goes without them.
        if (int(pages.size()) < count)
            options.PageRanges = PageRangesText(pages);
        options.Copies = device.Copies;
        options.Media = PaperMediaName(device.PaperCode);
        options.Landscape = device.Landscape;
        options.FitToMedia = true;
        // A slow printer takes its time; the window does not wait on it.
        switch (SendPdfJob(this, printers, FFileName, options, error)) {
        case srSent:
            return true;
        case srCancelled:
            return false;
        case srFailed:
            break;
        }
        ShowPrompt(error, mtError);
        return false;
    }

    // A printer that cannot take a PDF gets the pages as pictures.
    std::unique_ptr<TPrintJob> job = printers->StartJob(title, error);
    if (!job) {
        ShowPrompt(error, mtError);
        return false;
    }
    QPrinter *printer = job->Printer();
    // Declared after job, so every early return destroys the painter before the printer it paints
    // on.
    QPainter painter;
    if (!painter.begin(printer)) {
        ShowPrompt(QStringLiteral("The printer cannot start the job"), mtError);
        return false;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Pages go as images at the printer's resolution; more than 300 dpi adds only bytes.
    const double dpi = std::min(printer->resolution(), 300);
    // The target area in printer pixels, which can be finer than the image: at 600 dpi the page is
    // still rendered at 300 and drawImage scales it up.
    const QRect box(0, 0, printer->width(), printer->height());
    for (size_t i = 0; i < pages.size(); ++i) {
        // Beginning the painter has already opened the first sheet, so three pages need two calls
        // of NewPage.
        if (i > 0 && !job->NewPage()) {
            painter.end();
            ShowPrompt(job->Error(), mtError);
            return false;
        }
        const QImage image = FPages->RenderPage(pages[i], dpi);
        if (image.isNull()) {
            // A job with a page missing is no print: it is withdrawn and the page named.
            printer->abort();
            painter.end();
            ShowPrompt(MessageText(QStringLiteral("Page %1 could not be rendered; nothing was printed"))
                           .arg(pages[i]),
                       mtError);
            return false;
        }
        QRect fit;
        // The sizes go in as height before width, first the image's and then the box's.
        FitRectInBox(false, true, fit, image.height(), image.width(), box.height(), box.width());
        painter.drawImage(QRect(fit.left(), fit.top(), RectWidth(fit), RectHeight(fit)), image);
    }
    // The painter has to end before Finish, as its end completes the drawing on the printer.
    painter.end();
    if (!job->Finish()) {
        ShowPrompt(job->Error(), mtError);
        return false;
    }
    return true;
}

// Takes a page number from 1 and limits it to the document: of 5 pages, 0 leads to index 0 and 99
// to index 4. Without pages the inner minimum is -1 and the outer limit makes it 0.
void TPrintPreviewFrame::GotoPage(int Page)
{
    View->SetPageIndex(std::max(0, std::min(Page - 1, View->PageCount() - 1)));
    UpdateNavigation();
}

void TPrintPreviewFrame::edPageEnter()
{
    bool number = false;
    const int page = edPage->text().trimmed().toInt(&number);
    // Text that is no number is replaced by the current page. A number out of range is corrected
    // too, since GotoPage rewrites the field.
    if (number)
        GotoPage(page);
    else
        UpdateNavigation();
    edPage->selectAll();
}

void TPrintPreviewFrame::miNextClick()
{
    // The index counts from 0 and GotoPage from 1, so the next page is index plus 2: from index 2,
    // the third page, to page 4.
    GotoPage(View->PageIndex() + 2);
}

void TPrintPreviewFrame::miPrevClick()
{
    // By the same shift the bare index already names the previous page: index 2 leads to page 2.
    GotoPage(View->PageIndex());
}

// Sets the controls from the view's state. The view's initial index of -1 with no pages disables
// both directions and shows page 0.
void TPrintPreviewFrame::UpdateNavigation()
{
    const int index = View->PageIndex();
    miNext->setEnabled(index < View->PageCount() - 1);
    miPrev->setEnabled(index > 0);
    miPageDown->setEnabled(miNext->isEnabled());
    miPageUp->setEnabled(miPrev->isEnabled());
    edPage->setText(QString::number(index + 1));
}

void TPrintPreviewFrame::miZoomInClick()
{
    // Whole-page layout and the remembered zoom mode are given up first, so that the view already
    // has the new mode when its magnification changes.
    View->SetWholePage(false);
    View->SetLastZoom(zmCustom);
    View->SetMagnification(std::min(View->Magnification() + 0.1, PreviewGeometry::MaxZoom));
    UpdateZoomBar();
}

void TPrintPreviewFrame::miZoomOutClick()
{
    View->SetWholePage(false);
    View->SetLastZoom(zmCustom);
    // Steps by a tenth, as zooming in does, but stops at the smallest zoom, so the magnification
    // never reaches zero here.
    View->SetMagnification(std::max(View->Magnification() - 0.1, PreviewGeometry::MinZoom));
    UpdateZoomBar();
}

void TPrintPreviewFrame::miZoomToFitClick()
{
    View->ViewWholePage();
    UpdateZoomBar();
}

void TPrintPreviewFrame::tbZoomChange(int Position)
{
    View->SetWholePage(false);
    View->SetLastZoom(zmCustom);
    // Position 7 sets a magnification of 0.7. Only the label is refreshed afterwards, because the
    // slider itself is where the value came from.
    View->SetMagnification(Position / 10.0);
    UpdateZoomLabel();
}

void TPrintPreviewFrame::UpdateZoomBar()
{
    // Without the block, setValue would run tbZoomChange, which would end whole-page mode and
    // round the magnification: 0.64 puts the slider at 6, and that would come back as 0.6.
    const QSignalBlocker quiet(tbZoom);
    tbZoom->setValue(int(std::lround(View->Magnification() * 10)));
    UpdateZoomLabel();
}

void TPrintPreviewFrame::UpdateZoomLabel()
{
    // The percentage is the slider's value relative to its span: position 5 in a range of 1 to 10
    // gives 500 / 9, about 56.
    const int span = tbZoom->maximum() - tbZoom->minimum();
    // A bar without a span shows the magnification itself.
    const int percent = span > 0 ? MulDiv(tbZoom->value(), 100, span) : MulDiv(tbZoom->value(), 100, 10);
    liZoom->setText(QString::number(percent) + u'%');
}

void TPrintPreviewFrame::resizeEvent(QResizeEvent *Event)
{
    TCommonFrame::resizeEvent(Event);
    {
        // A smaller maximum can push the slider's value down, and that must not change the view's
        // magnification.
        const QSignalBlocker quiet(tbZoom);
        // Sets the maximum to about twice the current zoom, which keeps the slider near its
        // middle: a magnification of 0.6 gives a maximum of 10 and a position of 6.
        tbZoom->setMaximum(int(std::lround((View->Magnification() - 0.1) * 10 * 2)));
    }
    UpdateZoomBar();
}
