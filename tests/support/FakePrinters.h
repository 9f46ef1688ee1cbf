// The one printer back end of the tests: printers with their states and papers, settings per
// printer, scripted dialogs, and jobs that print into a PDF file through a QPrinter.
#pragma once
#include "Converter/Core/Formats/PrinterBackEnd.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPrinter>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <optional>

class TFakePrinters : public IPrinterList
{
public:
    struct TPrinter
    {
        QString Name;
        bool Readable = true;
        int Status = psReady;
        std::vector<TPrinterPaper> Papers;
        TPrinterDeviceSettings Settings;
    };

    // Papers as a driver lists them (portrait sizes in tenths of a millimetre).
    static TPrinterPaper A4() { return {QStringLiteral("A4"), 9, QSize(2100, 2970)}; }
    static TPrinterPaper Letter() { return {QStringLiteral("Letter"), 1, QSize(2159, 2794)}; }
    static TPrinterPaper A5() { return {QStringLiteral("A5"), 11, QSize(1480, 2100)}; }

    // A printer with A4, Letter and A5, set to Paper.
    static TPrinter Printer(const QString &Name, int PaperCode = 9, int Status = psReady)
    {
        TPrinter p;
        p.Name = Name;
        p.Status = Status;
        p.Papers = {A4(), Letter(), A5()};
        p.Settings.PaperCode = PaperCode;
        return p;
    }

    TFakePrinters() = default;
    TFakePrinters(QStringList Names, int Index)
    {
        for (const QString &n : Names)
            Add(Printer(n));
        Index_ = Index;
    }
    void Add(const TPrinter &P) { List.push_back(P); }

