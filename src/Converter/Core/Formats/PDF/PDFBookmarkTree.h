// The bookmarks of a joined PDF: one per joined file (optionally under folder bookmarks and
// followed by the file's own outline), with pages counted across the joined document; written
// as the document's outline, and listed on "Table of Contents" pages with links.
#pragma once
#include "Converter/Core/Formats/PDF/PDFBookmarkProp.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class TxPDF;
struct TPDFOutlineNode;
struct TPDFJoinedFile;

struct TPDFBookmark
{
    QString Caption;
    int Page = 0; // in the joined document, counting from 1, before cover and contents pages
    // The height on the page (page space) the bookmark shows from; NaN: the page's top.
    double Top = std::numeric_limits<double>::quiet_NaN();
};

// Which writer puts a tree into a file; both are the same libqpdf writer here.
enum TPDFEngine { peQuick, peGnostice };

class TPDFBookmarkTree;
using TBookmarkErrorEvent =
    std::function<void(TPDFBookmarkTree *Sender, const QString &FileName, const QString &Error)>;

class TPDFBookmarkTree
{
public:
    struct TNode
    {
        TPDFBookmark Item;
        std::vector<std::unique_ptr<TNode>> Kids;
        // The tree is as deep as the files' outlines: it is taken apart without recursing once
        // per level.
        ~TNode();
    };

    // AProperties is not owned. With btList the captions come from the lines of BFile.
    TPDFBookmarkTree(TPDFBookmarkProperties *AProperties, const QString &ABasePath);
    ~TPDFBookmarkTree();
    TPDFBookmarkTree(const TPDFBookmarkTree &) = delete;
    TPDFBookmarkTree &operator=(const TPDFBookmarkTree &) = delete;

    // Registers the next joined file. FileName is the PDF joined; RealFileName (empty: the
    // same) the file it was made from, whose name the bookmark shows. FilePageCount 0 reads
    // the page count from FileName. False, with the counters unchanged, when FileName cannot
    // be read (OnError says why).
    bool Add(const QString &FileName, const QString &RealFileName = QString(), int FilePageCount = 0);
    // The same for a file already read (by the join): its page count, outline and title.
    void Add(const QString &FileName, const QString &RealFileName, const TPDFJoinedFile &File);
    void Clear();
    // Pages in front of the joined content, added to every bookmark's page when written.
    void CorrectPage(int CoverPages) { FCoverPages = CoverPages; }
    bool BookmarksExists() const { return !FRoots.empty(); }

    // Replaces the open document's outline by the tree; each entry shows its page from the top.
    void Save(TxPDF &PDF);
    // The same on a file, rewritten only when complete; btNone writes the file without any
    // outline. False when the file cannot be read or written (it is then left as it was).
    bool Save(const QString &FileName, TPDFEngine Engine);
    // The tree as an outline, pages counted with the cover pages.
    std::vector<TPDFOutlineNode> Outline() const;
    // Inserts the contents pages after the cover pages of Prop's cover and lists the tree on
    // them (leaders, page numbers that count the contents pages, links to the pages), adds a
    // first bookmark "Table of Contents" and answers how many pages were inserted.
    int PaintContent(TPDFContentProperties *Prop, TxPDF &PDF);

    TBookmarkErrorEvent OnError;
    // The files' own bookmarks that point nowhere in their file (they show its first page), as
    // "file: title" lines, for the caller to log.
    const QStringList &Unresolved() const { return FUnresolved; }

    const std::vector<std::unique_ptr<TNode>> &Roots() const { return FRoots; }
    int LastPage() const { return FLastPage; }
    int FileIndex() const { return FFileIndex; }

private:
    TNode *append(TNode *Parent, const QString &Caption, int Page,
                  double Top = std::numeric_limits<double>::quiet_NaN());
    void add(const QString &FileName, const QString &Real, int Pages,
             const std::vector<TPDFOutlineNode> &Outline, const QString &Title);

    TPDFBookmarkProperties *FProperties;
    std::vector<std::unique_ptr<TNode>> FRoots;
    int FLastPage = 0;
    int FFileIndex = 0;
    QHash<QString, TNode *> FFolders;
    QStringList FBookmarkList;
    QString FBasePath;
    int FCoverPages = 0;
    std::unique_ptr<TxPDF> FPDF;
    QStringList FUnresolved;
};
