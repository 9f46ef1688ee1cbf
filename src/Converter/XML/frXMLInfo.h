// The XML and JSON preview pane: the selected file pretty-printed and highlighted in a read-only
// editor with line numbers, folding, an error bar and mark, zoom, find and incremental search.
// Formatting, and building the editor's document from the text, run on a worker thread; a newer
// selection cancels an older one. Lines too long for the editor to lay out quickly are shown cut,
// a note in the line counting the characters left out. Rows that hold right-to-left text are laid
// out, drawn and hit by the pane itself (TBidiRow): the editor lays every run left to right.
#pragma once
#include "Converter/Core/frInfo.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class QLabel;
class QMenu;
class QAction;
class QMouseEvent;
class QPainter;
class QsciScintilla;
class QsciScintillaBase;
class TXMLPaneLexer;
class TXMLFindDialog;
struct TXMLViewResult;
struct TXMLViewCut;
class TViewDocument;
class TBidiRow;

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
    // Where the view draws the caret before the character at a position: x in the viewport, and
    // the top of its row.
    QPoint PointFromPosition(long Pos) const;
    // The caret place nearest to a point of the viewport.
    long PositionFromPoint(QPoint Point) const;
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
                      std::vector<TXMLViewCut> Cuts, bool RightToLeft, bool Wrap, qsizetype Longest);
    // Position of the character at Column (0-based, in characters of the file's line as shown) of
    // a line of the view.
    long ViewPosition(long Line, long Column) const;
    // Finds the text from a position of the view to the end, then from the start; selects it.
    bool SearchView(long From, const QString &Text, int Flags);

    // Rows that hold right-to-left text.
    void ForgetRows();
    // The line shown at a height of the viewport; -1 below the last.
    long LineAtY(int Y) const;
    // The row of a line laid out here; nullptr for a line the editor lays out.
    const TBidiRow *RowOf(long Line) const;
    // Draws those rows of the view that lie in Area over what the editor drew there: their text,
    // selection, error mark and caret.
    void PaintRows(QPainter &Painter, const QRect &Area) const;
    // Selects from Anchor to Caret without scrolling the view.
    void SelectRange(long Anchor, long Caret);
    // Mouse and keys where such rows take part; each answers whether it handled the event.
    bool RowMousePress(QMouseEvent *Event, bool Double);
    bool RowMouseMove(QMouseEvent *Event);
    bool RowMouseRelease(QMouseEvent *Event);
    bool RowKey(QKeyEvent *Event);
    // After the caret moved (and the editor scrolled sideways): it blinks afresh, and in such a row
    // the view follows it sideways.
    void CaretMoved(bool Scrolled);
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
    // The shown text holds right-to-left text: some of its rows are laid out here.
    bool FRightToLeft = false;
    // The rows laid out so far, by line; null for a line the editor lays out. Kept for the lines
    // lately shown.
    mutable std::unordered_map<long, std::shared_ptr<const TBidiRow>> FRows;
    // Where their baseline lies below a row's top, as the editor places its own.
    mutable qreal FRowAscent = -1;
    // The error mark's characters; empty without one.
    long FErrorFrom = 0, FErrorTo = 0;
    // The pointer selecting in such a row: by characters, words or lines from an anchor range.
    enum TPointerUnit { puNone, puCharacters, puWords, puLines };
    TPointerUnit FPointerUnit = puNone;
    long FPointerFrom = 0, FPointerTo = 0;
    // A double click there, which a third click makes a triple one.
    QElapsedTimer FLastDouble;
    QPoint FLastDoublePoint;
    // The caret such a row draws, blinking as the editor's does.
    QTimer FCaretBlink;
    bool FCaretOn = true;
    // How far the view was scrolled sideways when the caret last moved or the view was scrolled.
    long FXOffset = 0;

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
