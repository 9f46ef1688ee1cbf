#include "Converter/HTML/gtDocEngine.h"

std::unique_ptr<TgtCustomDocumentEngine> CreateDocumentEngine(HTMTypes::THTMLConvertType,
                                                              THTMLConvertProperties &)
{
    return nullptr;
}

bool SavePageAsEMF(const TPageMetafile &, const QString &)
{
    return false;
}
