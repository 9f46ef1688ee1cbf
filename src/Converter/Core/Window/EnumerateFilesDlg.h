#pragma once
#include "Converter/Core/cmDialog.h"

#include <QPixmap>
#include <QPointer>
#include <functional>

class IFileEnum;
class QFrame;
class QLabel;
class QPushButton;
class TFileList;
class TxInfiniteProgress;

// Shown only when collecting the files takes longer than half a second; Cancel stops the walk.
class TEnumerateFilesProgressDialog : public TCommonDialog
{
    Q_OBJECT
public:
    static constexpr int ShowDelay = 500;
    static constexpr qint64 PumpInterval = 200;
    using TClock = std::function<qint64()>;

    explicit TEnumerateFilesProgressDialog(TClock Clock = nullptr);
    ~TEnumerateFilesProgressDialog() override;
    // Counts the entries of List and takes the enumerator's progress reports from now on.
    void Open(TFileList *List, IFileEnum *Enum = nullptr);
    // Reports the folder being walked; bCancel becomes true once the user cancelled.
    void ShowProgress(const QString &Folder, bool &bCancel);
    // One file found in Folder that goes into the list when its folder's walk ends: counted at
    // once, shown as often as the progress interval allows.
    void FileFound(const QString &Folder, bool &bCancel);
    // Count files counted by FileFound have gone into the list.
    void FilesListed(int Count) { FPending -= Count; }
    // Entries of the list and files found for it so far.
    int FoundCount() const;
    void ShowDelayed();
    bool Cancelled() const { return FCancel; }
    QPushButton *CancelButton() const { return btnCancel; }
    QLabel *FolderLabel() const { return lbFolder; }
    QLabel *FoundLabel() const { return lbFound; }
    // The spinner, made when the dialog shows.
    TxInfiniteProgress *Progress() const { return FProgress; }

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void reject() override;

private:
    qint64 Now() const;

    TFileList *FList = nullptr;
    int FPending = 0;
    TClock FClock;
    bool FCancel = false;
    qint64 FLastTick = 0;
    QFrame *pnBkgnd;
    QLabel *lbProcessing;
    QLabel *lbFolder;
    QLabel *lbFound;
    QPushButton *btnCancel;
    QWidget *pnProgress;
    TxInfiniteProgress *FProgress = nullptr;
    QPixmap FBkgnd;
    QPointer<QWidget> FDisabledMain;
    bool FMadeMainForm = false;
};

// "05 files found": the count with thousands separators and at least two digits.
QString FormatFoundCount(int Count);
