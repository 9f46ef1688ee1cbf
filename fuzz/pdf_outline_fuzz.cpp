// libFuzzer target: PDF outlines. The input's outline is read with every destination resolved, put
// under an entry of its own (as a join shows a file's outline) and followed by an entry for the
// last page, and appended to the input as an update: either the update reads back with the same
// entries, or the file is left as it was.
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "FuzzFiles.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

using TEntries = std::vector<std::pair<QString, int>>;

[[noreturn]] void fail(const char *What)
{
    std::fprintf(stderr, "%s\n", What);
    std::abort();
}

// The entries in the order they are shown, as an update writes them: those pointing outside the
// document are left out.
TEntries shown(const std::vector<TPDFOutlineNode> &Outline, int Pages)
{
    TEntries entries;
    WalkOutline(Outline, 0, [&](const TPDFOutlineNode &Node, int) {
        if (Node.Item.Page >= 1 && Node.Item.Page <= Pages)
            entries.emplace_back(Node.Item.Title, Node.Item.Page);
        return 0;
    });
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = FuzzFile("outline.pdf");
    const QByteArray bytes = FuzzBytes(data, size);
    WriteFuzzFile(file, bytes);

    std::vector<TPDFOutlineNode> outline(2);
    outline[0].Item = {QStringLiteral("File \u00e9"), 1};
    outline[1].Item = {QStringLiteral("Last page"), 2};
    {
        TxPDF pdf;
        if (pdf.LoadFromFile(file)) {
            outline[0].Kids = pdf.Outlines();
            outline[1].Item.Page = pdf.PageCount();
        }
    }
    if (!AppendPdfOutline(file, outline)) {
        if (ReadFuzzFile(file) != bytes)
            fail("a refused update changed the file");
        return 0;
    }
    TxPDF check;
    if (!check.LoadFromFile(file))
        fail("the updated file does not load");
    const TEntries expected = shown(outline, check.PageCount());
    const TEntries found = shown(check.Outlines(), check.PageCount());
    if (found != expected) {
        for (const auto &[entries, what] : {std::pair{&expected, "expected"}, std::pair{&found, "found"}}) {
            std::fprintf(stderr, "%s:", what);
            for (const auto &[title, page] : *entries)
                std::fprintf(stderr, " \"%s\"@%d", qPrintable(title), page);
            std::fprintf(stderr, "\n");
        }
        fail("the updated file shows other entries");
    }
    return 0;
}
