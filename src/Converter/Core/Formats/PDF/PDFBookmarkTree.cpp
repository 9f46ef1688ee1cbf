/*
 * Builds the bookmark tree of a joined PDF one input at a time, then writes it as the document's
 * outline and draws it as linked contents pages. Each Add places its entries behind the pages
 * counted so far, so files must be added in the order in which they were joined. Both public forms
 * of Add gather page count, title and outline and hand them to the private add, which makes the
 * nodes. On one open document Save comes before PaintContent: it clears all outlines, including
 * the contents entry, and its page numbers do not count the contents pages.
 */
#include "Converter/Core/Formats/PDF/PDFBookmarkTree.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/CommentProp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Platform/GetText.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>
#include <cmath>

// The caption list is read once, here. When the file is missing or fails to load, the list stays
// empty and add falls back to file names.
TPDFBookmarkTree::TPDFBookmarkTree(TPDFBookmarkProperties *AProperties, const QString &ABasePath)
    : FProperties(AProperties), FBasePath(ABasePath), FPDF(std::make_unique<TxPDF>())
{
    if (FProperties->BType() == btList && QFileInfo::exists(FProperties->BFile())) {
        TxStringList lines;
        if (lines.LoadFromFileEx(FProperties->BFile()))
            FBookmarkList = lines.Strings;
    }
}

TPDFBookmarkTree::~TPDFBookmarkTree() = default;

// Frees the subtree in a loop instead of through nested destructor calls, so a very deep outline
// cannot exhaust the stack.
TPDFBookmarkTree::TNode::~TNode()
{
    // Every node's children move to a flat list before the node goes, so each node goes with
    // none left.
    std::vector<std::unique_ptr<TNode>> pending = std::move(Kids);
    while (!pending.empty()) {
        std::unique_ptr<TNode> node = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<TNode> &kid : node->Kids)
            pending.push_back(std::move(kid));
        // Needed for correctness: the moved-from pointers left in Kids are null, and this node's
        // own destructor would take them into its pending list and dereference them.
        node->Kids.clear();
    }
}

// Starts a new run over the same options. FFolders holds plain pointers into the tree, so it has
// to be emptied together with FRoots. The caption list stays, and the file index returns to its
// first line.
void TPDFBookmarkTree::Clear()
{
    FUnresolved.clear();
    FRoots.clear();
    FFolders.clear();
    FLastPage = 0;
    FFileIndex = 0;
}

// Nodes live on the heap and the vectors hold only their owners, so the returned pointer stays
// valid while siblings are added. A null Parent adds a top-level entry.
TPDFBookmarkTree::TNode *TPDFBookmarkTree::append(TNode *Parent, const QString &Caption, int Page, double Top)
{
    auto node = std::make_unique<TNode>();
    node->Item = {Caption, Page, Top};
    TNode *added = node.get();
    (Parent ? Parent->Kids : FRoots).push_back(std::move(node));
    return added;
}

namespace {

// The title of the file a joined PDF was made from, when that is a PDF itself; else empty.
QString originalTitle(const QString &FileName, const QString &Real)
{
    // Nothing was converted, so the caller takes the title from the joined file it reads anyway.
    if (Real == FileName)
        return {};
    TxPDF reader;
    const int handle = reader.DAOpenFile(Real);
    return handle ? reader.DAGetInformation(handle, QStringLiteral("Title")).trimmed() : QString();
}

} // namespace

