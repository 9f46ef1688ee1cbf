// Header, footer and page-numbering options of paged output: texts with macros, fonts,
// pictures, positions and the numbering that carries on across files and runs.
#pragma once
#include "Common/xColor.h"
#include "Common/xFileUtil.h"
#include "Common/xRtti.h"

#include <QFlags>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
struct TMacro;

namespace CommentTypes {
Q_NAMESPACE

enum TCommentPosition { cpLeft, cpCenter, cpRight };
Q_ENUM_NS(TCommentPosition)

enum TCommenPrintMode { hfAll, hfNotFirst, hfNotLast, hfFirst, hfLast };
Q_ENUM_NS(TCommenPrintMode)

// Set elements are bits in declaration order.
enum TCommentTextOptionType { ctoWordWrap = 0x01 };
Q_DECLARE_FLAGS(TCommentTextOptions, TCommentTextOptionType)
Q_FLAG_NS(TCommentTextOptions)

enum TFontStyle { fsBold = 0x01, fsItalic = 0x02, fsUnderline = 0x04, fsStrikeOut = 0x08 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)

} // namespace CommentTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(CommentTypes::TCommentTextOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(CommentTypes::TFontStyles)

using CommentTypes::TCommenPrintMode;
using CommentTypes::TCommentPosition;
using CommentTypes::TCommentTextOptions;
using CommentTypes::TCommentTextOptionType;
using CommentTypes::TFontStyle;
using CommentTypes::TFontStyles;
using enum CommentTypes::TCommentPosition;
using enum CommentTypes::TCommenPrintMode;
using enum CommentTypes::TCommentTextOptionType;
using enum CommentTypes::TFontStyle;

// Colour as text: an SVG colour keyword when the colour has one, else "#rrggbb".
QString ColorToText(TColor Color);
// "#rrggbb", "rrggbb" or a keyword (any case); black for anything else.
TColor TextToColor(const QString &Text);
// Rounds halves to even.
int RoundHalfEven(double Value);

// Horizontal (X) and vertical (Y) shift in inches.
struct TCommentShift
{
    float X = 0;
    float Y = 0;
};

struct TSizeF
{
    float Width = 0;
    float Height = 0;
};

// Font of the user-interface library: name, size in points, style and colour.
class TFont : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(CommentTypes::TFontStyles Style READ Style WRITE SetStyle)
public:
    // The application's default font, black.
    explicit TFont(QObject *Parent = nullptr);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    QString Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value) { FStyle = Value; }

    void Assign(TPersistent *Source) override;
    // Name, style and the given pixel size (points and device are the caller's matter).
    QFont ToQFont(int PixelSize) const;
    // The command-key form "[name,size,colour]". Reading drops the brackets; an empty name or
    // a size that is no number keeps the current one; a missing colour reads as black.
    QString CmdText() const;
    void SetCmdText(const QString &Value);

private:
    TColor FColor = clBlack;
    QString FName;
    int FSize = 10;
    TFontStyles FStyle;
};

class TCommentProperties;
class TPageTitle;
class TPageNumeration;

class TFontProperties : public TPersistent
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "FontCmd;PDFEmbeddingCmd")
    Q_PROPERTY(bool IsSetup MEMBER FIsSetup)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(CommentTypes::TFontStyles Style READ Style WRITE SetStyle)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool PDFEmbedding MEMBER FPDFEmbedding)
    Q_PROPERTY(QString FontCmd READ FontCmd WRITE SetFontCmd STORED false)
    Q_PROPERTY(bool PDFEmbeddingCmd READ PDFEmbedding WRITE SetPDFEmbeddingCmd STORED false)
public:
    explicit TFontProperties(TCommentProperties *AOwner);

    // Name, Size and Color set IsSetup when they change, except while the owning option set
    // loads: a loaded font keeps the IsSetup that was stored with it.

    bool IsSetup() const { return FIsSetup; }
    void SetIsSetup(bool Value) { FIsSetup = Value; }
    QString Name() const { return FName; }
    void SetName(const QString &Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value) { FStyle = Value; }
    int Size() const { return FSize; }
    void SetSize(int Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    bool PDFEmbedding() const { return FPDFEmbedding; }
    void SetPDFEmbedding(bool Value) { FPDFEmbedding = Value; }
    void SetPDFEmbeddingCmd(bool Value);
    QString FontCmd() const;
    void SetFontCmd(const QString &Value);

    TCommentProperties *Owner() const { return FOwner; }
    // From another TFontProperties or a TFont; IsSetup stays as it is.
    void Assign(TPersistent *Source) override;
    Q_INVOKABLE bool IsCmdKeyVisible(const QString &Prop);

protected:
    void AssignTo(TPersistent *Dest) override;

private:
    TCommentProperties *FOwner;
    bool FIsSetup = false;
    QString FName = QStringLiteral("Tahoma");
    TFontStyles FStyle;
    int FSize = 10;
    TColor FColor = clBlack;
    bool FPDFEmbedding = false;
};

