// JSON text written event by event, compact or indented, behind the JSON pretty-printer and the
// JSON task. The indentation stops growing at MaxIndentLevel, so that the text of a deeply nested
// value stays linear in its size; nothing recurses on depth.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TJSONWriter
{
public:
    // Takes the text written so far; the writer empties `out` afterwards.
    using TFlush = std::function<void(std::string &out)>;

    // Indent: the indentation of one level; empty writes compact text (no line breaks, no blank
    // after a colon). With flush, the text is handed on whenever it has grown past about 1 MiB.
    TJSONWriter(std::string &out, std::string_view indent, TFlush flush = {});

    void StartObject() { open('{'); }
    void EndObject() { close('}'); }
    void StartArray() { open('['); }
    void EndArray() { close(']'); }
    void Key(const char *s, size_t len);
    void String(const char *s, size_t len);
    // A number, true, false or null, written as it stands.
    void Literal(const char *s, size_t len);
    void Null() { Literal("null", 4); }
    // Hands what is left to the flush function.
    void Flush();

private:
    void open(char c);
    void close(char c);
    void prefix();
    void newline(size_t level);
    void quoted(const char *s, size_t len);
    void maybeFlush();

    std::string &FOut;
    std::string FIndent; // the deepest indentation; a line takes its start
    size_t FLevelWidth = 0;
    TFlush FFlush;
    bool FCompact;
    std::vector<unsigned> FCount; // items written so far in each open container
    bool FAfterKey = false;
};