// A FilePageCount of 0 means unknown. The file is opened only when its page count, outline or
// title is needed. On false nothing was added, and neither the page offset nor the caption index
// has moved.
bool TPDFBookmarkTree::Add(const QString &FileName, const QString &RealFileName, int FilePageCount)
{
    const QString real = RealFileName.isEmpty() ? FileName : RealFileName;
    const TBookmarkType type = FProperties->BType();
    const TFileBookmarks flags = FProperties->FileBookmarks();
    const bool ownBookmarks = type != btNone && flags.testFlag(fbtPDFBookmarks);

    // The joined file gives the page count: its pages are what the joined document holds.
    int pages = FilePageCount;
    std::vector<TPDFOutlineNode> outline;
    QString title;
    if (pages == 0 || ownBookmarks || type == btTitle) {
        if (!FPDF->LoadFromFile(FileName)) {
            if (OnError)
                OnError(this, FileName, FPDF->LastErrorStr());
            return false;
        }
        if (pages == 0)
            pages = FPDF->PageCount();
        if (ownBookmarks)
            outline = FPDF->Outlines();
        if (type == btTitle) {
            // The title of the original PDF comes first, then that of the joined file; when both
            // are empty, add uses the file name.
            title = originalTitle(FileName, real);
            if (title.isEmpty())
                title = FPDF->GetInformation(pikTitle).trimmed();
        }
        // The outline and title are already copied out, so the document can go; otherwise FPDF
        // would hold one more document after each file.
        FPDF->RemoveDocument(FPDF->SelectedDocument());
    }
    add(FileName, real, pages, outline, title);
    return true;
}

// For a file whose pages, outline and title the caller already has: only the original may still be
// opened, and only for captions taken from titles. This form cannot fail.
void TPDFBookmarkTree::Add(const QString &FileName, const QString &RealFileName, const TPDFJoinedFile &File)
{
    const QString real = RealFileName.isEmpty() ? FileName : RealFileName;
    QString title = FProperties->BType() == btTitle ? originalTitle(FileName, real) : QString();
    if (title.isEmpty())
        title = File.Title.trimmed();
    add(FileName, real, File.Pages, File.Outline, title);
}

void TPDFBookmarkTree::add(const QString &FileName, const QString &real, int pages,
                           const std::vector<TPDFOutlineNode> &outline, const QString &title)
{
    const TBookmarkType type = FProperties->BType();
    const TFileBookmarks flags = FProperties->FileBookmarks();
    const bool ownBookmarks = type != btNone && flags.testFlag(fbtPDFBookmarks);
    const QString plainName = ExtractFileNameNoExt(real, false);
    QString caption;
    switch (type) {
    case btTitle:
        caption = title.isEmpty() ? plainName : title;
        break;
    case btList:
        // Lines of the list match files by position. A file beyond the end of the list, or one
        // whose line is empty, gets its plain name.
        caption = FFileIndex < FBookmarkList.size() && !FBookmarkList.at(FFileIndex).isEmpty()
                      ? FBookmarkList.at(FFileIndex)
                      : plainName;
        break;
    default:
        caption = plainName;
        break;
    }
    // With OddPageCount 1 a file of 3 pages counts as 4, so the next file's bookmarks start one
    // page later; a file of 4 pages is not changed.
    if (pages % 2 == 1)
        pages += FProperties->OddPageCount;

    TNode *parent = nullptr;
    if (!caption.isEmpty() && flags.testFlag(fbtFolders)) {
        // The base path is cut off by its length alone, so it has to be the beginning of the
        // file's path. What is left, such as "a\b\", gives one folder node for each piece.
        const QString folder = ExtractPathPart(real).mid(FBasePath.size());
        QString path;
        for (const QString &piece :
             folder.split(QRegularExpression(QStringLiteral("[\\\\/:]")), Qt::SkipEmptyParts)) {
            path += (path.isEmpty() ? QString() : QStringLiteral("\\")) + piece;
            // Keyed by the whole path so far ("a", then "a\b"), so folders of the same name under
            // different parents stay apart. A folder points to the first page of the first file
            // added in it; later files reuse the node.
            TNode *&known = FFolders[path];
            if (!known)
                known = append(parent, piece, FLastPage + 1);
            parent = known;
        }
    }

    // A file whose own outline is one entry is represented by that entry.
    const bool singleOwn = ownBookmarks && outline.size() == 1;
    TNode *fileNode = nullptr;
    // When no file node is made, the file's own entries hang directly on the folder node, or at
    // the top level. With btNone a node is still made: Save by file name writes no outline then,
    // but PaintContent lists the node.
    if (!(type == btFile && flags.testFlag(fbtNoFileName)) && !singleOwn)
        fileNode = append(parent, caption, FLastPage + 1);

    if (ownBookmarks && !outline.empty()) {
        // An entry pointing nowhere in its file shows the file's first page, and is reported.
        WalkOutline(outline, fileNode ? fileNode : parent,
                    [this, &FileName](const TPDFOutlineNode &Item, TNode *Parent) {
                        if (Item.Item.Page < 1)
                            FUnresolved << FileName + QStringLiteral(": ") + Item.Item.Title;
                        // Pages in the file's outline count from 1 within that file, so after 10
                        // joined pages its page 2 becomes page 12.
                        return Item.Item.Page < 1 ? append(Parent, Item.Item.Title, FLastPage + 1)
                                                  : append(Parent, Item.Item.Title,
                                                           FLastPage + Item.Item.Page, Item.Item.Top);
                    });
    }

    // The index and the page offset move only after all entries of this file were placed, because
    // those entries are computed from the old offset.
    ++FFileIndex;
    FLastPage += pages;
}

