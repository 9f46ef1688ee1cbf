// The XML and JSON preview pane: the selected file pretty-printed and highlighted in a read-only
// editor with line numbers, folding, an error bar and mark, zoom, find and incremental search.
// Formatting, and building the editor's document from the text, run on a worker thread; a newer
// selection cancels an older one. Lines too long for the editor to lay out quickly are shown cut,
// a note in the line counting the characters left out.
#pragma once
#include "Converter/Core/frInfo.h"

#include <QPoint>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QAction;
class QPainter;
class QsciScintilla;
class QsciScintillaBase;
class TXMLPaneLexer;
class TXMLFindDialog;
struct TXMLViewResult;
struct TXMLViewCut;
struct TRtlStretch;
class TViewDocument;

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
    // Longest line shown whole, in bytes of UTF-8. A longer one is shown cut to this length, a note in
    // the line standing for the characters left out. The editor lays out each line it shows whole
    // before it paints it: a view full of lines this long is laid out in a few tens of milliseconds.
    static constexpr qsizetype MaxLineLength = 2000;
    // Style of those notes.
    static constexpr int CutNoteStyle = 40;
    // A right-to-left stretch is styled as the twin of its style, this much higher: a run apart.
    static constexpr int RtlStyleOffset = 64;
    // Only a text with no longer line and no more lines is wrapped: the editor wraps, and styles, all
    // lines up to where the view goes at once.
    static constexpr qsizetype MaxWrappedLength = 1000;
    static constexpr qsizetype MaxWrappedLines = 50000;
    // An error line is marked in the margin in texts of up to this many lines.
    static constexpr qsizetype MaxMarginMarkLines = 1000000;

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
    void ApplyResult(TXMLViewResult &Result);
    void MarkError(int Column, qsizetype Lines);
    void SetViewText(const QByteArray &Utf8);
    void ShowDocument(std::shared_ptr<TViewDocument> Doc, const QByteArray &Utf8,
                      std::vector<TXMLViewCut> Cuts, std::vector<TRtlStretch> Stretches, bool Wrap,
                      qsizetype Longest);
    // The stretch holding the position; nullptr when none does.
    const TRtlStretch *StretchAt(long Pos) const;
    // Position of the character at Column (0-based, in characters of the file's line as shown) of
    // a line of the view.
    long ViewPosition(long Line, long Column) const;
    // The view's text from From to To as the file has it: without the marks around right-to-left
    // stretches.
    QByteArray FileText(long From, long To) const;
    // A text the editor hands to the clipboard or the selection, as the file has it.
    QByteArray FileTextOfSelection(const QByteArray &Text, bool Rectangular) const;
    // Positions in the text searched (the view's without the marks) and in the view.
    long SearchPosition(long ViewPos) const;
    long ViewPositionOf(long SearchPos) const;
    // Finds the text from a position of the view to the end, then from the start; selects it.
    bool SearchView(long From, const QString &Text, int Flags);
    // Draws the selection over the view's text, each character of a right-to-left stretch where
    // its glyphs lie.
    void PaintSelection(QPainter &Painter) const;
    // A caret or anchor that came to rest before a mark goes on past it, the way it moved.
    void SkipMarks();
    friend class TXMLView;
    void AttachDocument(void *Doc);
    void PrepareDocument(TViewDocument *Doc);
    void DropDocument(std::shared_ptr<TViewDocument> &Doc);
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
    // The editor's own first document, put back before the editor goes.
    void *FInitialDoc = nullptr;
    // A hidden editor that readies the worker's documents before they are filled.
    QsciScintillaBase *FDocumentPrep = nullptr;
    // The document built by a worker that the view shows; nullptr for a text set here.
    std::shared_ptr<TViewDocument> FShownDoc;
    // The lines of the shown text that are cut, by line.
    std::vector<TXMLViewCut> FCuts;
    // The right-to-left stretches of the shown text, in order.
    std::vector<TRtlStretch> FStretches;
    // A hidden editor holding the shown text without the marks, searched in its place; filled
    // when first searched.
    QsciScintillaBase *FSearchText = nullptr;
    bool FSearchTextReady = false;
    // Where the caret and anchor were, to see which way they move.
    long FLastCaret = 0, FLastAnchor = 0;

    // Loading: a generation per request; results of older ones are dropped.
    QThreadPool FPool;
    quint64 FGeneration = 0;
    std::shared_ptr<std::atomic<bool>> FCancel;
    std::shared_ptr<std::atomic<int>> FJobCount;
    bool FLoading = false;
    QTimer FLoadingTimer;
    bool FScrollToCaret = false;

    // Incremental search.
    bool FIncSearch = false;
    QString FIncText;
    int FIncStart = 0;
};

// Registers the pane under "XMLInfo" in the class registry.
void registerXMLInfo();
