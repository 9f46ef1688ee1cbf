// The XML and JSON preview pane: the selected file pretty-printed and highlighted in a read-only
// editor with line numbers, folding, an error bar and mark, zoom, find and incremental search.
// Formatting runs on a worker thread; a newer selection cancels an older one.
#pragma once
#include "Converter/Core/frInfo.h"

#include <QPoint>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>

class QLabel;
class QMenu;
class QAction;
class QsciScintilla;
class TXMLPaneLexer;
class TXMLFindDialog;
struct TXMLViewResult;

// Point sizes of the text and of the line numbers.
struct TXMLViewSettings
{
    int ViewFont = 10;
    int GutterFont = 8;
};

class TXMLInfoFrame : public TInfoFrame
{
    Q_OBJECT
public:
    // Bounds of the zoom; sizes read from the settings are kept within them too.
    static constexpr int MinViewFont = 8, MaxViewFont = 24;
    static constexpr int MinGutterFont = 6, MaxGutterFont = 19;

    Q_INVOKABLE explicit TXMLInfoFrame(QWidget *AOwner = nullptr);
    ~TXMLInfoFrame() override;

    void FileChanged(const QString &FileName) override;
    void FolderChanged() override;
    // "ViewFont" and "GutterFont" of the current key.
    void Save(const IXMLIniPtr &Ini) override;
    void Load(const IXMLIniPtr &Ini) override;

    const TXMLViewSettings &Settings() const { return FSettings; }
    // The error position: X the 1-based column of the marked character, Y its 1-based line;
    // (0, 0) without one.
    QPoint ErrorPos() const { return FErrorPos; }
    // A file is being formatted for display.
    bool IsLoading() const { return FLoading; }
    // Worker jobs still running, cancelled ones included.
    int PendingJobs() const { return FJobCount->load(); }

    // Ctrl+wheel: one zoom step per event; answers whether the event was handled.
    bool ViewMouseWheel(Qt::KeyboardModifiers Shift, int WheelDelta);
    void miIncreaseFontClick();
    void miDecreaseFontClick();

    QsciScintilla *View;
    QFrame *pnError;
    QLabel *lbError;
    QFrame *pnSearch;
    QLabel *lbSearch;
    QMenu *pmView;
    QAction *miFind;
    QAction *miFindNext;
    QAction *miIncreaseFont;
    QAction *miDecreaseFont;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ApplyFontSizes();
    void SetErrorText(const QString &Text);
    void ShowNoFile();
    void ShowLoading();
    void CancelLoad();
    void ApplyResult(const TXMLViewResult &Result);
    void MarkError();
    void SetViewText(const QByteArray &Utf8);
    void UpdateLineNumberWidth();
    void Find();
    void FindNext();
    bool IncSearchKey(QKeyEvent *Event);
    void ViewIncSearch(bool Active);
    void IncSearchFind(int From);

    QPoint FErrorPos;
    QString FDefSearchCaption;
    TXMLViewSettings FSettings;
    TXMLFindDialog *FFindDlg;
    TXMLPaneLexer *FXMLLexer;
    TXMLPaneLexer *FJSONLexer;
    QString FFontFamily;

    // Loading: a generation per request; results of older ones are dropped.
    QThreadPool FPool;
    quint64 FGeneration = 0;
    std::shared_ptr<std::atomic<bool>> FCancel;
    std::shared_ptr<std::atomic<int>> FJobCount;
    bool FLoading = false;
    QTimer FLoadingTimer;

    // Incremental search.
    bool FIncSearch = false;
    QString FIncText;
    int FIncStart = 0;
};

// Registers the pane under "XMLInfo" in the class registry.
void registerXMLInfo();
