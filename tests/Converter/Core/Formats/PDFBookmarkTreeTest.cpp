/*
 * Checks the bookmark tree gathered from a row of PDF files and the contents pages painted from
 * it. BookmarkTreeFixture supplies a temporary folder and one set of bookmark properties; a test
 * sets these, builds a tree over them, adds files in order and compares the tree, flattened by
 * treeLines, with literal captions and pages. ContentsFixture goes a step further: join writes a
 * real joined file and the tree over its parts, and paint then puts the outline and the contents
 * pages into that same file, so join has to run before paint. What was saved is read back from the
 * file, not from the tree.
 */
#include "Converter/Core/Formats/PDF/PDFBookmarkTree.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "PdfJoinSupport.h"
#include "PdfTestSupport.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using pdfjoin::outlineLines;

namespace {

// The tree as "  caption@page" lines, two blanks per level.
QStringList treeLines(const TPDFBookmarkTree &Tree)
{
    QStringList lines;
    struct TFrame
    {
        const std::vector<std::unique_ptr<TPDFBookmarkTree::TNode>> *Items;
        size_t Next;
    };
    // The open levels are kept on an explicit stack, each frame with its list of siblings and the
    // index of the next one, so that the walk does not recurse.
    std::vector<TFrame> stack{{&Tree.Roots(), 0}};
    while (!stack.empty()) {
        TFrame &f = stack.back();
        if (f.Next >= f.Items->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the kids are pushed, because push_back can reallocate the
        // stack and leave f dangling. The node refers into the tree's own list and stays valid.
        const auto &node = (*f.Items)[f.Next++];
        // The roots' frame lies at the bottom of the stack, so a root is printed at stack size 1
        // with no indent and a grandchild at size 3 with four blanks.
        lines << QString(int(stack.size() - 1) * 2, u' ') + node->Item.Caption + u'@' +
                     QString::number(node->Item.Page);
        if (!node->Kids.empty())
            stack.push_back({&node->Kids, 0});
    }
    return lines;
}

class BookmarkTreeFixture : public ::testing::Test
{
protected:
    QString path(const QString &Name) const { return dir.filePath(Name); }
    QTemporaryDir dir;
    TPDFBookmarkProperties props;
};

TEST_F(BookmarkTreeFixture, OddPageCountsMoveTheFollowingBookmarks)
{
    pdftest::makeTextPdf(path("three.pdf"), 3);
    pdftest::makeTextPdf(path("four.pdf"), 4);
    pdftest::makeTextPdf(path("one.pdf"), 1);
    props.SetBType(btFile);
    props.SetFileBookmarks({});
    // With 1 an odd page count is rounded up to an even one: three pages count as 4, so the next
    // file starts at 5, and the four pages of that one put the third file at 9.
    props.OddPageCount = 1;
    TPDFBookmarkTree tree(&props, QString());
    EXPECT_TRUE(tree.Add(path("three.pdf")));
    EXPECT_TRUE(tree.Add(path("four.pdf"), path("Source of four.xml")));
    EXPECT_TRUE(tree.Add(path("one.pdf"), QString(), 7)); // a given count is not read
    EXPECT_EQ(treeLines(tree), QStringList({"three@1", "Source of four@5", "one@9"}));
    // 4 + 4 + 8: the given count of 7 is rounded up as well, although one.pdf really has a single
    // page.
    EXPECT_EQ(tree.LastPage(), 16);
    EXPECT_EQ(tree.FileIndex(), 3);
}

TEST_F(BookmarkTreeFixture, FolderNodesAreSharedAcrossFiles)
{
    pdftest::makeTextPdf(path("x.pdf"), 2);
    pdftest::makeTextPdf(path("y.pdf"), 1);
    props.SetBType(btFile);
    props.SetFileBookmarks({fbtFolders, fbtPDFBookmarks});
    TPDFBookmarkTree tree(&props, QString());
    // The second argument gives folders and caption, while the pages are counted in the PDF named
    // first.
    tree.Add(path("x.pdf"), QStringLiteral("a/b/x.xml"));
    tree.Add(path("y.pdf"), QStringLiteral("a/c/y.xml"));
    // Node a is made once and keeps the page of the first file below it; c is new and takes the
    // page of its own first file, 3 behind the two pages of x.pdf.
    EXPECT_EQ(treeLines(tree), QStringList({"a@1", "  b@1", "    x@1", "  c@3", "    y@3"}));

    // A base path is cut off first.
    TPDFBookmarkTree based(&props, QStringLiteral("/data/in/"));
    based.Add(path("x.pdf"), QStringLiteral("/data/in/x.xml"));
    based.Add(path("y.pdf"), QStringLiteral("/data/in/sub/y.xml"));
    // Nothing but the file name is left of the first path, so x becomes a root without a folder
    // above it; of the second path the folder sub remains.
    EXPECT_EQ(treeLines(based), QStringList({"x@1", "sub@3", "  y@3"}));
}

TEST_F(BookmarkTreeFixture, OwnOutlinesFollowTheFileOrStandForIt)
{
    pdfjoin::makeOutlinedPdf(path("nested.pdf"), 4, {{"Intro", 1, 0}, {"Part", 2, 0}, {"Detail", 4, 1}});
    pdfjoin::makeOutlinedPdf(path("single.pdf"), 3, {{"Only entry", 2, 0}});
    pdftest::makeTextPdf(path("plain.pdf"), 2);
    props.SetBType(btFile);
    props.SetFileBookmarks(fbtPDFBookmarks);
    TPDFBookmarkTree tree(&props, QString());
    tree.Add(path("nested.pdf"));
    tree.Add(path("single.pdf"));
    tree.Add(path("plain.pdf"));
    // The one top entry of single.pdf takes the place of the file's node: its page 2 behind the
    // four pages of nested.pdf is 6. The plain file has no outline and goes by its name, at 4 + 3
    // + 1 = 8.
    EXPECT_EQ(treeLines(tree),
              QStringList({"nested@1", "  Intro@1", "  Part@2", "    Detail@4", "Only entry@6", "plain@8"}));

    // Without fbtPDFBookmarks the files' own outlines are left out; with fbtNoFileName only
    // they remain.
    props.SetFileBookmarks({});
    TPDFBookmarkTree names(&props, QString());
    names.Add(path("nested.pdf"));
    names.Add(path("single.pdf"));
    EXPECT_EQ(treeLines(names), QStringList({"nested@1", "single@5"}));
    props.SetFileBookmarks({fbtPDFBookmarks, fbtNoFileName});
    TPDFBookmarkTree own(&props, QString());
    own.Add(path("nested.pdf"));
    own.Add(path("plain.pdf"));
    // With fbtNoFileName the name does not stand in for a missing outline either, so plain.pdf
    // adds no entry.
    EXPECT_EQ(treeLines(own), QStringList({"Intro@1", "Part@2", "  Detail@4"}));
}

// A file's own outline as deep as a file makes becomes as deep a tree, which is built, read and
// freed without recursing once per level, so a small stack holds it.
TEST_F(BookmarkTreeFixture, DeepOwnOutlineIsKeptAndFreedOnASmallStack)
{
    constexpr int Depth = 5000;
    ASSERT_TRUE(testsupport::writeAll(path("deep.pdf"), pdftest::deepOutlinePdf(Depth)));
    props.SetBType(btFile);
    props.SetFileBookmarks({fbtPDFBookmarks});
    size_t levels = 0;
    // The tree is built, walked and destroyed inside the lambda, so its destructor runs on the
    // small stack too. If Add fails, levels stays 0 and the comparison at the end reports it.
    pdftest::runOnSmallStack([&] {
        TPDFBookmarkTree tree(&props, QString());
        if (!tree.Add(path("deep.pdf")))
            return;
        // What the callback returns becomes the level of the node's kids: the top entry gets 1,
        // its kid 2 and the deepest one 5000.
        WalkOutline(tree.Outline(), size_t(1), [&](const TPDFOutlineNode &, size_t Level) {
            levels = std::max(levels, Level);
            return Level + 1;
        });
    });
    // An outline of one top entry stands for its file.
    EXPECT_EQ(levels, size_t(Depth));
}

TEST_F(BookmarkTreeFixture, CaptionsByTypeAndUnreadableFiles)
{
    pdftest::makeTextPdf(path("a.pdf"), 1);
    {
        TxPDF pdf;
        pdf.LoadFromFile(path("a.pdf"));
        // The blanks around the title are there to show that the caption is trimmed.
        pdf.SetInformation(pikTitle, QStringLiteral("  The Title  "));
        pdf.SaveToFile(path("a.pdf"));
    }
    pdftest::makeTextPdf(path("b.pdf"), 1);
    testsupport::writeAll(path("bad.pdf"), "%PDF-1.4\nbroken");
    // The empty second line gives no caption, so the file that takes it falls back to its file
    // name, as b@2 shows below.
    testsupport::writeAll(path("captions.txt"), "First caption\n\nThird\n");

    props.SetFileBookmarks({});
    props.SetBType(btTitle);
    TPDFBookmarkTree titles(&props, QString());
    titles.Add(path("a.pdf"));
    titles.Add(path("b.pdf"));
    EXPECT_EQ(treeLines(titles), QStringList({"The Title@1", "b@2"}));

    // No SetBType follows: naming the file is expected to be enough for its lines to replace the
    // titles, so a.pdf is now called First caption.
    props.SetBFile(path("captions.txt"));
    TPDFBookmarkTree listed(&props, QString());
    QStringList errors;
    listed.OnError = [&](TPDFBookmarkTree *, const QString &File, const QString &Error) {
        errors << ExtractNamePart(File) + QStringLiteral(": ") + Error;
    };
    listed.Add(path("a.pdf"));
    EXPECT_FALSE(listed.Add(path("bad.pdf")));
    listed.Add(path("b.pdf"));
    listed.Add(path("a.pdf"));
    // The failed file counts nothing: the next one takes caption 2 and page 2.
    EXPECT_EQ(treeLines(listed), QStringList({"First caption@1", "b@2", "Third@3"}));
    EXPECT_EQ(errors, QStringList({"bad.pdf: Invalid file structure, file is damaged"}));
}

TEST_F(BookmarkTreeFixture, SaveReplacesTheOutlineWithTopDestinations)
{
    pdfjoin::makeOutlinedPdf(path("doc.pdf"), 4, {{"Old", 1, 0}});
    // These pages are 400 points high, yet the entry is expected to lead to the top at 842: Save
    // takes the position from the page of the file it writes into, not from the file that was
    // added.
    pdftest::makeTextPdf(path("part.pdf"), 2, QStringLiteral("Part"), QSizeF(300, 400));
    props.SetBType(btFile);
    props.SetFileBookmarks(fbtPDFBookmarks);
    TPDFBookmarkTree tree(&props, QString());
    tree.Add(path("part.pdf"), QStringLiteral("Grüße – 日本"));
    pdfjoin::makeOutlinedPdf(path("second.pdf"), 1, {{"Inner", 1, 0}, {"Deeper", 1, 1}});
    tree.Add(path("second.pdf"));
    // Moves the entries on by one page: part.pdf from 1 to 2 and second.pdf from 3 to 4, both
    // within the four pages of doc.pdf.
    tree.CorrectPage(1);
    ASSERT_TRUE(tree.Save(path("doc.pdf"), peQuick));
    EXPECT_EQ(outlineLines(path("doc.pdf")), QStringList({"Grüße – 日本@2", "Inner@4", "  Deeper@4"}));
    // Non-ASCII titles are UTF-16BE text strings; every entry shows its page from the top.
    const QJsonObject json = pdftest::qpdfJson(path("doc.pdf"));
    const QJsonObject first = json.value("outlines").toArray().at(0).toObject();
    EXPECT_EQ(first.value("dest").toArray().at(1).toString(), QStringLiteral("/XYZ"));
    EXPECT_DOUBLE_EQ(first.value("dest").toArray().at(3).toDouble(), 842);
    EXPECT_TRUE(
        pdfjoin::rawObjectText(path("doc.pdf"), first.value("object").toString()).contains("/Title <feff"));
    EXPECT_TRUE(pdfjoin::qpdfCheck(path("doc.pdf")));

    // A tree of type btNone has no entries; saving it takes the outline out of the file and leaves
    // the four pages.
    TPDFBookmarkProperties none;
    none.SetBType(btNone);
    TPDFBookmarkTree clear(&none, QString());
    ASSERT_TRUE(clear.Save(path("doc.pdf"), peGnostice));
    EXPECT_TRUE(outlineLines(path("doc.pdf")).isEmpty());
    EXPECT_EQ(GetPdfPageCount(path("doc.pdf")), 4);
    EXPECT_FALSE(tree.Save(path("missing.pdf"), peQuick));
}

class ContentsFixture : public BookmarkTreeFixture
{
protected:
    // Joins n files of the given page counts into joined.pdf and a tree over them.
    void join(const std::vector<int> &Pages, const QSizeF &Size = QSizeF(595, 842))
    {
        QStringList files;
        for (size_t i = 0; i < Pages.size(); ++i) {
            const QString file = path(QStringLiteral("part%1.pdf").arg(i + 1));
            pdftest::makeTextPdf(file, Pages[i], QStringLiteral("Body%1 page").arg(i + 1), Size);
            files << file;
        }
        // The parts are merged in the order in which the tree adds them below; otherwise its pages
        // would not be those of joined.pdf.
        TxPDF merger;
        for (const QString &f : files)
            merger.AddToFileList(QStringLiteral("list"), f);
        ASSERT_EQ(merger.MergeFileList(QStringLiteral("list"), path("joined.pdf")), int(files.size()));
        props.SetBType(btFile);
        props.SetFileBookmarks(fbtPDFBookmarks);
        tree = std::make_unique<TPDFBookmarkTree>(&props, QString());
        for (const QString &f : files)
            tree->Add(f);
    }
    // Draws the contents into joined.pdf and answers their page count.
    int paint()
    {
        TxPDF pdf;
        EXPECT_TRUE(pdf.LoadFromFile(path("joined.pdf")));
        // The outline goes in before the contents pages are painted, and PaintContent then works
        // on it: its own entry comes to stand in front, and entries behind the inserted pages move
        // on.
        tree->Save(pdf);
        const int pages = tree->PaintContent(&content, pdf);
        EXPECT_TRUE(pdf.SaveToFile(path("joined.pdf")));
        return pages;
    }
    TPDFContentProperties content;
    // Null until join has run. As a member of the derived class it is destroyed before the base's
    // props, to which it was given a pointer.
    std::unique_ptr<TPDFBookmarkTree> tree;
};

TEST_F(ContentsFixture, ContentsPagesListEveryEntryWithNumbersAndLinks)
{
    join({2, 3});
    content.SetVisible(true);
    content.Cover()->SetStyle(cpsFirstPage);
    ASSERT_EQ(paint(), 1);
    const QString file = path("joined.pdf");
    EXPECT_EQ(GetPdfPageCount(file), 6);
    EXPECT_TRUE(pdfjoin::qpdfCheck(file));
    // After the one cover page; numbers count the cover and the contents page.
    const QStringList pages = pdfjoin::pageTexts(file);
    ASSERT_EQ(pages.size(), 6);
    EXPECT_TRUE(pages.at(0).contains(QStringLiteral("Body1 page 1")));
    EXPECT_TRUE(pages.at(1).contains(QStringLiteral("Table of Contents")));
    EXPECT_TRUE(pages.at(1).contains(QStringLiteral("part1")));
    EXPECT_TRUE(pages.at(1).contains(QStringLiteral("part2")));
    // A number is the page in the tree plus the cover and the contents page: 1 + 2 = 3 for part1
    // and 3 + 2 = 5 for part2.
    EXPECT_TRUE(pages.at(1).contains(QRegularExpression(QStringLiteral("part1[ .]*3"))));
    EXPECT_TRUE(pages.at(1).contains(QRegularExpression(QStringLiteral("part2[ .]*5"))));
    // Links go to the numbered pages; the outline keeps its pages and starts with the contents.
    EXPECT_EQ(pdfjoin::linkTargets(file, 2), (std::vector<int>{3, 5}));
    // The outline counts an inserted page only where it lies in front of the entry: part1 stays on
    // 1, and part2 moves from 3 to 4.
    EXPECT_EQ(outlineLines(file), QStringList({"Table of Contents@2", "part1@1", "part2@4"}));
}

TEST_F(ContentsFixture, AddOddPageMakesTheCountEvenAndSmallPagesGetTheMinimumSize)
{
    join({1, 1}, QSizeF(300, 300));
    content.SetAddOddPage(true);
    content.SetLineStyle(PDFBookmarkTypes::lsSolid);
    // Two entries need one page; the second is the empty page that makes the count even, so the
    // entries are numbered from 3.
    ASSERT_EQ(paint(), 2);
    const QString file = path("joined.pdf");
    EXPECT_EQ(GetPdfPageCount(file), 4);
    EXPECT_EQ(pdftest::pageSizes(file), QStringList({"420 x 595", "420 x 595", "300 x 300", "300 x 300"}));
    const QStringList pages = pdfjoin::pageTexts(file);
    // Without dot leaders the numbers stand apart from the captions in the extracted text.
    for (const char *word : {"part1", "part2", "3", "4"})
        EXPECT_TRUE(pages.at(0).contains(
            QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(QLatin1String(word)))))
            << word;
    EXPECT_TRUE(pages.at(1).trimmed().isEmpty());
    EXPECT_EQ(pdfjoin::linkTargets(file, 1), (std::vector<int>{3, 4}));
    EXPECT_TRUE(pdfjoin::qpdfCheck(file));
}

TEST_F(ContentsFixture, LongListsRunOverSeveralPagesAndCountThem)
{
    std::vector<int> pages(60, 1);
    join(pages);
    const int count = paint();
    // How many pages sixty entries take depends on the layout, so only a lower bound is asserted
    // and the other numbers are worked out from the count.
    ASSERT_GE(count, 2);
    const QString file = path("joined.pdf");
    EXPECT_EQ(GetPdfPageCount(file), 60 + count);
    // The last entry's number and link both reach the last page.
    const QStringList texts = pdfjoin::pageTexts(file);
    // The texts are indexed from 0 while linkTargets counts pages from 1, so count - 1 here and
    // count below mean the same last contents page.
    EXPECT_TRUE(
        texts.at(count - 1).contains(QRegularExpression(QStringLiteral("part60[ .]*%1").arg(60 + count))));
    EXPECT_EQ(pdfjoin::linkTargets(file, count).back(), 60 + count);
    EXPECT_TRUE(pdfjoin::qpdfCheck(file));
}

} // namespace
