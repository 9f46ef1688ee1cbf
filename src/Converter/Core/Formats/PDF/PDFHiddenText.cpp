#include "Converter/Core/Formats/PDF/PDFHiddenText.h"

#include "Converter/Core/Formats/PDF/PdfContent.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <map>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <stdexcept>

namespace {

constexpr int CodesPerFont = 255;

// A font of up to 255 characters, one empty glyph under every code.
struct THiddenFont
{
    QPDFObjectHandle Font, ToUnicode;
    std::vector<char32_t> Codes; // code i + 1
};

QPDFObjectHandle newHiddenFont(QPDF &Pdf, QPDFObjectHandle &ToUnicode)
{
    // The glyph draws nothing and is half the size wide, the width readers take for a letter
    // of a font of this kind when they guess its size.
    QPDFObjectHandle procs = QPDFObjectHandle::newDictionary();
    procs.replaceKey("/g", Pdf.newStream(std::string("500 0 0 0 0 0 d1\n")));
    QPDFObjectHandle differences = QPDFObjectHandle::newArray();
    differences.appendItem(QPDFObjectHandle::newInteger(1));
    QPDFObjectHandle widths = QPDFObjectHandle::newArray();
    for (int i = 0; i < CodesPerFont; ++i) {
        differences.appendItem(QPDFObjectHandle::newName("/g"));
        widths.appendItem(QPDFObjectHandle::newInteger(500));
    }
    QPDFObjectHandle encoding = QPDFObjectHandle::newDictionary();
    encoding.replaceKey("/Type", QPDFObjectHandle::newName("/Encoding"));
    encoding.replaceKey("/Differences", differences);
    ToUnicode = Pdf.newStream(std::string());
    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type3"));
    // The box gives readers the height of a line of the text.
    font.replaceKey("/FontBBox", QPDFObjectHandle::parse("[0 -200 1000 800]"));
    font.replaceKey("/FontMatrix", QPDFObjectHandle::parse("[0.001 0 0 0.001 0 0]"));
    font.replaceKey("/CharProcs", procs);
    font.replaceKey("/Encoding", encoding);
    font.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(1));
    font.replaceKey("/LastChar", QPDFObjectHandle::newInteger(CodesPerFont));
    font.replaceKey("/Widths", widths);
    font.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    font.replaceKey("/ToUnicode", ToUnicode);
    return Pdf.makeIndirectObject(font);
}

std::string hex(unsigned Value, int Digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", Digits, Value);
    return buffer;
}

