/*
 * Lets the user choose printer, copies, pages, orientation and paper, and keeps three places in
 * step: the controls, the current printer's settings behind PrinterList(), and the
 * TPrintProperties handed to Open. ReadPrinterSettings carries values from the printer to the
 * controls, while ApplySettings carries them from the controls to the printer and the properties
 * and then calls OnChange. The click handlers serve both the menus and the code, so loading is
 * bracketed by BeginUpdate and EndUpdate, and ApplySettings does nothing while FUpdateCount is
 * above zero. Open has to run before LoadPaper or the page setup link, which use FProperties
 * without a check. Printing itself is left to OnPrintRequest.
 */
#include "Print/frPrintSettings.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/PaperProp.h"
#include "Converter/Core/Formats/PrintProp.h"
#include "Converter/Core/Formats/PrinterBackEnd.h"
#include "Platform/GetText.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

// --- TCopiesSpin

namespace {

// A number typed with "." or the locale's decimal point.
bool copiesNumber(const QString &Text, double &Value)
{
    bool ok = false;
    // The locale's reading comes first and the plain one is the fallback, so with a decimal comma
    // "2,5" is read here and "2.5" gets its second chance below.
    Value = QLocale().toDouble(Text.trimmed(), &ok);
    if (!ok)
        Value = Text.trimmed().toDouble(&ok);
    return ok;
}

} // namespace

QValidator::State TCopiesSpin::validate(QString &Text, int &) const
{
    for (QChar c : Text)
        if (!c.isDigit() && c != u'.' && c != QLocale().decimalPoint().front() && !c.isSpace())
            return QValidator::Invalid;
    double v = 0;
    // An empty or half-typed box is Intermediate rather than Invalid, otherwise the user could not
    // clear it to type a new number.
    if (!copiesNumber(Text, v))
        return QValidator::Intermediate;
    // The upper bound is maximum() + 1, exclusive, because valueFromText drops the fraction: with
    // a maximum of 32767, "32767.9" is accepted and becomes 32767. "0.5" stays Intermediate, being
    // below a minimum of 1.
    return v >= minimum() && v < maximum() + 1 ? QValidator::Acceptable : QValidator::Intermediate;
}

int TCopiesSpin::valueFromText(const QString &Text) const
{
    // The fraction is cut, not rounded, so "2.7" gives 2. Text that is no number keeps the present
    // value.
    double v = 0;
    return copiesNumber(Text, v) ? int(std::trunc(v)) : value();
}

// --- TPaperInfo, TPrinterInfo

bool &TPrintSettingsFrame::MetricLocale()
{
    // One flag shared by all frames and paper captions. It is returned by reference so that
    // DetectMetricLocale can assign it, and it reads false until that has run.
    static bool metric = false;
    return metric;
}

void TPrintSettingsFrame::DetectMetricLocale()
{
    MetricLocale() = GetDefaultPaperUnit() == puMM;
}

QString TPrintSettingsFrame::TPaperInfo::SizeCaption() const
{
    const bool metric = MetricLocale();
    const QString unit = metric ? _(QStringLiteral("cm")) : _(QStringLiteral("inch"));
    // Sizes are in tenths of a millimetre, so 100 of them make a centimetre and 254 an inch: a
    // width of 2100 reads as 21 cm or 8.27 inch.
    const double divisor = metric ? 100 : 254;
    const auto text = [](double v) {
        // A value just under a round hundredth reads as that hundredth (11.69 -> 11.7).
        if (std::llround(v * 100) % 10 == 9)
            v += 0.01;
        // Two fixed decimals guarantee a point in the text, so stripping zeros stops there:
        // "10.00" becomes "10." and then "10", never "1". The locale's decimal point goes in last
        // because the test above it looks for a plain ".".
        QString s = QString::number(v, 'f', 2);
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
        return s.replace(u'.', QLocale().decimalPoint());
    };
    return QStringLiteral("%1 %2 x %3 %4")
        .arg(text(Size.width() / divisor), unit, text(Size.height() / divisor), unit);
}

void TPrintSettingsFrame::TPrinterInfo::Fill(const QString &Printer)
{
    Name = Printer;
    Papers.clear();
    // The error status and the empty paper list are set before the read, so a printer that cannot
    // be read still has its name, shows as an error and offers no papers.
    Status = psError;
    TPrinterDetails details;
    if (!PrinterList()->ReadPrinter(Printer, details))
        return;
    Status = details.Status;
    for (const TPrinterPaper &p : details.Papers)
        Papers.push_back(TPaperInfo{p.Name.left(64), p.Code, p.Size});
}

