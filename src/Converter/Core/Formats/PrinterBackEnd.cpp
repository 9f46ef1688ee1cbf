/*
 * Connects the program to the system's printers: Qt lists them, shows the dialogs and draws pages,
 * while CUPS gives their state and takes finished PDF files. Callers reach it through PrinterList,
 * which creates the Qt-based list on first use unless SetPrinterList has put another in place. The
 * list remembers a selected index and, by printer name, the paper, orientation and copies. Each
 * operation builds a fresh QPrinter from these, so a dialog's choices last only when they are
 * stored back. Drawn output goes through StartJob and TPrintJob, a PDF through PrintPdf.
 */
#include "Converter/Core/Formats/PrinterBackEnd.h"

#include "Platform/GetText.h"

#include <QFile>
#include <QHash>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <cups/cups.h>

// --- TPrintJob

TPrintJob::TPrintJob(std::unique_ptr<QPrinter> Printer) : FPrinter(std::move(Printer)) {}

TPrintJob::~TPrintJob() = default;

bool TPrintJob::NewPage()
{
    if (FPrinter->newPage())
        return true;
    FError = QStringLiteral("The printer did not accept a new page");
    return false;
}

bool TPrintJob::Finish()
{
    // Looks at the printer's state now, and keeps a text left by NewPage because it names the
    // earlier cause.
    if (FPrinter->printerState() != QPrinter::Error)
        return true;
    if (FError.isEmpty())
        FError = QStringLiteral("The printer reported an error");
    return false;
}

// Combines a state and a comma-separated reason list into status bits. In IPP, 3 is idle, 4
// processing and 5 stopped; another number gives psError without reading the reasons. State 5 with
// "media-empty-error,door-open" gives paused, paper out and door open together.
int CupsPrinterStatus(int State, const QString &Reasons)
{
    static const struct
    {
        const char *Reason;
        int Bit;
    } reasonBits[] = {
        {"media-empty", psPaperOut}, {"media-needed", psPaperOut}, {"media-jam", psPaperJam},
        {"toner-low", psTonerLow},   {"door-open", psDoorOpen},
    };
    int status = psReady;
    if (State == 5)
        status |= psPaused;
    else if (State == 4)
        status |= psPrinting;
    else if (State != 3)
        return psError;
    for (const QString &item : Reasons.split(u',', Qt::SkipEmptyParts)) {
        // A reason may carry "-report", "-warning" or "-error".
        const QString reason = item.trimmed();
        // Comparing only the beginning lets the severity ending through: "media-jam-warning" still
        // counts as a jam.
        for (const auto &r : reasonBits)
            if (reason.startsWith(QLatin1String(r.Reason)))
                status |= r.Bit;
    }
    return status;
}

// Builds the name and value pairs PrintPdf sends with the job. Copies below 1 are raised to 1.
// Empty page ranges or media are left out altogether, so the printer's own default applies instead
// of an empty value.
std::vector<std::pair<QByteArray, QByteArray>> CupsJobOptions(const TPdfJobOptions &Options)
{
    std::vector<std::pair<QByteArray, QByteArray>> list;
    list.emplace_back("copies", QByteArray::number(std::max(1, Options.Copies)));
    if (!Options.PageRanges.trimmed().isEmpty())
        list.emplace_back("page-ranges", Options.PageRanges.trimmed().toLatin1());
    if (!Options.Media.isEmpty())
        list.emplace_back("media", Options.Media.toLatin1());
    // IPP's orientation values: 3 portrait, 4 landscape.
    list.emplace_back("orientation-requested", Options.Landscape ? QByteArray("4") : QByteArray("3"));
    if (Options.FitToMedia)
        list.emplace_back("print-scaling", "fit");
    return list;
}

QString NoPrinterMessage(const QString &Text)
{
    // Asking whether the print system runs can wait for a connection, so this belongs where a
    // failure is already being reported. The given text is kept when the system answers or there
    // is no list.
    IPrinterList *printers = PrinterList();
    if (printers && !printers->PrintSystemRunning())
        return _(QStringLiteral("The print system (CUPS) is not running, so no printer can be found.\n"
                                "Start the CUPS service, then try again."));
    return Text;
}

QString PaperMediaName(int PaperCode)
{
    // Goes from the Windows paper number to Qt's page size and its media key: 9 gives "A4". A
    // number Qt does not know becomes Custom and yields an empty name.
    const QPageSize::PageSizeId id = QPageSize::id(PaperCode);
    return id == QPageSize::Custom ? QString() : QPageSize::key(id);
}