    // --- IPrinterList
    QStringList Printers() override
    {
        QStringList names;
        for (const TPrinter &p : List)
            names << p.Name;
        return names;
    }
    int PrinterIndex() override { return Index_; }
    void SetPrinterIndex(int I) override
    {
        if (I >= -1 && I < int(List.size()))
            Index_ = I;
    }
    bool AddConnection(const QString &Name, QString &Error) override
    {
        if (!ConnectOK) {
            Error = QStringLiteral("The network path was not found");
            return false;
        }
        Add(Printer(Name));
        Connected.append(Name);
        return true;
    }
    bool ReadPrinter(const QString &Name, TPrinterDetails &Details) override
    {
        Details = TPrinterDetails();
        ++Reads;
        for (const TPrinter &p : List)
            if (p.Name == Name && p.Readable) {
                Details.Status = p.Status;
                Details.Papers = p.Papers;
                return true;
            }
        return false;
    }
    TPrinterDeviceSettings DeviceSettings() override
    {
        return current() ? current()->Settings : TPrinterDeviceSettings();
    }
    void SetDeviceSettings(const TPrinterDeviceSettings &S) override
    {
        if (TPrinter *p = current()) {
            p->Settings = S;
            ++SettingsWrites;
        }
    }
    bool Metrics(TPrinterMetrics &M) override
    {
        const TPrinter *p = current();
        if (!p || !p->Readable)
            return false;
        // 300 dpi, the page of the current paper.
        for (const TPrinterPaper &paper : p->Papers)
            if (paper.Code == p->Settings.PaperCode) {
                M.DpiX = M.DpiY = 300;
                QSize px(int(paper.Size.width() * 300 / 254.0 + 0.5),
                         int(paper.Size.height() * 300 / 254.0 + 0.5));
                M.PageSize = p->Settings.Landscape ? px.transposed() : px;
                return true;
            }
        return false;
    }
    bool PageSetupDialog(QWidget *, bool Metric, QMargins &Margins) override
    {
        PageSetupMetric = Metric;
        PageSetupShown = Margins;
        if (!PageSetupAnswer)
            return false;
        Margins = *PageSetupAnswer;
        return true;
    }
    bool PropertiesDialog(QWidget *) override
    {
        ++PropertiesShown;
        return PropertiesAnswer;
    }
    std::unique_ptr<TPrintJob> StartJob(const QString &Title, QString &Error) override
    {
        TPrinter *p = current();
        if (!p || !p->Readable || SinkFile.isEmpty()) {
            Error = QStringLiteral("The printer cannot be used");
            return nullptr;
        }
        ++Jobs;
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(SinkFile);
        printer->setDocName(Title);
        printer->setResolution(150);
        printer->setFullPage(true);
        for (const TPrinterPaper &paper : p->Papers)
            if (paper.Code == p->Settings.PaperCode)
                printer->setPageSize(QPageSize(QSizeF(paper.Size) / 10, QPageSize::Millimeter));
        printer->setPageOrientation(p->Settings.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        JobCopies = p->Settings.Copies;
        return std::make_unique<TFakeJob>(std::move(printer), FailAfterPages);
    }
    bool AcceptsPdf() override { return TakesPdf && current() && current()->Readable; }
    // The PDF goes to SinkFile as it came, and the job is recorded. With HoldSend the sending
    // waits, half sent, until ReleaseSend is released (10 s at most: a caller that waits on the
    // sending itself must fail, not hang).
    bool PrintPdf(const QString &FileName, const TPdfJobOptions &Options, const TSendProgress &Progress,
                  QString &Error) override
    {
        SendThread = QThread::currentThread();
        TPrinter *p = current();
        if (!p || !p->Readable || SinkFile.isEmpty() || !PdfError.isEmpty()) {
            Error = PdfError.isEmpty() ? QStringLiteral("The printer cannot be used") : PdfError;
            return false;
        }
        const qint64 total = QFileInfo(FileName).size();
        if (HoldSend) {
            if (Progress)
                Progress(total / 2, total);
            SendHeld = true;
            SendReleased = ReleaseSend.tryAcquire(1, 10000);
        }
        if (Progress && !Progress(total, total)) {
            ++Withdrawn;
            Error = QStringLiteral("The print job was withdrawn");
            return false;
        }
        QFile::remove(SinkFile);
        if (!QFile::copy(FileName, SinkFile)) {
            Error = QStringLiteral("The job did not reach the queue");
            return false;
        }
        PdfJobs.push_back({p->Name, Options});
        return true;
    }

    std::vector<TPrinter> List;
    int Index_ = -1;
    bool ConnectOK = false;
    QStringList Connected;
    // The PDF the jobs write; a job fails at its page FailAfterPages + 1 when that is above 0.
    QString SinkFile;
    int FailAfterPages = 0;
    std::optional<QMargins> PageSetupAnswer;
    bool PageSetupMetric = false;
    QMargins PageSetupShown;
    bool PropertiesAnswer = false;
    int PropertiesShown = 0;
    int Reads = 0;
    int SettingsWrites = 0;
    int Jobs = 0;
    int JobCopies = 0;
    // Whether the printers take a PDF as it is; the jobs they got that way, and an error to
    // answer with instead.
    bool TakesPdf = false;
    struct TPdfJob
    {
        QString Printer;
        TPdfJobOptions Options;
    };
    std::vector<TPdfJob> PdfJobs;
    QString PdfError;
    // The thread the last PDF was sent on; holding a send and what became of it.
    QThread *SendThread = nullptr;
    bool HoldSend = false;
    std::atomic<bool> SendHeld{false};
    QSemaphore ReleaseSend;
    bool SendReleased = false;
    int Withdrawn = 0;
    // Whether the print system answers.
    bool Running = true;
    bool PrintSystemRunning() override { return Running; }

    TPrinter *current() { return Index_ >= 0 && Index_ < int(List.size()) ? &List[size_t(Index_)] : nullptr; }

private:
    class TFakeJob : public TPrintJob
    {
    public:
        TFakeJob(std::unique_ptr<QPrinter> Printer, int FailAfter)
            : TPrintJob(std::move(Printer)), FFailAfter(FailAfter)
        {
        }
        bool NewPage() override
        {
            if (FFailAfter > 0 && ++FPages >= FFailAfter) {
                FError = QStringLiteral("Paper jam");
                return false;
            }
            return TPrintJob::NewPage();
        }

    private:
        int FFailAfter;
        int FPages = 0;
    };
};

// Installs a fake for the life of the guard.
class TFakePrintersGuard
{
public:
    explicit TFakePrintersGuard(std::shared_ptr<TFakePrinters> Fake) : Fake(std::move(Fake))
    {
        FPrevious = SetPrinterList(this->Fake);
    }
    ~TFakePrintersGuard() { SetPrinterList(FPrevious); }
    std::shared_ptr<TFakePrinters> Fake;

private:
    std::shared_ptr<IPrinterList> FPrevious;
};
