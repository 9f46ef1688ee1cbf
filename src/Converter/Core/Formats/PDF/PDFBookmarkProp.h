// How a joined PDF is bookmarked, whether a "Table of Contents" is drawn in front of it and
// which pages count as its cover. Persisted and bound to command keys like every option set;
// the Cmd properties are the text forms of the structured values.
#pragma once
#include "Common/xFileUtil.h"
#include "Common/xRtti.h"
#include "Converter/Core/Formats/CommentProp.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <array>

// The enumerations keep their own namespace: TLineStyle and its values are also a name of the
// HTML options' contents style.
namespace PDFBookmarkTypes {
Q_NAMESPACE

enum TBookmarkType { btNone, btTitle, btFile, btList };
Q_ENUM_NS(TBookmarkType)

// Set elements are bits in declaration order.
enum TFileBookmarkType { fbtFolders = 0x01, fbtPDFBookmarks = 0x02, fbtNoFileName = 0x04 };
Q_DECLARE_FLAGS(TFileBookmarks, TFileBookmarkType)
Q_FLAG_NS(TFileBookmarks)

enum TLineStyle { lsNone, lsDot, lsSolid };
Q_ENUM_NS(TLineStyle)

enum TContentMargin { cmLeft, cmTop, cmRight, cmBottom };
Q_ENUM_NS(TContentMargin)

enum TPDFCoverPageStyle { cpsNone, cpsFirstPage, cpsCustom };
Q_ENUM_NS(TPDFCoverPageStyle)

} // namespace PDFBookmarkTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(PDFBookmarkTypes::TFileBookmarks)

using PDFBookmarkTypes::TBookmarkType;
using PDFBookmarkTypes::TContentMargin;
using PDFBookmarkTypes::TFileBookmarks;
using PDFBookmarkTypes::TFileBookmarkType;
using PDFBookmarkTypes::TPDFCoverPageStyle;
using enum PDFBookmarkTypes::TBookmarkType;
using enum PDFBookmarkTypes::TFileBookmarkType;
using enum PDFBookmarkTypes::TContentMargin;
using enum PDFBookmarkTypes::TPDFCoverPageStyle;

class TPDFBookmarkProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(PDFBookmarkTypes::TBookmarkType BType READ BType WRITE SetBType)
    Q_PROPERTY(QString BFile READ BFile WRITE SetBFile)
    Q_PROPERTY(PDFBookmarkTypes::TFileBookmarks FileBookmarks READ FileBookmarks WRITE SetFileBookmarks)
    Q_PROPERTY(bool cmdFileBookmarkFolders READ cmdFileBookmarkFolders WRITE SetcmdFileBookmarkFolders)
    Q_PROPERTY(bool cmdFileBookmarkPDF READ cmdFileBookmarkPDF WRITE SetcmdFileBookmarkPDF)

public:
    explicit TPDFBookmarkProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    TBookmarkType BType() const { return FBType; }
    void SetBType(TBookmarkType Value) { FBType = Value; }
    QString BFile() const { return FBFile; }
    // A caption list file switches the type to btList; clearing it leaves the type alone.
    void SetBFile(const QString &Value);
    TFileBookmarks FileBookmarks() const { return FFileBookmarks; }
    void SetFileBookmarks(TFileBookmarks Value) { FFileBookmarks = Value; }
    bool cmdFileBookmarkFolders() const { return FFileBookmarks.testFlag(fbtFolders); }
    void SetcmdFileBookmarkFolders(bool Value) { FFileBookmarks.setFlag(fbtFolders, Value); }
    bool cmdFileBookmarkPDF() const { return FFileBookmarks.testFlag(fbtPDFBookmarks); }
    void SetcmdFileBookmarkPDF(bool Value) { FFileBookmarks.setFlag(fbtPDFBookmarks, Value); }

    // Added to the page count of every joined file with an odd number of pages.
    int OddPageCount = 0;

private:
    QString FBFile;
    TFileBookmarks FFileBookmarks = {fbtFolders, fbtPDFBookmarks};
    TBookmarkType FBType = btTitle;
};