namespace {

QPageSize pageSizeOfCode(int Code)
{
    // An unknown number makes an invalid page size, which is replaced by A4 so that the printer
    // still gets a usable sheet.
    const QPageSize size(QPageSize::id(Code));
    return size.isValid() ? size : QPageSize(QPageSize::A4);
}

// Printers of the system through Qt's printing support; states from CUPS.
class TQtPrinterList : public IPrinterList
{
public:
    QStringList Printers() override { return QPrinterInfo::availablePrinterNames(); }
    int PrinterIndex() override
    {
        // The system's default printer is looked up once, at the first question. Without a
        // default, or with one missing from the list, the index is -1, and that answer is
        // remembered too.
        if (!FSelected) {
            FIndex = int(Printers().indexOf(QPrinterInfo::defaultPrinterName()));
            FSelected = true;
        }
        return FIndex;
    }
    void SetPrinterIndex(int Index) override
    {
        // -1 is allowed and means no printer; setting FSelected then keeps the default from being
        // looked up again. Other indexes outside the list are ignored.
        if (Index < -1 || Index >= Printers().size())
            return;
        FIndex = Index;
        FSelected = true;
    }
    bool AddConnection(const QString &, QString &Error) override
    {
        // Network printers are set up in the print system (CUPS), not by the program.
        Error = QStringLiteral("Network printer connections are not available on this system");
        return false;
    }

    bool ReadPrinter(const QString &Name, TPrinterDetails &Details) override
    {
        // Cleared first, so a printer that is not found does not leave the details of an earlier
        // one.
        Details = TPrinterDetails();
        const QPrinterInfo info = QPrinterInfo::printerInfo(Name);
        if (info.isNull())
            return false;
        Details.Status = cupsStatus(Name);
        for (const QPageSize &size : info.supportedPageSizes()) {
            // Paper sizes are kept in tenths of a millimetre: A4, 210 x 297 mm, becomes 2100 x
            // 2970.
            const QSizeF mm = size.size(QPageSize::Millimeter);
            Details.Papers.push_back(
                TPrinterPaper{size.name(), size.windowsId(),
                              QSize(int(std::lround(mm.width() * 10)), int(std::lround(mm.height() * 10)))});
        }
        return true;
    }

    TPrinterDeviceSettings DeviceSettings() override
    {
        const QString name = currentName();
        if (name.isEmpty())
            return {};
        // The printer's defaults are read once per name and then kept. The caller gets a copy, so
        // a change has to go back through SetDeviceSettings.
        auto found = FSettings.find(name);
        if (found == FSettings.end()) {
            // The printer's own defaults, as the print system gives them.
            QPrinter printer(QPrinterInfo::printerInfo(name));
            TPrinterDeviceSettings s;
            s.PaperCode = printer.pageLayout().pageSize().windowsId();
            s.Landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
            s.Copies = std::max(1, printer.copyCount());
            found = FSettings.insert(name, s);
        }
        return *found;
    }
    void SetDeviceSettings(const TPrinterDeviceSettings &Settings) override
    {
        const QString name = currentName();
        if (!name.isEmpty())
            FSettings.insert(name, Settings);
    }

    bool Metrics(TPrinterMetrics &Metrics) override
    {
        std::unique_ptr<QPrinter> printer = currentPrinter();
        if (!printer || !printer->isValid())
            return false;
        Metrics.DpiX = printer->logicalDpiX();
        Metrics.DpiY = printer->logicalDpiY();
        // This is the whole sheet in device pixels, not just the printable part, and it follows
        // the stored paper and orientation.
        Metrics.PageSize = printer->paperRect(QPrinter::DevicePixel).size().toSize();
        return Metrics.DpiX > 0 && Metrics.DpiY > 0 && !Metrics.PageSize.isEmpty();
    }

