// Options of combining several sources into one DOC or DOCX.
#pragma once
#include "Common/cmProp.h"

namespace DocFileTypes {
Q_NAMESPACE

// Set elements are bits in declaration order.
enum TCombineDocOptionType { cdoTOC = 0x01, cdoEveryFileNewPage = 0x02 };
Q_DECLARE_FLAGS(TCombineDocOptions, TCombineDocOptionType)
Q_FLAG_NS(TCombineDocOptions)

} // namespace DocFileTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(DocFileTypes::TCombineDocOptions)

using DocFileTypes::TCombineDocOptions;
using DocFileTypes::TCombineDocOptionType;
using enum DocFileTypes::TCombineDocOptionType;

// Made without an owner option set; Parent only takes ownership.
class TDocFileProperties : public TCustomFormatProperties
{
    Q_OBJECT
    Q_PROPERTY(DocFileTypes::TCombineDocOptions CombineOptions MEMBER FCombineOptions)
    Q_PROPERTY(bool ShowWordComments MEMBER FShowWordComments)
public:
    explicit TDocFileProperties(QObject *Parent = nullptr);

    TCombineDocOptions CombineOptions() const { return FCombineOptions; }
    void SetCombineOptions(TCombineDocOptions Value) { FCombineOptions = Value; }
    bool ShowWordComments() const { return FShowWordComments; }
    void SetShowWordComments(bool Value) { FShowWordComments = Value; }

private:
    TCombineDocOptions FCombineOptions = cdoTOC;
    bool FShowWordComments = true;
};
