/*
 * Builds JSON text in a string owned by the caller and, when a flush function is set, hands it on
 * in blocks. Values, keys and opening brackets first pass through prefix(), which works out the
 * comma and line break from the item count of the innermost open container. Calls have to balance:
 * an End needs its Start, and a Key is followed by one value.
 */
#include "Converter/XML/JSONWriter.h"

#include "Converter/XML/XMLFormatter.h"

#include <algorithm>

namespace {

constexpr size_t kFlushSize = 1 << 20;

} // namespace

TJSONWriter::TJSONWriter(std::string &out, std::string_view indent, TFlush flush)
    : FOut(out), FFlush(std::move(flush)), FCompact(indent.empty())
{
    // The deepest indentation is built once; newline() copies the first level * FLevelWidth bytes
    // of it, so two blanks at level 3 take 6.
    for (size_t i = 0; i < MaxIndentLevel; ++i)
        FIndent += indent;
    FLevelWidth = indent.size();
}

void TJSONWriter::Key(const char *s, size_t len)
{
    prefix();
    quoted(s, len);
    FOut += FCompact ? ":" : ": ";
    // Makes the next prefix() write neither comma nor break, so the value stays on the key's line.
    FAfterKey = true;
}

void TJSONWriter::String(const char *s, size_t len)
{
    prefix();
    quoted(s, len);
    maybeFlush();
}

void TJSONWriter::Literal(const char *s, size_t len)
{
    prefix();
    FOut.append(s, len);
    maybeFlush();
}

void TJSONWriter::Flush()
{
    if (FFlush && !FOut.empty()) {
        FFlush(FOut);
        FOut.clear();
    }
}

void TJSONWriter::open(char c)
{
    prefix();
    FOut += c;
    FCount.push_back(0);
}

void TJSONWriter::close(char c)
{
    // Read before the pop. An empty container closes on its own line, as in []; otherwise the
    // bracket goes at the parent's level.
    const bool any = FCount.back() != 0;
    FCount.pop_back();
    if (any)
        newline(FCount.size());
    FOut += c;
    maybeFlush();
}

void TJSONWriter::prefix()
{
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    if (FCount.empty())
        return;
    // The old count is tested: 0 for the first item, so no comma, while the count grows either
    // way.
    if (FCount.back()++)
        FOut += ',';
    newline(FCount.size());
}

void TJSONWriter::newline(size_t level)
{
    if (FCompact)
        return;
    FOut += '\n';
    FOut.append(FIndent, 0, std::min(level, MaxIndentLevel) * FLevelWidth);
}

void TJSONWriter::quoted(const char *s, size_t len)
{
    static const char hex[] = "0123456789abcdef";
    FOut += '"';
    const char *run = s;
    const char *end = s + len;
    for (; s < end; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED)
            continue;
        // ED A0..BF: a surrogate, which a lone \u escape of the input decodes to. UTF-8 cannot hold
        // it; its escape can, and keeps the text as it was.
        const bool surrogate = c == 0xED && end - s >= 3 && (static_cast<unsigned char>(s[1]) & 0xE0) == 0xA0;
        // Other characters led by ED, U+D000 to U+D7FF, are valid and stay in the run.
        if (c == 0xED && !surrogate)
            continue;
        FOut.append(run, s - run);
        run = s + 1;
        if (surrogate) {
            const unsigned u = 0xD000 | ((static_cast<unsigned char>(s[1]) & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(s[2]) & 0x3Fu);
            const char esc[] = {'\\', 'u', hex[u >> 12], hex[(u >> 8) & 15], hex[(u >> 4) & 15], hex[u & 15]};
            FOut.append(esc, 6);
            s += 2;
            run = s + 1;
            continue;
        }
        switch (c) {
        case '"':
            FOut += "\\\"";
            break;
        case '\\':
            FOut += "\\\\";
            break;
        case '\b':
            FOut += "\\b";
            break;
        case '\f':
            FOut += "\\f";
            break;
        case '\n':
            FOut += "\\n";
            break;
        case '\r':
            FOut += "\\r";
            break;
        case '\t':
            FOut += "\\t";
            break;
        default: {
            const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            FOut.append(esc, 6);
        }
        }
    }
    FOut.append(run, end - run);
    FOut += '"';
}

void TJSONWriter::maybeFlush()
{
    if (FFlush && FOut.size() >= kFlushSize) {
        FFlush(FOut);
        FOut.clear();
    }
}