    bool PageSetupDialog(QWidget *Parent, bool Metric, QMargins &Margins) override
    {
        std::unique_ptr<QPrinter> printer = currentPrinter();
        if (!printer)
            return false;
        const QPageLayout::Unit unit = Metric ? QPageLayout::Millimeter : QPageLayout::Inch;
        // Margins travel as whole numbers, hundredths of a millimetre or thousandths of an inch:
        // 10 mm is 1000 and half an inch is 500. The same factor is used both ways, and the
        // caller's margins change only when the dialog is accepted.
        const double factor = Metric ? 100 : 1000;
        printer->setPageMargins(QMarginsF(Margins.left() / factor, Margins.top() / factor,
                                          Margins.right() / factor, Margins.bottom() / factor),
                                unit);
        QPageSetupDialog dialog(printer.get(), Parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        const QMarginsF m = printer->pageLayout().margins(unit);
        Margins = QMargins(int(std::lround(m.left() * factor)), int(std::lround(m.top() * factor)),
                           int(std::lround(m.right() * factor)), int(std::lround(m.bottom() * factor)));
        keepSettings(*printer);
        return true;
    }

    bool PropertiesDialog(QWidget *Parent) override
    {
        std::unique_ptr<QPrinter> printer = currentPrinter();
        if (!printer)
            return false;
        QPrintDialog dialog(printer.get(), Parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // The user may have picked another printer in the dialog. It has to be selected before
        // keepSettings, which stores under the name of the current printer.
        const int index = int(Printers().indexOf(printer->printerName()));
        if (index >= 0)
            SetPrinterIndex(index);
        keepSettings(*printer);
        return true;
    }

    std::unique_ptr<TPrintJob> StartJob(const QString &Title, QString &Error) override
    {
        std::unique_ptr<QPrinter> printer = currentPrinter();
        if (!printer || !printer->isValid()) {
            Error = QStringLiteral("The printer cannot be used");
            return nullptr;
        }
        // Full page puts the origin at the corner of the sheet, which agrees with the whole-sheet
        // size Metrics reports. The job then owns the printer object.
        printer->setFullPage(true);
        printer->setDocName(Title);
        return std::make_unique<TPrintJob>(std::move(printer));
    }

    bool AcceptsPdf() override
    {
        const QString name = currentName();
        if (name.isEmpty())
            return false;
        cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), nullptr);
        if (!dest)
            return false;
        bool accepts = false;
        // The printer's description is fetched to see whether it takes PDF as a document format;
        // when it cannot be had, the answer is no. The description and the destination are
        // released separately.
        if (cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
            accepts = cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, "document-format",
                                             CUPS_FORMAT_PDF) != 0;
            cupsFreeDestInfo(info);
        }
        cupsFreeDests(1, dest);
        return accepts;
    }

    bool PrintPdf(const QString &FileName, const TPdfJobOptions &Options, const TSendProgress &Progress,
                  QString &Error) override
    {
        // A printer named in the options goes before the selected one.
        const QString name = Options.Printer.isEmpty() ? currentName() : Options.Printer;
        QFile file(FileName);
        if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            Error = QStringLiteral("The printer cannot be used");
            return false;
        }
        const qint64 total = file.size();
        qint64 done = 0;
        bool withdrawn = false;
        // Asked before each piece: a cancel stops the job at the next one.
        const auto goOn = [&] {
            withdrawn = Progress && !Progress(done, total);
            return !withdrawn;
        };
        cups_option_t *options = nullptr;
        int count = 0;
        // Adding an option can move the array and returns the new count, so both the pointer and
        // the count must be carried along until they are freed.
        for (const auto &[key, value] : CupsJobOptions(Options))
            count = cupsAddOption(key.constData(), value.constData(), count, &options);
        const QByteArray printer = name.toUtf8();
        const QByteArray title = Options.Title.toUtf8();
        const int job =
            cupsCreateJob(CUPS_HTTP_DEFAULT, printer.constData(), title.constData(), count, options);
        bool sent = false;
        // CUPS returns 0 when no job was created, and then nothing is sent. The closing 1 marks
        // this as the job's last document, and CONTINUE means the scheduler is waiting for data.
        if (job > 0 && cupsStartDocument(CUPS_HTTP_DEFAULT, printer.constData(), job, title.constData(),
                                         CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE) {
            sent = true;
            // The end of the file is tested before asking, so no question follows the last piece.
            // A file of 150000 bytes asks at 0, 65536 and 131072, and the call after the loop
            // reports 150000. An empty read before the end counts as a failure, which also stops
            // the loop.
            while (sent && !file.atEnd() && goOn()) {
                const QByteArray chunk = file.read(64 * 1024);
                sent = !chunk.isEmpty() && cupsWriteRequestData(CUPS_HTTP_DEFAULT, chunk.constData(),
                                                                size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
                done += chunk.size();
            }
            if (withdrawn) {
                // Cancelled before its document ends, so that no part of it prints; this
                // connection is busy with the document.
                if (http_t *own = connectScheduler(30000)) {
                    cupsCancelJob2(own, printer.constData(), job, 0);
                    httpClose(own);
                }
            } else if (Progress) {
                // The answer is not used here, because the loop is over and a cancel is no longer
                // taken.
                Progress(done, total);
            }
            // The call stands first in the condition so that it runs even after a failed write or
            // a cancel; otherwise the shared connection would be left in the middle of a request.
            sent = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.constData()) == IPP_STATUS_OK && sent &&
                   !withdrawn;
        }
        cupsFreeOptions(count, options);
        if (!sent) {
            // The CUPS text is read before the cancel below, whose own result would replace it.
            Error = withdrawn ? QStringLiteral("The print job was withdrawn")
                              : QString::fromUtf8(cupsLastErrorString());
            if (Error.isEmpty())
                Error = QStringLiteral("The printer did not take the job");
            // A job that was created but not fully sent is removed, so it does not stay in the
            // queue. A withdrawn one was already cancelled above.
            if (job > 0 && !withdrawn)
                cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.constData(), job, 0);
        }
        return sent;
    }

    bool PrintSystemRunning() override
    {
        // Being able to connect within three seconds is the whole test; nothing is asked of the
        // scheduler.
        http_t *http = connectScheduler(3000);
        if (!http)
            return false;
        httpClose(http);
        return true;
    }

