/*
 * Serves one PDF at a time through Poppler, as page sizes and rendered images. FDoc is set only
 * while a readable document is open; the queries test it first, so after Close or a failed Open
 * they answer zero pages, an empty size or a null image.
 */
#include "Print/PdfPages.h"

#include <poppler-qt6.h>

namespace {

class TPopplerPages : public IPdfPages
{
public:
    bool Open(const QString &FileName) override
    {
        Close();
        // Poppler's own complaints about a damaged file would only clutter the output.
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, {});
        FDoc = Poppler::Document::load(FileName);
        // A document still locked by its password cannot show its pages, so it counts as not
        // opened.
        if (FDoc && FDoc->isLocked())
            FDoc.reset();
        if (!FDoc)
            return false;
        FDoc->setRenderHint(Poppler::Document::Antialiasing);
        FDoc->setRenderHint(Poppler::Document::TextAntialiasing);
        return true;
    }
    void Close() override { FDoc.reset(); }
    int PageCount() const override { return FDoc ? FDoc->numPages() : 0; }
    QSizeF PageSize(int Page) const override
    {
        if (!FDoc || Page < 1 || Page > FDoc->numPages())
            return {};
        // Callers count pages from 1, Poppler from 0.
        std::unique_ptr<Poppler::Page> p = FDoc->page(Page - 1);
        return p ? p->pageSizeF() : QSizeF();
    }
    QImage RenderPage(int Page, double Dpi) override
    {
        if (!FDoc || Page < 1 || Page > FDoc->numPages())
            return {};
        std::unique_ptr<Poppler::Page> p = FDoc->page(Page - 1);
        return p ? p->renderToImage(Dpi, Dpi) : QImage();
    }

private:
    std::unique_ptr<Poppler::Document> FDoc;
};

} // namespace

std::unique_ptr<IPdfPages> CreatePdfPages()
{
    return std::make_unique<TPopplerPages>();
}