// The pages in front of the contents: none, the first page, or a PDF of the user's.
class TPDFCoverPage : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(PDFBookmarkTypes::TPDFCoverPageStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(QString FilePath READ FilePath WRITE SetFilePath)
    Q_PROPERTY(QString CmdFilePath READ FilePath WRITE SetCmdFilePath)

public:
    explicit TPDFCoverPage(QObject *Parent = nullptr) : TPersistent(Parent) {}
    // Deletes the temporary cover file.
    ~TPDFCoverPage() override;

    TPDFCoverPageStyle Style() const { return FStyle; }
    void SetStyle(TPDFCoverPageStyle Value) { FStyle = Value; }
    QString FilePath() const { return FFilePath; }
    void SetFilePath(const QString &Value) { FFilePath = Value; }
    // Also makes the style custom.
    void SetCmdFilePath(const QString &Value);
    // A cover file made for one join, deleted with this object.
    void SetTempPDF(const QString &Value) { FTempPDF = Value; }

    // The temporary cover, else FilePath; a FilePath that is no existing ".pdf" file is
    // cleared on the first request and stays empty.
    QString CoverFile();
    // Pages in front of the contents: 1 for the first page, the cover file's page count for
    // a custom cover (0 without a usable file), else 0.
    int CoverPages();
    // With a custom cover: the cover's pages are joined in front of FileName's, and the result
    // replaces FileName only when the merge succeeded. Other styles do nothing.
    void AddCover(const QString &FileName);

private:
    QString FFilePath;
    TPDFCoverPageStyle FStyle = cpsNone;
    QString FTempPDF;
    bool FCoverChecked = false;
};

class TPDFContentProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(PDFBookmarkTypes::TLineStyle LineStyle READ LineStyle WRITE SetLineStyle)
    Q_PROPERTY(int LineColor READ LineColor WRITE SetLineColor)
    Q_PROPERTY(TFont *Font READ Font)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool AddOddPage READ AddOddPage WRITE SetAddOddPage)
    Q_PROPERTY(TPDFCoverPage *Cover READ Cover)
    Q_PROPERTY(QString TopMarginStr READ TopMarginStr WRITE SetTopMarginStr)
    Q_PROPERTY(QString BottomMarginStr READ BottomMarginStr WRITE SetBottomMarginStr)
    Q_PROPERTY(QString LeftMarginStr READ LeftMarginStr WRITE SetLeftMarginStr)
    Q_PROPERTY(QString RightMarginStr READ RightMarginStr WRITE SetRightMarginStr)
    Q_PROPERTY(QString CmdLineColor READ CmdLineColor WRITE SetCmdLineColor)
    Q_PROPERTY(QString CmdFont READ CmdFont WRITE SetCmdFont)
    Q_PROPERTY(QString CmdMargins READ CmdMargins WRITE SetCmdMargins)

public:
    explicit TPDFContentProperties(QObject *Parent = nullptr);

    // Margins, line colour and style, font, Visible and AddOddPage; not the cover.
    void Assign(TPersistent *Source) override;

    PDFBookmarkTypes::TLineStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(PDFBookmarkTypes::TLineStyle Value) { FLineStyle = Value; }
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor Value) { FLineColor = Value; }
    TFont *Font() const { return FFont; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    bool AddOddPage() const { return FAddOddPage; }
    void SetAddOddPage(bool Value) { FAddOddPage = Value; }
    TPDFCoverPage *Cover() const { return FCover; }

    // A margin in inches.
    double GetMarginIdx(TContentMargin Index) const { return FMargins[Index]; }
    void SetMarginIdx(TContentMargin Index, double Value) { FMargins[Index] = Value; }
    // The margin texts: inches in the user's locale; reading takes "," and "." both as the
    // decimal separator and "mm" for millimetres. EConvertError when no number is left.
    QString TopMarginStr() const;
    QString BottomMarginStr() const;
    QString LeftMarginStr() const;
    QString RightMarginStr() const;
    void SetTopMarginStr(const QString &Value);
    void SetBottomMarginStr(const QString &Value);
    void SetLeftMarginStr(const QString &Value);
    void SetRightMarginStr(const QString &Value);

    // A colour keyword or "#rrggbb".
    QString CmdLineColor() const;
    void SetCmdLineColor(const QString &Value);
    // "[name,size,colour]"; an invalid size keeps the current one.
    QString CmdFont() const;
    void SetCmdFont(const QString &Value);
    // "[left,top,right,bottom]" in inches with two decimals and "."; an item that is not a
    // number keeps its margin.
    QString CmdMargins() const;
    void SetCmdMargins(const QString &Value);

private:
    std::array<double, 4> FMargins{0.8, 0.8, 0.8, 0.8};
    TColor FLineColor = 0xC0C0C0;
    TFont *FFont;
    PDFBookmarkTypes::TLineStyle FLineStyle = PDFBookmarkTypes::lsDot;
    bool FVisible = false;
    bool FAddOddPage = false;
    TPDFCoverPage *FCover;
};
