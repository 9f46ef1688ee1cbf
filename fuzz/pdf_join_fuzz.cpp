// libFuzzer target: joining PDFs. The input, as a file, is joined between two copies of a small PDF
// of our own: in one pass with the outlines read, as the program joins first, then saved; and
// through the fallback that reconstructs damaged files. What is written must read back with the
// pages that were joined.
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "FuzzFiles.h"

#include <cstdio>

namespace {

const QString kList = QStringLiteral("MergeList");

[[noreturn]] void fail(const char *What, int Expected, int Found)
{
    std::fprintf(stderr, "%s: %d expected, %d found\n", What, Expected, Found);
    std::abort();
}

int pagesOf(const QString &File)
{
    TxPDF pdf;
    return pdf.LoadFromFile(File) ? pdf.PageCount() : -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A new document holds one blank page.
    TxPDF blank;
    if (!blank.SaveToFile(FuzzFile("blank.pdf")))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = FuzzFile("input.pdf");
    const QString joined = FuzzFile("joined.pdf");
    WriteFuzzFile(input, FuzzBytes(data, size));
    TxPDF pdf;
    for (const QString &file : {FuzzFile("blank.pdf"), input, FuzzFile("blank.pdf")})
        pdf.AddToFileList(kList, file);

    int pages = 0;
    const int read = pdf.JoinFileList(kList, true, [&](int, const TPDFJoinedFile &File) {
        pages += File.Pages;
        WalkOutline(File.Outline, 0, [&](const TPDFOutlineNode &Node, int) {
            if (Node.Item.Page < 0 || Node.Item.Page > File.Pages)
                fail("an outline entry's page", File.Pages, Node.Item.Page);
            return 0;
        });
    });
    if (read != 0 && read != 3)
        fail("files joined", 3, read);
    if (read == 3) {
        if (pdf.PageCount() != pages)
            fail("pages of the joined document", pages, pdf.PageCount());
        if (pdf.SaveToFile(joined) && pagesOf(joined) != pages)
            fail("pages of the saved join", pages, pagesOf(joined));
        QFile::remove(joined);
    }

    const int merged = pdf.MergeFileListFast(kList, joined);
    if (merged < 0 || merged > 3)
        fail("files merged", 3, merged);
    // Every file has its status, merged or not.
    const QString results = kList + QStringLiteral("Result");
    for (int i = 0; i < 3; ++i)
        if (pdf.FileListCount(results) != 3 || pdf.FileListItem(results, i).isEmpty())
            fail("statuses", 3, pdf.FileListCount(results));
    if (merged > 0 && pagesOf(joined) < merged)
        fail("pages of the merged file, at least", merged, pagesOf(joined));
    if (merged == 0 && QFile::exists(joined))
        fail("files merged into the file written", 1, merged);
    QFile::remove(joined);
    (void)GetPdfPageCount(input);
    return 0;
}
