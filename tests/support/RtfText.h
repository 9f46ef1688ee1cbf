#pragma once
// The text of an RTF document as our own reader sees it, for checks of word-processor output.

#include "Converter/HTML/xRichUtils.h"

#include <QString>

namespace testsupport {

// The text runs, tabs dropped and paragraphs ended by "\n"; false when the bytes are not RTF.
inline bool rtfPlainText(const QByteArray &Rtf, QString &Text)
{
    struct TPlain : TRtfReader
    {
        QString *Out = nullptr;
        void OnText(const TFormat &, std::string_view S) override
        {
            *Out += QString::fromUtf8(S.data(), qsizetype(S.size()));
        }
        void OnTab(const TFormat &) override {}
        void OnParagraph() override { *Out += u'\n'; }
    } plain;
    Text.clear();
    plain.Out = &Text;
    return plain.Read(Rtf);
}

} // namespace testsupport