QString TPrintSettingsFrame::StatusText(int Status)
{
    // The table holds the untranslated texts and the translation happens at each lookup, so the
    // static data does not fix a language. A status has to equal a row's value as a whole; one
    // that equals none gives an empty string.
    static const struct
    {
        int Value;
        const char *Text;
    } texts[] = {
        {0x0, "Ready"},
        {0x1, "Paused"},
        {0x2, "Error"},
        {0x4, "Pending deletion"},
        {0x8, "Paper jam"},
        {0x10, "Paper out"},
        {0x20, "Manual feed"},
        {0x40, "Paper problem"},
        {0x80, "Offline"},
        {0x100, "I/O active"},
        {0x200, "Busy"},
        {0x400, "Printing"},
        {0x800, "Bin full"},
        {0x1000, "Not available"},
        {0x2000, "Waiting"},
        {0x4000, "Processing"},
        {0x8000, "Initializing"},
        {0x10000, "Warming up"},
        {0x20000, "Toner low"},
        {0x40000, "No toner"},
        {0x80000, "Page print"},
        {0x100000, "User intervention"},
        {0x200000, "Out of memory"},
        {0x400000, "Door open"},
    };
    for (const auto &t : texts)
        if (t.Value == Status)
            return _(QString::fromLatin1(t.Text));
    return QString();
}

QString TPrintSettingsFrame::TPrinterInfo::StatusCaption() const
{
    return StatusText(Status);
}

QIcon TPrintSettingsFrame::PaperIcon(const TPaperInfo &Paper)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QRect r;
    // A driver may report no size for a paper, so both sides are raised to at least 1 before the
    // fit.
    FitRectInBox(false, true, r, std::max(1, Paper.Size.height()), std::max(1, Paper.Size.width()), 28, 28);
    // The half-pixel offset puts the one-pixel outline on pixel centres, which keeps it sharp
    // under antialiasing. The sides are one less because the pen adds half a pixel at both ends.
    const QRectF sheet(r.left() + 2.5, r.top() + 2 + 2.5, RectWidth(r) - 1, RectHeight(r) - 1);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

// --- TPrintSettingsFrame

namespace {

QToolButton *dropDownButton(QWidget *Parent, QMenu *Menu, const QString &Name)
{
    auto *b = new QToolButton(Parent);
    b->setObjectName(Name);
    b->setMenu(Menu);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setIconSize(QSize(32, 32));
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 3px; }"));
    return b;
}

QLabel *headLabel(QWidget *Parent, const QString &Text)
{
    auto *l = new QLabel(Text, Parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLabel *linkLabel(QWidget *Parent, const QString &Text, const QString &Name)
{
    // The text is escaped since a translation may hold "&" or "<". The "#" target leads nowhere;
    // it is there so that the label emits linkActivated.
    auto *l = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(Text.toHtmlEscaped()), Parent);
    l->setObjectName(Name);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return l;
}

QIcon printerIcon(QWidget *W)
{
    return QIcon::hasThemeIcon(QStringLiteral("printer")) ? QIcon::fromTheme(QStringLiteral("printer"))
                                                          : W->style()->standardIcon(QStyle::SP_ComputerIcon);
}

// The orientations as little sheets, upright and on their side.
QIcon orientationIcon(bool Landscape)
{
    TPrintSettingsFrame::TPaperInfo sheet;
    // An A4 sheet in tenths of a millimetre, the unit PaperIcon expects from a paper.
    sheet.Size = Landscape ? QSize(2970, 2100) : QSize(2100, 2970);
    return TPrintSettingsFrame::PaperIcon(sheet);
}

} // namespace

