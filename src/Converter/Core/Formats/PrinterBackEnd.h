// The printers of the system behind one interface: the list and the current printer, each
// printer's state and papers, the current printer's paper, orientation and copies, its page
// metrics, the page setup and printer dialogs, and print jobs. Qt's printing support (with the
// state read from CUPS) serves the program; tests install a fake.
#pragma once
#include <QByteArray>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QPrinter;
class QWidget;

// Printer states, as bits of the status value the print window shows.
enum TPrinterStatusBits : int {
    psReady = 0,
    psPaused = 0x1,
    psError = 0x2,
    psPaperJam = 0x8,
    psPaperOut = 0x10,
    psPrinting = 0x400,
    psTonerLow = 0x20000,
    psDoorOpen = 0x400000,
};

// A paper a printer offers: its name, its Windows paper number and its portrait size in tenths
// of a millimetre.
struct TPrinterPaper
{
    QString Name;
    int Code = 0;
    QSize Size;
};

// What reading a printer gives; Status is psError and Papers empty when it cannot be read.
struct TPrinterDetails
{
    int Status = psError;
    std::vector<TPrinterPaper> Papers;
};

// The current printer's own settings: the paper by number, orientation and copies.
struct TPrinterDeviceSettings
{
    int PaperCode = 0;
    bool Landscape = false;
    int Copies = 1;
};

// Resolution and physical page of the current printer, in device pixels.
struct TPrinterMetrics
{
    int DpiX = 0;
    int DpiY = 0;
    QSize PageSize;
};

// One print job on a printer: paint its pages on Printer() between NewPage calls.
class TPrintJob
{
public:
    explicit TPrintJob(std::unique_ptr<QPrinter> Printer);
    virtual ~TPrintJob();
    TPrintJob(const TPrintJob &) = delete;
    TPrintJob &operator=(const TPrintJob &) = delete;

    QPrinter *Printer() const { return FPrinter.get(); }
    // Ends the page painted last and starts the next; false with Error() set.
    virtual bool NewPage();
    // After the painter has ended: false with Error() set when the printer failed.
    virtual bool Finish();
    QString Error() const { return FError; }

protected:
    QString FError;

private:
    std::unique_ptr<QPrinter> FPrinter;
};

// A PDF handed to the print system as it is: its text stays text. The options are the job's.
struct TPdfJobOptions
{
    // The printer by name; empty for the current one.
    QString Printer;
    // The job's name in the queue.
    QString Title;
    // Pages from 1 as "1-3,5"; empty for all.
    QString PageRanges;
    int Copies = 1;
    // The paper by its print-system name ("A4", "Letter"); empty for the printer's own.
    QString Media;
    bool Landscape = false;
    // Every page scaled to fit the paper, whatever its own size.
    bool FitToMedia = false;
};

// How far a job has gone to the print system, in bytes; called on the sending thread. False
// withdraws the job.
using TSendProgress = std::function<bool(qint64 Sent, qint64 Total)>;

// The job options of the print system (CUPS names and values) for these options, in a fixed
// order: copies, page-ranges (when set), media (when set), orientation-requested, print-scaling
// (when fitting).
std::vector<std::pair<QByteArray, QByteArray>> CupsJobOptions(const TPdfJobOptions &Options);
// The print-system name of a Windows paper number ("A4" for 9); empty when it has none.
QString PaperMediaName(int PaperCode);

// The system printer list and its current selection.
class IPrinterList
{
public:
    virtual ~IPrinterList() = default;
    virtual QStringList Printers() = 0;
    // -1 when none is selected.
    virtual int PrinterIndex() = 0;
    // Selects a printer and loads its settings again.
    virtual void SetPrinterIndex(int Index) = 0;
    // Connects a network printer (a name beginning with "\\"); false with the reason in Error.
    virtual bool AddConnection(const QString &Name, QString &Error) = 0;

    // State and papers of a printer by name; false when it cannot be read.
    virtual bool ReadPrinter(const QString &Name, TPrinterDetails &Details) = 0;
    // Settings of the current printer; SetDeviceSettings writes them back.
    virtual TPrinterDeviceSettings DeviceSettings() = 0;
    virtual void SetDeviceSettings(const TPrinterDeviceSettings &Settings) = 0;
    // False when there is no current printer or it cannot be asked.
    virtual bool Metrics(TPrinterMetrics &Metrics) = 0;
    // The page setup dialog of the current printer with the margins in hundredths of a
    // millimetre (Metric) or thousandths of an inch; true on OK, with the margins changed.
    virtual bool PageSetupDialog(QWidget *Parent, bool Metric, QMargins &Margins) = 0;
    // The printer dialog (printer, paper, orientation, copies); true on OK.
    virtual bool PropertiesDialog(QWidget *Parent) = 0;
    // A job on the current printer with its settings; null with the reason in Error.
    virtual std::unique_ptr<TPrintJob> StartJob(const QString &Title, QString &Error) = 0;
    // Whether the current printer takes a PDF itself (else its pages go as pictures).
    virtual bool AcceptsPdf() = 0;
    // Sends the PDF file to the printer of the options as one job, reporting through Progress
    // (which may be empty); false with the reason in Error. It runs off the interface thread:
    // it touches no widget and no other member of the list.
    virtual bool PrintPdf(const QString &FileName, const TPdfJobOptions &Options,
                          const TSendProgress &Progress, QString &Error) = 0;
    // False when the print system does not answer: its scheduler is not running.
    virtual bool PrintSystemRunning() = 0;
};
// The process-wide printer list, made over Qt on first use unless one was installed.
IPrinterList *PrinterList();
// Installs a list (null returns to Qt's); returns the one it replaces.
std::shared_ptr<IPrinterList> SetPrinterList(std::shared_ptr<IPrinterList> List);

// What a print that finds no printer says: Text, or, when the print system does not answer,
// that it is not running.
QString NoPrinterMessage(const QString &Text);

// The status bits of a CUPS printer from its "printer-state" (3 idle, 4 processing, 5 stopped)
// and its "printer-state-reasons" list.
int CupsPrinterStatus(int State, const QString &Reasons);
