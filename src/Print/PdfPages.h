// The pages of a PDF for the print preview and for printing: count, sizes in points and pages
// rendered to images. Poppler reads the file; its header stays out of here.
#pragma once
#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>

class IPdfPages
{
public:
    virtual ~IPdfPages() = default;
    // Opens read-only, closing what was open; false (and no pages) when it does not open.
    virtual bool Open(const QString &FileName) = 0;
    virtual void Close() = 0;
    virtual int PageCount() const = 0;
    // Page from 1; an empty size when there is no such page.
    virtual QSizeF PageSize(int Page) const = 0;
    // Page from 1 at Dpi; a null image when it does not render.
    virtual QImage RenderPage(int Page, double Dpi) = 0;
};

std::unique_ptr<IPdfPages> CreatePdfPages();
