// Handing a PDF to the print system without stopping the window: the job is sent on a thread of
// its own while the window's events run, under a progress window with Cancel.
#pragma once
#include "Converter/Core/cmDialog.h"

#include <functional>

class IPrinterList;
class QLabel;
class QProgressBar;
class QPushButton;
struct TPdfJobOptions;

// The progress window of a job on its way to the printer. Cancel, Esc and the close button only
// ask the sending to stop: the window stays until the sending has ended.
class TPrintSendDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TPrintSendDialog(const QString &Title, QWidget *Parent = nullptr);

    // Bytes gone of the whole.
    void SetProgress(qint64 Sent, qint64 Total);
    bool CancelRequested() const { return FCancel; }
    std::function<void()> OnCancel;

    QLabel *lbJob;
    QProgressBar *SendBar;
    QPushButton *bnCancel;

protected:
    void reject() override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void requestCancel();
    bool FCancel = false;
};

enum TSendResult { srSent, srFailed, srCancelled };

// Sends the file as one job through Printers->PrintPdf on a thread of its own and returns when
// that has ended; meanwhile the events of the program run, and after a moment a progress window,
// modal to Owner's window, shows how much has gone. Error holds the reason of srFailed.
TSendResult SendPdfJob(QWidget *Owner, IPrinterList *Printers, const QString &FileName,
                       const TPdfJobOptions &Options, QString &Error);