void TPDFBookmarkTree::Save(TxPDF &PDF)
{
    PDF.ClearOutlines();
    WalkOutline(FRoots, 0, [this, &PDF](const TNode &Node, int Parent) {
        // Entries store pages without the cover, which is added only on output. The returned id
        // becomes the parent of the entry's children; when the entry could not be made they go to
        // its parent instead of being lost.
        const int id =
            PDF.NewOutlineAt(Parent, Node.Item.Caption, Node.Item.Page + FCoverPages, Node.Item.Top);
        return id ? id : Parent;
    });
}

// Gives the same tree and page numbers as Save, but as plain data and without a document.
std::vector<TPDFOutlineNode> TPDFBookmarkTree::Outline() const
{
    std::vector<TPDFOutlineNode> outline;
    WalkOutline(FRoots, &outline, [this](const TNode &Node, std::vector<TPDFOutlineNode> *Out) {
        Out->push_back({{Node.Item.Caption, Node.Item.Page + FCoverPages, Node.Item.Top}, {}});
        // This pointer holds only until the next sibling is pushed, which may move the vector's
        // elements. The walk therefore has to finish an entry's children before it goes on to the
        // next sibling.
        return &Out->back().Kids;
    });
    return outline;
}

bool TPDFBookmarkTree::Save(const QString &FileName, TPDFEngine)
{
    TxPDF pdf;
    if (!pdf.LoadFromFile(FileName))
        return false;
    // Outlines that the joined file already carries are removed too, so btNone leaves it with no
    // bookmarks.
    if (FProperties->BType() == btNone)
        pdf.ClearOutlines();
    else
        Save(pdf);
    return pdf.SaveToFile(FileName);
}

// --- Contents pages