private:
    // A connection of its own to the scheduler, at the socket or port the client settings name;
    // null when it does not answer within Msec.
    static http_t *connectScheduler(int Msec)
    {
        // The caller must close the connection with httpClose. It is separate from
        // CUPS_HTTP_DEFAULT, so it can be used while that one is busy.
        return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, Msec, nullptr);
    }

    QString currentName()
    {
        const QStringList names = Printers();
        // The list is read anew each time and may have become shorter than the remembered index;
        // that counts as no printer.
        const int index = PrinterIndex();
        return index >= 0 && index < names.size() ? names.at(index) : QString();
    }

    // A printer object for the current printer with its settings; null without one.
    std::unique_ptr<QPrinter> currentPrinter()
    {
        const QString name = currentName();
        if (name.isEmpty())
            return nullptr;
        const TPrinterDeviceSettings s = DeviceSettings();
        // Each call makes a new object, so changes made to it are lost unless keepSettings stores
        // them. High resolution makes the device pixels follow the printer's own resolution.
        auto printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
        printer->setPageSize(pageSizeOfCode(s.PaperCode));
        printer->setPageOrientation(s.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer->setCopyCount(s.Copies);
        return printer;
    }

    void keepSettings(const QPrinter &Printer)
    {
        // Only these three values are carried over to the next printer object; other choices made
        // in a dialog are not.
        TPrinterDeviceSettings s;
        s.PaperCode = Printer.pageLayout().pageSize().windowsId();
        s.Landscape = Printer.pageLayout().orientation() == QPageLayout::Landscape;
        s.Copies = std::max(1, Printer.copyCount());
        SetDeviceSettings(s);
    }

    static int cupsStatus(const QString &Name)
    {
        cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, Name.toUtf8().constData(), nullptr);
        if (!dest)
            return psError;
        // These pointers belong to the destination, so they are evaluated before it is freed. A
        // missing state is taken as 3, idle, while an unknown printer gives psError.
        const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
        const char *reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
        const int status =
            CupsPrinterStatus(state ? std::atoi(state) : 3, reasons ? QString::fromUtf8(reasons) : QString());
        cupsFreeDests(1, dest);
        return status;
    }

    int FIndex = -1;
    bool FSelected = false;
    QHash<QString, TPrinterDeviceSettings> FSettings;
};

std::shared_ptr<IPrinterList> &printerListHolder()
{
    // Created on first use, so it can be reached during start-up whatever the order of other
    // static objects.
    static std::shared_ptr<IPrinterList> list;
    return list;
}

} // namespace

// The pointer is borrowed from the holder. Once SetPrinterList puts in another list, it stays
// valid only as long as someone keeps the previous one.
IPrinterList *PrinterList()
{
    auto &list = printerListHolder();
    if (!list)
        list = std::make_shared<TQtPrinterList>();
    return list.get();
}

std::shared_ptr<IPrinterList> SetPrinterList(std::shared_ptr<IPrinterList> List)
{
    // The previous list is handed back so that the caller can restore it later; it is null when
    // none was in place. Setting null makes the next PrinterList call create a new Qt-based list,
    // without the earlier selection and settings.
    auto previous = std::move(printerListHolder());
    printerListHolder() = std::move(List);
    return previous;
}