class TCommentImage : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER FFileName)
    Q_PROPERTY(QString SizeStr READ SizeStr WRITE SetSizeStr)
    Q_PROPERTY(CommentTypes::TCommentPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(QString MarginsStr READ MarginsStr WRITE SetMarginsStr)
    Q_PROPERTY(bool Enabled MEMBER FEnabled)
public:
    explicit TCommentImage(TCommentProperties *AOwner);

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    QString SizeStr() const;
    void SetSizeStr(const QString &Value);
    TCommentPosition Position() const { return FPosition; }
    void SetPosition(TCommentPosition Value) { FPosition = Value; }
    QString MarginsStr() const;
    void SetMarginsStr(const QString &Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }

    TSizeF Size() const { return FSize; }
    void SetSize(float Width, float Height) { FSize = {Width, Height}; }
    TCommentShift Margins() const { return FMargins; }
    void SetMargins(float X, float Y) { FMargins = {X, Y}; }
    TCommentProperties *Owner() const { return FOwner; }

    // Enabled, named and the file exists.
    bool IsImage() const;
    Q_INVOKABLE bool IsCmdKeyVisible(const QString &Prop);

private:
    TCommentProperties *FOwner;
    QString FFileName;
    TSizeF FSize;
    TCommentPosition FPosition = cpLeft;
    TCommentShift FMargins;
    bool FEnabled = true;
    double FAspectRatio = 0;
};

class TPageNumeration : public TPersistent
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "FileIndex;StartFileIndex")
    Q_PROPERTY(int Start READ Start WRITE SetStart)
    Q_PROPERTY(int Len MEMBER FLen)
    Q_PROPERTY(bool ContinuePrevDoc MEMBER FContinuePrevDoc)
    Q_PROPERTY(bool ContinuePrevSession MEMBER FContinuePrevSession)
    Q_PROPERTY(int FileIndex MEMBER FFileIndex STORED false)
    Q_PROPERTY(int StartFileIndex MEMBER FStartFileIndex STORED false)
public:
    explicit TPageNumeration(QObject *Parent = nullptr) : TPersistent(Parent) {}

    int Start() const { return FStart; }
    // Also restarts the running number just before Start.
    void SetStart(int Value);
    int Len() const { return FLen; }
    void SetLen(int Value) { FLen = Value; }
    bool ContinuePrevDoc() const { return FContinuePrevDoc; }
    void SetContinuePrevDoc(bool Value) { FContinuePrevDoc = Value; }
    bool ContinuePrevSession() const { return FContinuePrevSession; }
    void SetContinuePrevSession(bool Value) { FContinuePrevSession = Value; }
    int FileIndex() const { return FFileIndex; }
    void SetFileIndex(int Value) { FFileIndex = Value; }
    int StartFileIndex() const { return FStartFileIndex; }
    void SetStartFileIndex(int Value) { FStartFileIndex = Value; }

    int TotalPages() const { return FTotalPages; }
    void SetTotalPages(int Value) { FTotalPages = Value; }
    // Keeps the running number current for the page about to be printed.
    void NextPage(int CurrentPage);

private:
    int FStart = 1;
    int FLen = 1;
    bool FContinuePrevDoc = false;
    bool FContinuePrevSession = false;
    int FFileIndex = 0;
    int FStartFileIndex = 1;
    int FTotalPages = 0;
};

class TCommentProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(CommentTypes::TCommentPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(CommentTypes::TCommenPrintMode PrintMode READ PrintMode WRITE SetPrintMode)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(CommentTypes::TCommentTextOptions TextOptions MEMBER FTextOptions)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(TFontProperties *Font READ Font)
    Q_PROPERTY(bool VisibleOFF READ VisibleOFF WRITE SetVisibleOFF)
    Q_PROPERTY(TCommentImage *Image READ Image)
    Q_PROPERTY(QString MarginsStr READ MarginsStr WRITE SetMarginsStr)
public:
    explicit TCommentProperties(TPageTitle *AOwner);

    TCommentPosition Position() const { return FPosition; }
    void SetPosition(TCommentPosition Value) { FPosition = Value; }
    TCommenPrintMode PrintMode() const { return FPrintMode; }
    void SetPrintMode(TCommenPrintMode Value) { FPrintMode = Value; }
    QString Text() const { return FText; }
    // Turns the text on unless VisibleOFF was ever written.
    void SetText(const QString &Value);
    TCommentTextOptions TextOptions() const { return FTextOptions; }
    void SetTextOptions(TCommentTextOptions Value) { FTextOptions = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    // The opposite of Visible, so a stored value always agrees with Visible.
    bool VisibleOFF() const { return !FVisible; }
    void SetVisibleOFF(bool Value);
    TFontProperties *Font() const { return FFont; }
    TCommentImage *Image() const { return FImage; }
    QString MarginsStr() const;
    void SetMarginsStr(const QString &Value);

    TCommentShift Margins() const { return FMargins; }
    void SetMargins(float X, float Y) { FMargins = {X, Y}; }
    TPageNumeration *Numeration() const;
    TPageTitle *Owner() const { return FOwner; }
    bool Multiline() const { return FMultiline; }
    QString LastCaption() const { return FLastCaption; }

    // A visible non-blank text, or a picture to print.
    bool IsComment() const;
    Q_INVOKABLE bool IsCmdKeyVisible(const QString &Prop);
    // The text with its macros expanded; remembered as LastCaption.
    QString Caption(int CurrentPage, int PageCount, const QString &FileName);
    // Draws Text at Dpi into Bounds, at the top for a header, at the bottom for a footer.
    void PaintTo(QPainter *Canvas, int Dpi, bool IsHeader, const QString &Text, const QRect &Bounds);
    // hfAll, hfNotFirst (from page 2) and hfFirst (page 1) are decided here; the modes
    // that need the page count (hfNotLast, hfLast) answer true and are left to the caller.
    bool IsPrint(int Page) const;

private:
    TPageTitle *FOwner;
    TCommentPosition FPosition = cpCenter;
    TCommenPrintMode FPrintMode = hfAll;
    QString FText;
    TCommentTextOptions FTextOptions = ctoWordWrap;
    bool FVisible = true;
    bool FVisibleOFFWritten = false;
    TFontProperties *FFont;
    TCommentImage *FImage;
    TCommentShift FMargins{0.2f, 0.2f};
    bool FMultiline = false;
    QString FLastCaption;
};

// Suggestions offered in the wizard's text box.
class TCommentHelper
{
public:
    virtual ~TCommentHelper() = default;
    virtual QString MacroList();
};
// Makes the macro-list provider of a title (a TCommentHelper or a class derived from it).
using TCommentHelperClass = std::function<std::unique_ptr<TCommentHelper>()>;

using TCommentMacroEvent = std::function<void(QObject *Sender, TMacro &Macro, const QString &FileName,
                                              int CurrentPage, int PageCount)>;

class TPageTitle : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(int SkipPages MEMBER FSkipPages)
    Q_PROPERTY(TCommentProperties *Header READ Header)
    Q_PROPERTY(TCommentProperties *Footer READ Footer)
    Q_PROPERTY(TPageNumeration *Numeration READ Numeration)
    Q_PROPERTY(bool IncludeCover MEMBER FIncludeCover)
    Q_PROPERTY(bool IncludeContent MEMBER FIncludeContent)
public:
    explicit TPageTitle(const TCommentHelperClass &HelperClass = nullptr, QObject *Parent = nullptr);
    ~TPageTitle() override;

    int SkipPages() const { return FSkipPages; }
    void SetSkipPages(int Value) { FSkipPages = Value; }
    TCommentProperties *Header() const { return FHeader; }
    TCommentProperties *Footer() const { return FFooter; }
    TPageNumeration *Numeration() const { return FNumeration; }
    bool IncludeCover() const { return FIncludeCover; }
    void SetIncludeCover(bool Value) { FIncludeCover = Value; }
    bool IncludeContent() const { return FIncludeContent; }
    void SetIncludeContent(bool Value) { FIncludeContent = Value; }
    TCommentHelper *Helper() const { return FHelper.get(); }

    TCommentMacroEvent OnGetMacro;

    bool IsComment() const;
    QString Log() const;
    QString MacroList() const;
    // Numbering of the next run continues after the last number given; true when the
    // option set must be saved for that.
    bool SaveAfterConvert();

private:
    int FSkipPages = 0;
    TPageNumeration *FNumeration;
    TCommentProperties *FHeader;
    TCommentProperties *FFooter;
    bool FIncludeCover = false;
    bool FIncludeContent = false;
    std::unique_ptr<TCommentHelper> FHelper;
};
