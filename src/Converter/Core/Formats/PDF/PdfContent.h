// Small steps on a page's content and resources that the PDF passes share.
#pragma once
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <string>

namespace pdfcontent {

// A unique resource name in one category of the page's resources, entered with Value.
inline std::string addResource(QPDFPageObjectHelper &Page, const char *Category, const char *Prefix,
                               const QPDFObjectHandle &Value)
{
    QPDFObjectHandle resources = Page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        Page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle dict = resources.getKey(Category);
    if (!dict.isDictionary()) {
        dict = QPDFObjectHandle::newDictionary();
        resources.replaceKey(Category, dict);
    }
    for (int n = 1;; ++n) {
        const std::string name = std::string(Prefix) + std::to_string(n);
        if (!dict.hasKey(name)) {
            dict.replaceKey(name, Value);
            return name;
        }
    }
}

inline std::string number(double Value)
{
    return QUtil::double_to_string(Value, 4);
}

// Existing content is wrapped in q/Q once, so that what is added draws in the page's default space.
inline void appendContent(QPDF &Pdf, QPDFPageObjectHelper &Page, const std::string &Ops,
                          std::set<QPDFObjGen> &Wrapped)
{
    const QPDFObjGen og = Page.getObjectHandle().getObjGen();
    if (!Wrapped.count(og)) {
        Page.addPageContents(Pdf.newStream(std::string("q\n")), true);
        Page.addPageContents(Pdf.newStream(std::string("\nQ\n")), false);
        Wrapped.insert(og);
    }
    Page.addPageContents(Pdf.newStream(Ops), false);
}

} // namespace pdfcontent