TPrintSettingsFrame::TPrintSettingsFrame(QWidget *AOwner) : TCommonFrame(AOwner)
{
    // Has to come before any paper is loaded, because SizeCaption picks its unit from this flag.
    DetectMetricLocale();
    setFixedWidth(280);

    pmPrinter = new QMenu(this);
    FPrinterGroup = new QActionGroup(this);
    pmPages = new QMenu(this);
    pmPaperOrientation = new QMenu(this);
    pmPaperSize = new QMenu(this);
    FPaperGroup = new QActionGroup(this);

    lblPrinter = headLabel(this, _(QStringLiteral("Printer")));
    btnPrinter = dropDownButton(this, pmPrinter, QStringLiteral("btnPrinter"));
    lblPrinterProps = linkLabel(this, _(QStringLiteral("Printer properties")), QStringLiteral("lblPrinterProps"));
    lblSettings = headLabel(this, _(QStringLiteral("Settings")));
    lblPrint = headLabel(this, _(QStringLiteral("Print")));
    lblCopies = new QLabel(_(QStringLiteral("Copies:")), this);
    edCopies = new TCopiesSpin(this);
    edCopies->setObjectName(QStringLiteral("edCopies"));
    edCopies->setRange(1, 32767);
    lblPrintPages = new QLabel(_(QStringLiteral("Pages:")), this);
    edtPrintPages = new QLineEdit(this);
    edtPrintPages->setObjectName(QStringLiteral("edtPrintPages"));

    auto *pagesGroup = new QActionGroup(this);
    miPrintAllPages = pmPages->addAction(_(QStringLiteral("Print all pages")));
    miPrintSelection = pmPages->addAction(_(QStringLiteral("Print specific pages")));
    miPrinCurrentPage = pmPages->addAction(_(QStringLiteral("Print current page")));
    // The tags count up from piAllPages in list order and miPagesClick casts them back to
    // TPrintInterval, so this list must follow the order of that enum.
    int tag = piAllPages;
    for (QAction *a : {miPrintAllPages, miPrintSelection, miPrinCurrentPage}) {
        a->setCheckable(true);
        a->setData(tag++);
        pagesGroup->addAction(a);
    }
    btnPages = dropDownButton(this, pmPages, QStringLiteral("btnPages"));
    // These entries are one line without a sheet icon, so the taller size meant for the two-line
    // buttons is undone.
    btnPages->setMinimumHeight(0);
    btnPages->setIconSize(QSize(16, 16));

    auto *orientationGroup = new QActionGroup(this);
    miPortrait = pmPaperOrientation->addAction(orientationIcon(false), _(QStringLiteral("Portrait")));
    miLandscape = pmPaperOrientation->addAction(orientationIcon(true), _(QStringLiteral("Landscape")));
    for (QAction *a : {miPortrait, miLandscape}) {
        a->setCheckable(true);
        orientationGroup->addAction(a);
    }
    btnPaperOrientation = dropDownButton(this, pmPaperOrientation, QStringLiteral("btnPaperOrientation"));
    btnPaperSize = dropDownButton(this, pmPaperSize, QStringLiteral("btnPaperSize"));
    lblPageSetup = linkLabel(this, _(QStringLiteral("Page setup")), QStringLiteral("lblPageSetup"));
    btnPrint = new QPushButton(_(QStringLiteral("Print")), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setMinimumHeight(36);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(lblPrint);
    auto *copies = new QHBoxLayout;
    copies->addWidget(lblCopies);
    copies->addWidget(edCopies, 1);
    layout->addLayout(copies);
    layout->addWidget(btnPrint);
    layout->addSpacing(8);
    layout->addWidget(lblPrinter);
    layout->addWidget(btnPrinter);
    layout->addWidget(lblPrinterProps, 0, Qt::AlignRight);
    layout->addSpacing(8);
    layout->addWidget(lblSettings);
    layout->addWidget(btnPages);
    auto *pages = new QHBoxLayout;
    pages->addWidget(lblPrintPages);
    pages->addWidget(edtPrintPages, 1);
    layout->addLayout(pages);
    layout->addWidget(btnPaperOrientation);
    layout->addWidget(btnPaperSize);
    layout->addWidget(lblPageSetup, 0, Qt::AlignRight);
    layout->addStretch(1);

    // The groups emit triggered for a user's choice but not for setChecked, which is why the
    // handlers are also called directly when code makes the choice.
    connect(FPrinterGroup, &QActionGroup::triggered, this, &TPrintSettingsFrame::PrinterClick);
    connect(FPaperGroup, &QActionGroup::triggered, this, &TPrintSettingsFrame::PaperClick);
    connect(orientationGroup, &QActionGroup::triggered, this, &TPrintSettingsFrame::miOrientationClick);
    connect(pagesGroup, &QActionGroup::triggered, this, &TPrintSettingsFrame::miPagesClick);
    connect(edtPrintPages, &QLineEdit::textChanged, this, [this] { edtPrintPagesChange(); });
    // valueChanged also fires when code sets the value, so reports wait until Open has found a
    // printer and set FCopiesReport.
    connect(edCopies, &QSpinBox::valueChanged, this, [this] {
        if (FCopiesReport)
            edCopiesChange();
    });
    connect(lblPageSetup, &QLabel::linkActivated, this, [this] { lblPageSetupClick(); });
    connect(lblPrinterProps, &QLabel::linkActivated, this, [this] { lblPrinterPropsClick(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });

    // Gives the pages button its first text and check mark.
    miPagesClick(miPrintAllPages);
}

TPrintSettingsFrame::~TPrintSettingsFrame() = default;

bool TPrintSettingsFrame::Open(TPrintProperties *Properties)
{
    // The properties are kept and written to by the handlers long after this call, so they must
    // stay alive as long as the frame is used.
    FProperties = Properties;
    // Set while FCopiesReport is still off on a first Open, so that filling the box does not write
    // to the printer.
    edCopies->setValue(Properties->Copies);
    const bool found = LoadPrinters();
    if (found)
        FCopiesReport = true;
    return found;
}

// Appends to the menu without clearing it, so it expects an empty one. With no printers it returns
// false before any settings are read.
bool TPrintSettingsFrame::LoadPrinters()
{
    const QIcon icon = printerIcon(this);
    for (const QString &name : PrinterList()->Printers()) {
        QAction *a = pmPrinter->addAction(icon, name);
        a->setCheckable(true);
        FPrinterGroup->addAction(a);
    }
    if (pmPrinter->actions().isEmpty())
        return false;
    ReadPrinterSettings();
    return true;
}

void TPrintSettingsFrame::PrinterClick(QAction *Item)
{
    Item->setChecked(true);
    // This return also ends a recursion: PrinterClick calls LoadPaperSizes, which calls
    // ReadPrinterSettings, which clicks the current printer again. Fill has stored the name by
    // then, so the inner call stops here.
    if (Item->text().compare(FPrinterInfo.Name, Qt::CaseInsensitive) == 0)
        return;
    FPrinterInfo.Fill(Item->text());
    btnPrinter->setText(FPrinterInfo.Name + u'\n' + FPrinterInfo.StatusCaption());
    btnPrinter->setIcon(Item->icon());
    IPrinterList *printers = PrinterList();
    const qsizetype index = printers->Printers().indexOf(Item->text());
    // The printer must be current before LoadPaperSizes runs, because ReadPrinterSettings asks the
    // list for the current printer and its settings.
    if (index >= 0)
        printers->SetPrinterIndex(int(index));
    LoadPaperSizes();
}

void TPrintSettingsFrame::LoadPaperSizes()
{
    for (QAction *a : pmPaperSize->actions())
        FPaperGroup->removeAction(a);
    pmPaperSize->clear();
    for (size_t i = 0; i < FPrinterInfo.Papers.size(); ++i) {
        const TPaperInfo &paper = FPrinterInfo.Papers[i];
        // Name and size in two columns; the button shows them on two lines.
        QAction *a = pmPaperSize->addAction(PaperIcon(paper), paper.Name + u'\t' + paper.SizeCaption());
        // The tag is an index into FPrinterInfo.Papers, so the menu has to be rebuilt whenever
        // Fill replaces that list.
        a->setData(int(i));
        a->setCheckable(true);
        FPaperGroup->addAction(a);
    }
    btnPaperSize->setEnabled(!FPrinterInfo.Papers.empty());
    ReadPrinterSettings();
    // Without papers ReadPrinterSettings leaves the paper button alone, so the previous printer's
    // paper would remain on it.
    if (FPrinterInfo.Papers.empty()) {
        btnPaperSize->setIcon(QIcon());
        btnPaperSize->setText(_(QStringLiteral("No available paper sizes")));
    }
}

void TPrintSettingsFrame::ReadPrinterSettings()
{
    IPrinterList *printers = PrinterList();
    bool matched = false;
    // The clicks below would each call ApplySettings and write half-loaded controls back to the
    // printer; the update count holds that off until all are set.
    BeginUpdate();
    const QStringList names = printers->Printers();
    const int index = printers->PrinterIndex();
    const QString device = index >= 0 && index < names.size() ? names.at(index) : QString();
    for (QAction *a : pmPrinter->actions())
        if (a->text().compare(device, Qt::CaseInsensitive) == 0) {
            PrinterClick(a);
            break;
        }
    // Read after the printer click, which may have switched the printer and rebuilt the paper
    // menu.
    const TPrinterDeviceSettings settings = printers->DeviceSettings();
    const QList<QAction *> papers = pmPaperSize->actions();
    for (QAction *a : papers)
        if (FPrinterInfo.Papers[size_t(a->data().toInt())].Code == settings.PaperCode) {
            matched = true;
            PaperClick(a);
            break;
        }
    // A paper code the menu does not list falls back to the first paper.
    if (!matched && !papers.isEmpty())
        PaperClick(papers.first());
    miOrientationClick(settings.Landscape ? miLandscape : miPortrait);
    {
        // The number came from the printer, so edCopiesChange must not send it straight back.
        const QSignalBlocker quiet(edCopies);
        edCopies->setValue(settings.Copies);
    }
    EndUpdate();
    // The fallback paper is not yet what the printer has, so it is written there. In a nested run
    // the update count makes this call do nothing, and the outer run repeats the step.
    if (!matched) {
        ApplySettings();
        return;
    }
    // The printer's own paper (another printer, or its dialog): the preview is laid out anew.
    if (StorePrintPaper() && FUpdateCount == 0 && OnChange)
        OnChange();
}

// Copies the checked paper and orientation into the properties and tells whether that changed
// them, so that the caller can skip a needless new layout. False also when there are no properties
// or no checked paper.
bool TPrintSettingsFrame::StorePrintPaper()
{
    const TPaperInfo *paper = CheckedPaper();
    if (!FProperties || !paper)
        return false;
    TPaperProperties *print = FProperties->Paper();
    // The old values are taken before the setters run, for the comparison at the end. Sizes go
    // from tenths to whole millimetres, so 2970 is stored as 297.
    const TPaperSize size = print->Size();
    const double width = print->Width(puMM);
    const double height = print->Height(puMM);
    const TPrinterOrientation orientation = print->Orientation();
    // A paper the driver gives no size keeps the size the options had.
    if (!paper->Size.isEmpty())
        print->SetPaperSize(paper->Size.width() / 10.0, paper->Size.height() / 10.0, puMM);
    print->SetOrientation(miLandscape->isChecked() ? poLandscape : poPortrait);
    // Lengths are compared with a tolerance of 0.05 mm, half of the printer's own unit, so
    // rounding in unit conversion does not count as a change.
    return print->Size() != size || print->Orientation() != orientation ||
           std::abs(print->Width(puMM) - width) > 0.05 || std::abs(print->Height(puMM) - height) > 0.05;
}

// The pointer leads into FPrinterInfo.Papers and is good until the next Fill. Null when nothing is
// checked or the tag is out of range.
const TPrintSettingsFrame::TPaperInfo *TPrintSettingsFrame::CheckedPaper() const
{
    QAction *checked = FPaperGroup->checkedAction();
    if (!checked)
        return nullptr;
    const int i = checked->data().toInt();
    return i >= 0 && size_t(i) < FPrinterInfo.Papers.size() ? &FPrinterInfo.Papers[size_t(i)] : nullptr;
}

void TPrintSettingsFrame::PaperClick(QAction *Item)
{
    // Checked first, because CheckedPaper and ApplySettings read the choice from the group and not
    // from Item.
    Item->setChecked(true);
    if (const TPaperInfo *paper = CheckedPaper())
        btnPaperSize->setText(paper->Name + u'\n' + paper->SizeCaption());
    btnPaperSize->setIcon(Item->icon());
    ApplySettings();
}

void TPrintSettingsFrame::miOrientationClick(QAction *Item)
{
    Item->setChecked(true);
    btnPaperOrientation->setText(Item->text());
    btnPaperOrientation->setIcon(Item->icon());
    ApplySettings();
}

void TPrintSettingsFrame::miPagesClick(QAction *Item)
{
    btnPages->setText(Item->text());
    btnPages->setIcon(Item->icon());
    // Only the interval is stored here; the typed page list is picked up by ApplySettings or
    // btnPrintClick. OnChange is not called.
    if (FProperties)
        FProperties->Interval = TPrintInterval(Item->data().toInt());
    Item->setChecked(true);
}

void TPrintSettingsFrame::edtPrintPagesChange()
{
    // Typing overrides the menu's choice: "2-4" selects specific pages, and a box left blank or
    // with just spaces goes back to all pages.
    miPagesClick(edtPrintPages->text().trimmed().isEmpty() ? miPrintAllPages : miPrintSelection);
}

int TPrintSettingsFrame::Copies() const
{
    return edCopies->value();
}

void TPrintSettingsFrame::edCopiesChange()
{
    IPrinterList *printers = PrinterList();
    // The whole settings record is read, changed in one field and written back, so paper and
    // orientation stay as they are. OnChange is not called for a new number of copies.
    TPrinterDeviceSettings s = printers->DeviceSettings();
    s.Copies = edCopies->value();
    if (FProperties)
        FProperties->Copies = s.Copies;
    printers->SetDeviceSettings(s);
}

void TPrintSettingsFrame::ApplySettings()
{
    if (FUpdateCount > 0)
        return;
    // Without a checked paper nothing goes to the printer, but the page choice below is still
    // stored and OnChange still runs.
    if (const TPaperInfo *paper = CheckedPaper()) {
        IPrinterList *printers = PrinterList();
        TPrinterDeviceSettings s = printers->DeviceSettings();
        s.PaperCode = paper->Code;
        s.Copies = Copies();
        s.Landscape = miLandscape->isChecked();
        if (FProperties)
            FProperties->Copies = s.Copies;
        StorePrintPaper();
        printers->SetDeviceSettings(s);
    }
    if (FProperties) {
        if (miPrintAllPages->isChecked()) {
            FProperties->Interval = piAllPages;
        } else if (miPrintSelection->isChecked()) {
            FProperties->Interval = piSelectedPages;
            FProperties->SelectedPages = edtPrintPages->text();
        } else {
            FProperties->Interval = piCurrentPage;
        }
    }
    if (OnChange)
        OnChange();
}

void TPrintSettingsFrame::LoadPaper()
{
    // Besides saving repeated writes, this protects the orientation: an unblocked PaperClick would
    // store the menu's orientation in the properties before it is read from them below.
    BeginUpdate();
    const QList<QAction *> papers = pmPaperSize->actions();
    const int code = FProperties->Paper()->WindowPaperSize();
    // The first paper stands in when the properties' code is not in the menu; ApplySettings then
    // stores that paper in the properties as well.
    QAction *item = papers.isEmpty() ? nullptr : papers.first();
    for (QAction *a : papers)
        if (FPrinterInfo.Papers[size_t(a->data().toInt())].Code == code) {
            item = a;
            break;
        }
    if (item)
        PaperClick(item);
    miOrientationClick(FProperties->Paper()->Orientation() == poLandscape ? miLandscape : miPortrait);
    EndUpdate();
    // The printer takes paper and orientation; the preview that asked for it stays.
    auto change = std::move(OnChange);
    // A moved-from std::function has no specified content, so it is emptied explicitly.
    // ApplySettings then finds no callback, and the callback is put back afterwards.
    OnChange = nullptr;
    ApplySettings();
    OnChange = std::move(change);
}

void TPrintSettingsFrame::lblPageSetupClick()
{
    const bool metric = GetDefaultPaperUnit() == puMM;
    const TPaperUnit unit = metric ? puMM : puInches;
    // The dialog takes whole numbers: hundredths of a millimetre or thousandths of an inch. A
    // margin of 12.7 mm goes in as 1270, one of 0.5 inch as 500, and the same factor turns the
    // results back.
    const double factor = metric ? 100 : 1000;
    TPaperProperties *paper = FProperties->Paper();
    const auto scaled = [&](TPaperMargin m) { return int(std::lround(paper->GetMargin(m, unit) * factor)); };
    QMargins margins(scaled(pmLeft), scaled(pmTop), scaled(pmRight), scaled(pmBottom));
    // A cancelled dialog leaves the margins and the printer settings untouched.
    if (!PrinterList()->PageSetupDialog(this, metric, margins))
        return;
    paper->SetMargin({pmLeft}, unit, margins.left() / factor);
    paper->SetMargin({pmTop}, unit, margins.top() / factor);
    paper->SetMargin({pmRight}, unit, margins.right() / factor);
    paper->SetMargin({pmBottom}, unit, margins.bottom() / factor);
    ReadPrinterSettings();
    // ReadPrinterSettings compares paper and orientation but not margins, so the new margins need
    // their own report.
    if (OnChange)
        OnChange();
}

void TPrintSettingsFrame::lblPrinterPropsClick()
{
    // ReadPrinterSettings calls OnChange itself when the dialog changed the paper or orientation.
    if (PrinterList()->PropertiesDialog(this))
        ReadPrinterSettings();
}

void TPrintSettingsFrame::btnPrintClick()
{
    // Typing in the pages box sets the interval but not SelectedPages, so the text is fetched
    // here, just before the request goes out.
    if (FProperties && FProperties->Interval == piSelectedPages)
        FProperties->SelectedPages = edtPrintPages->text();
    if (OnPrintRequest)
        OnPrintRequest();
}
