// Read-only access to OLE compound files (structured storage) over libgsf.
// This header and its source include no Qt header: glib's headers clash with Qt's keywords.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CompoundFile
{
public:
    enum class OpenResult { ok, ioError, corrupt };

    struct Element
    {
        std::string name;
        bool storage = false;
        std::int64_t size = 0; // bytes of a stream, 0 for a storage
    };

    // Opens a file for reading. On failure returns null, sets result (ioError when the file
    // cannot be read at all, corrupt when it is no valid compound file) and error.
    static std::unique_ptr<CompoundFile> open(const std::string &path, OpenResult &result,
                                              std::string &error);
    ~CompoundFile();
    CompoundFile(const CompoundFile &) = delete;
    CompoundFile &operator=(const CompoundFile &) = delete;

    // The root storage's elements in the file's order, at most maxCount of them.
    std::vector<Element> rootElements(std::size_t maxCount) const;

    // Whether the root holds a stream of that name (case-insensitive).
    bool hasRootStream(std::string_view name) const;

    // Whether a root stream of that name holds a character other than blanks and zeros. The
    // stream is scanned in small blocks and the scan stops at the first such character.
    // utf16: the stream holds UTF-16LE text. False when there is no such stream.
    bool rootStreamHasText(std::string_view name, bool utf16) const;

    // Number of root storages whose name begins with prefix (case-insensitive), at most max.
    std::size_t countRootStorages(std::string_view prefix, std::size_t max) const;

    // The content of a root stream of that name (case-insensitive) when it holds at most
    // maxBytes. False when there is no such stream, it is larger or it cannot be read.
    bool readRootStream(std::string_view name, std::size_t maxBytes, std::string &out) const;

private:
    struct Impl;
    explicit CompoundFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