// The map from codes to characters in UTF-16 (a pair of units beyond the first plane).
std::string toUnicodeMap(const std::vector<char32_t> &Codes)
{
    std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    for (size_t start = 0; start < Codes.size(); start += 100) {
        const size_t end = std::min(Codes.size(), start + 100);
        map += std::to_string(end - start) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            const char32_t c = Codes[i];
            const std::string units = c >= 0x10000
                                          ? hex(QChar::highSurrogate(c), 4) + hex(QChar::lowSurrogate(c), 4)
                                          : hex(unsigned(c), 4);
            map.append("<").append(hex(unsigned(i + 1), 2)).append("> <").append(units).append(">\n");
        }
        map += "endbfchar\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The fonts of one document and the font and code of each character they hold.
class THiddenFonts
{
public:
    explicit THiddenFonts(QPDF &Pdf) : FPdf(Pdf) {}
    std::pair<size_t, int> CodeOf(char32_t C)
    {
        auto it = FCodes.find(C);
        if (it != FCodes.end())
            return it->second;
        if (FFonts.empty() || FFonts.back().Codes.size() == CodesPerFont) {
            THiddenFont font;
            font.Font = newHiddenFont(FPdf, font.ToUnicode);
            FFonts.push_back(std::move(font));
        }
        FFonts.back().Codes.push_back(C);
        const std::pair<size_t, int> code(FFonts.size() - 1, int(FFonts.back().Codes.size()));
        FCodes.emplace(C, code);
        return code;
    }
    QPDFObjectHandle Font(size_t Index) const { return FFonts[Index].Font; }
    void WriteMaps()
    {
        for (THiddenFont &font : FFonts)
            font.ToUnicode.replaceStreamData(toUnicodeMap(font.Codes), QPDFObjectHandle::newNull(),
                                             QPDFObjectHandle::newNull());
    }

private:
    QPDF &FPdf;
    std::vector<THiddenFont> FFonts;
    std::map<char32_t, std::pair<size_t, int>> FCodes;
};

// The content that lays Texts on the page, its fonts entered in the page's resources.
std::string hiddenContent(QPDFPageObjectHelper &Page, const std::vector<TPDFHiddenText> &Texts,
                          THiddenFonts &Fonts)
{
    using pdfcontent::number;
    QPDFObjectHandle box = Page.getMediaBox();
    const double left =
        box.isRectangle() ? std::min(box.getArrayAsRectangle().llx, box.getArrayAsRectangle().urx) : 0;
    const double top =
        box.isRectangle() ? std::max(box.getArrayAsRectangle().lly, box.getArrayAsRectangle().ury) : 0;
    std::map<size_t, std::string> names;
    std::string ops = "BT 3 Tr\n";
    for (const TPDFHiddenText &text : Texts) {
        const QList<uint> chars = text.Text.toUcs4();
        if (chars.isEmpty() || text.Size <= 0)
            continue;
        // Each glyph is half the size wide: scaled so that they fill the width.
        const double scale = 200 * std::max(text.Width, 0.01) / (double(chars.size()) * text.Size);
        ops += number(scale) + " Tz 1 0 0 1 " + number(left + text.X) + " " + number(top - text.Y) + " Tm\n";
        size_t current = SIZE_MAX;
        std::string run;
        for (const uint c : chars) {
            const auto [font, code] = Fonts.CodeOf(c);
            if (font != current) {
                if (!run.empty())
                    ops.append("<").append(run).append("> Tj\n");
                run.clear();
                std::string &name = names[font];
                if (name.empty())
                    name = pdfcontent::addResource(Page, "/Font", "/Hf", Fonts.Font(font));
                ops += name + " " + number(text.Size) + " Tf\n";
                current = font;
            }
            run += hex(unsigned(code), 2);
        }
        if (!run.empty())
            ops.append("<").append(run).append("> Tj\n");
    }
    return ops + "ET\n";
}

// The writer's output in blocks to a whole-or-nothing file. qpdf's own file output does not see
// a write that a full disk refuses; here the refusal stops the writer.
class TFilePipeline : public Pipeline
{
public:
    explicit TFilePipeline(TAtomicFile &File) : Pipeline("output file", nullptr), FFile(File) {}
    void write(unsigned char const *Data, size_t Length) override
    {
        FBuffer.append(reinterpret_cast<const char *>(Data), qsizetype(Length));
        if (FBuffer.size() >= BlockSize && !Flush())
            throw std::runtime_error("Cannot write: " + FFile.errorString().toStdString());
    }
    void finish() override {}
    bool Flush()
    {
        const bool ok = FFile.write(FBuffer) == FBuffer.size();
        FBuffer.clear();
        return ok;
    }

private:
    static constexpr qsizetype BlockSize = 1 << 16;
    TAtomicFile &FFile;
    QByteArray FBuffer;
};

} // namespace

bool AddPdfHiddenText(const QString &FileName, const std::vector<std::vector<TPDFHiddenText>> &ByPage)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(FileName).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        THiddenFonts fonts(pdf);
        std::set<QPDFObjGen> wrapped;
        for (size_t i = 0; i < ByPage.size() && i < pages.size(); ++i)
            if (!ByPage[i].empty())
                pdfcontent::appendContent(pdf, pages[i], hiddenContent(pages[i], ByPage[i], fonts), wrapped);
        fonts.WriteMaps();
        // Written straight to a file beside it (the whole document never sits in memory), then
        // put in its place; the source stays readable until then, as the writer reads from it.
        TAtomicFile out(FileName);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        TFilePipeline pipeline(out);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&pipeline);
        writer.setCompressStreams(true);
        writer.write();
        return pipeline.Flush() && out.Commit();
    } catch (const std::exception &) {
        return false;
    }
}
