// RTF to DOCX: through the word processor when asked and installed, else through a small RTF
// reader of ours feeding the DOCX writer.
#pragma once
#include "Converter/HTML/xWordUtils.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

class TTempFolder;

class QIODevice;

// A small RTF reader: groups, colour table, character style sheet, \cfN, \b, \plain, \csN,
// \par (and \line), \tab, \uN (with \ucN), \'hh and the escaped symbols; other words are skipped,
// and so are the groups of other destinations. Text comes out as UTF-8 in runs of one format.
class TRtfReader
{
public:
    struct TFormat
    {
        std::uint32_t Rgb = 0; // 0xRRGGBB; black for the automatic colour
        bool Bold = false;
        QString StyleName; // the character style's name in the style sheet; empty when none
        bool operator==(const TFormat &) const = default;
    };
    virtual ~TRtfReader() = default;

    // False when the bytes are not RTF (no "{\rtf" at the start).
    bool Read(const QByteArray &Rtf);

protected:
    virtual void OnText(const TFormat &Format, std::string_view Utf8) = 0;
    virtual void OnTab(const TFormat &Format) = 0;
    virtual void OnParagraph() = 0;
};

// The document of an RTF file as DOCX, one paragraph per RTF paragraph, one character style per
// format met. False (nothing written to Out's file) when the RTF does not load or holds no text.
bool WriteRtfAsDocx(const QByteArray &Rtf, QIODevice &Out);

// Source turned into Dest: the word processor first when UseWord, else (or when it gives
// nothing) our own reader and DOCX writer (Run's Fallback then says so when UseWord). A cancel of
// the word processor stops here. Dest is replaced only by a whole DOCX; answers whether it was.
bool ConvertRtfToDocx(const QString &Source, const QString &Dest, bool UseWord, TWordRun *Run = nullptr);

// Where the DOCX for Output is made in Work (a folder of the run folder), its RTF intermediate
// beside it under the same name with ".rtf" added: Output's own name, or a short one with
// Output's extension where the names the word processor makes from it would be longer than a
// folder holds.
QString WorkDocxFile(const TTempFolder &Work, const QString &Output);

// Turns an RTF file written under a DOCX name into DOCX in place: nothing happens unless the
// file starts with "{\rtf1" (any case). With StripFormFeeds the form feeds are removed first. The
// file moves into a private folder of the run folder, the word processor (when UseWord) or else
// our own route makes the DOCX there (Run's Fallback says our route did it after the word
// processor failed), which then takes FileName's place with the RTF file's mode; the folder goes
// on every path. A cancel or a failure of both leaves no file under FileName.
void ConvertRtfOutputToDocx(const QString &FileName, bool StripFormFeeds, bool UseWord,
                            TWordRun *Run = nullptr);