namespace {

struct TEntry
{
    // Points into the tree, which must not change while the contents are laid out and drawn.
    const TPDFBookmarkTree::TNode *Node;
    int Level;
};

// Where one entry goes: its contents page (from 0), top, caption lines and number.
struct TPlaced
{
    const TEntry *Entry;
    int Page;
    double Top;
    QStringList Lines;
    double FirstLineWidth;
    QString Number;
    double NumberX;
    double TextX;
};

QFont contentsFont(const TFont &Font)
{
    // Bold and italic are chosen through the font name, for example "Courier [Bold]", while
    // underline and strike-out are set on the resulting font.
    QString key = Font.Name();
    const TFontStyles style = Font.Style();
    const bool bold = style.testFlag(fsBold), italic = style.testFlag(fsItalic);
    if (bold && italic)
        key += QStringLiteral(" [BoldItalic]");
    else if (bold)
        key += QStringLiteral(" [Bold]");
    else if (italic)
        key += QStringLiteral(" [Italic]");
    QFont font = PdfFontForName(key);
    font.setPointSizeF(Font.Size() > 0 ? Font.Size() : 11);
    font.setUnderline(style.testFlag(fsUnderline));
    font.setStrikeOut(style.testFlag(fsStrikeOut));
    return font;
}

// The caption broken into lines of at most Width points, as the painter draws them.
QStringList wrapLines(const QString &Text, const QFont &Font, QPaintDevice *Device, double Width)
{
    QTextLayout layout(Text, Font, Device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Deep indentation can leave no width or a negative one; at least one point keeps the line
        // breaking going.
        line.setLineWidth(std::max(1.0, Width));
        lines << Text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Place reads the first line and takes the height from the line count, so there has to be at
    // least one line.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// The measures shared by layout and drawing, all in points, with vertical positions counted down
// from the top of the page.
struct TContentsLayout
{
    QFont Font, HeadingFont;
    double PageWidth = 0, PageHeight = 0;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    double LineHeight = 0;
    int CoverPages = 0;

    // Places every entry with page numbers that count ContentsPages; answers the pages used.
    int Place(const std::vector<TEntry> &Entries, int ContentsPages, QPaintDevice *Device,
              std::vector<TPlaced> &Out) const
    {
        Out.clear();
        const QFontMetricsF fm(Font, Device);
        const QFontMetricsF heading(HeadingFont, Device);
        int page = 0;
        // Only the first page leaves room for the heading, twice its height; later pages start at
        // the top margin.
        double y = Top + 2 * heading.height();
        for (const TEntry &entry : Entries) {
            TPlaced placed;
            placed.Entry = &entry;
            placed.TextX = Left + 16 * entry.Level;
            // The number printed is the final page in the document: an entry on joined page 5
            // behind 1 cover page and 2 contents pages shows 8.
            placed.Number = QString::number(entry.Node->Item.Page + CoverPages + ContentsPages);
            placed.NumberX = PageWidth - Right - fm.horizontalAdvance(placed.Number);
            // Each level indents by 16 points, and another 16 stay free between the caption and
            // the number. The number's width therefore affects the wrapping, and with it the page
            // count.
            placed.Lines =
                wrapLines(entry.Node->Item.Caption, Font, Device, placed.NumberX - placed.TextX - 16);
            placed.FirstLineWidth = fm.horizontalAdvance(placed.Lines.first());
            const double height = placed.Lines.size() * LineHeight;
            // An entry that does not fit below the last one starts the next page.
            if (y + height > PageHeight - Bottom && y > Top) {
                // The test against Top keeps an entry that is taller than a page at the start of a
                // continuation page, instead of leaving that page empty and moving on.
                ++page;
                y = Top;
            }
            placed.Page = page;
            placed.Top = y;
            y += height;
            Out.push_back(std::move(placed));
        }
        return page + 1;
    }
};

} // namespace

// Draws the contents as a separate PDF in memory, inserts it behind the cover pages and links each
// entry to its page. The cover has to be in PDF already, since its pages count in the insert
// position and in the printed numbers. Answers the number of contents pages, or 0 when the
// insertion did not add exactly that many.
int TPDFBookmarkTree::PaintContent(TPDFContentProperties *Prop, TxPDF &PDF)
{
    std::vector<TEntry> entries;
    // Flattens the tree in walk order; the value returned is the level of the entry's children.
    WalkOutline(FRoots, 0, [&entries](const TNode &Node, int Level) {
        entries.push_back({&Node, Level});
        return Level + 1;
    });

    TContentsLayout layout;
    // Margins are kept in inches: the default of 0.8 gives 57.6 points.
    layout.Left = Prop->GetMarginIdx(cmLeft) * 72;
    layout.Top = Prop->GetMarginIdx(cmTop) * 72;
    layout.Right = Prop->GetMarginIdx(cmRight) * 72;
    layout.Bottom = Prop->GetMarginIdx(cmBottom) * 72;
    PDF.SelectPage(1);
    layout.PageWidth = PDF.PageWidth();
    layout.PageHeight = PDF.PageHeight();
    // The contents take the size of the document's first page, unless a side is below 400 points;
    // then both sides are replaced by the fixed size.
    if (layout.PageWidth < 400 || layout.PageHeight < 400) {
        layout.PageWidth = 420;
        layout.PageHeight = 595;
    }
    layout.CoverPages = Prop->Cover()->CoverPages();
    layout.Font = contentsFont(*Prop->Font());
    layout.HeadingFont = layout.Font;
    layout.HeadingFont.setPointSizeF(layout.Font.pointSizeF() + 4);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72); // one device unit is one point
    // The layout adds the margins itself, so the writer must not add any of its own.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // An exact match keeps the given size instead of snapping it to a standard size close to it.
    writer.setPageSize(QPageSize(QSizeF(layout.PageWidth, layout.PageHeight), QPageSize::Point, QString(),
                                 QPageSize::ExactMatch));
    const QFontMetricsF fm(layout.Font, &writer);
    layout.LineHeight = std::round(fm.height() + 2);

    // The page count goes into the printed numbers, whose widths change the wrapping: placed
    // again until the count holds.
    std::vector<TPlaced> placed;
    int pages = 1;
    for (int round = 0; round < 8; ++round) {
        // The first round assumes 1 page. If it uses 2, the numbers are placed again counting 2,
        // and the loop ends once a round uses what it assumed. With AddOddPage an odd result is
        // rounded up first, so 1 used page settles at 2.
        int used = layout.Place(entries, pages, &writer, placed);
        if (Prop->AddOddPage() && used % 2 == 1)
            ++used;
        if (used == pages)
            break;
        pages = used;
    }

    QPainter painter(&writer);
    const QColor textColor = TColorToQColor(Prop->Font()->Color());
    const QColor lineColor = TColorToQColor(Prop->LineColor());
    painter.setPen(textColor);
    painter.setFont(layout.HeadingFont);
    const QString headingText = _(QStringLiteral("Table of Contents"));
    const QFontMetricsF heading(layout.HeadingFont, &writer);
    painter.drawText(QPointF(std::floor(layout.PageWidth / 2) - heading.horizontalAdvance(headingText) / 2,
                             layout.Top + heading.ascent()),
                     headingText);
    int current = 0;
    for (const TPlaced &p : placed) {
        // The writer begins on the first page, so a new one is started only when an entry belongs
        // to a later page.
        while (current < p.Page) {
            writer.newPage();
            ++current;
        }
        // The painter still has the heading's font, or the leader colour of the entry before, so
        // both are set again.
        painter.setFont(layout.Font);
        painter.setPen(textColor);
        for (int i = 0; i < p.Lines.size(); ++i)
            painter.drawText(QPointF(p.TextX, p.Top + i * layout.LineHeight + fm.ascent()), p.Lines.at(i));
        painter.drawText(QPointF(p.NumberX, p.Top + fm.ascent()), p.Number);
        // The leader runs along the first line of the caption, from the end of its text to the
        // number, also when the caption wraps.
        const double leaderY = p.Top + layout.LineHeight - 5;
        const double start = std::round(p.FirstLineWidth + p.TextX + 1);
        const double end = p.NumberX - 1;
        if (Prop->LineStyle() == PDFBookmarkTypes::lsDot) {
            painter.setPen(lineColor);
            // Dots stand 8 points apart, and the last one ends before the number; a caption that
            // fills its line gets none.
            for (double x = start + std::fmod(start, 8.0); x + fm.horizontalAdvance(u'.') < end; x += 8)
                painter.drawText(QPointF(x, leaderY), QStringLiteral("."));
        } else if (Prop->LineStyle() == PDFBookmarkTypes::lsSolid && start < end) {
            painter.setPen(QPen(lineColor, 0.1));
            painter.drawLine(QPointF(start, leaderY), QPointF(end, leaderY));
        }
    }
    // Adds the blank page that AddOddPage counted, so the inserted pages agree with the printed
    // numbers.
    while (current + 1 < pages) {
        writer.newPage();
        ++current;
    }
    // Ending the painter makes the writer finish the PDF, so bytes is complete only after this.
    painter.end();
    buffer.close();

    const int before = layout.CoverPages + 1;
    // On a different count the printed numbers would not fit the document, so neither links nor
    // the contents bookmark are made.
    if (PDF.InsertPagesFromMemory(bytes, before) != pages)
        return 0;
    // Links from each entry's lines to its numbered page.
    PDF.SetOrigin(1);
    for (const TPlaced &p : placed) {
        if (!PDF.SelectPage(before + p.Page))
            continue;
        // The link covers the full width between the margins and all lines of a wrapped caption,
        // ending 2 points short of the next entry. The printed number serves as its target because
        // the contents pages are in the document by now.
        PDF.AddLinkToPage(layout.Left, p.Top, layout.PageWidth - layout.Left - layout.Right,
                          p.Lines.size() * layout.LineHeight - 2, p.Number.toInt());
    }
    PDF.SetOrigin(0);
    PDF.NewOutline(0, headingText, before, -1, true);
    return pages;
}
