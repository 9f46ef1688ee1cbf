/*
 * Opens an OLE compound file through libgsf and answers questions about the direct children of its
 * root storage, without descending further. A successful open leaves the input and the root
 * directory in Impl, and the queries go through its capped child count. Children are opened by
 * index for a short time and released by InputRef. A child with a negative child count is taken as
 * a stream, any other as a storage. Lookups that fail give false, zero or a skipped element, not
 * an exception.
 */
#include "Converter/Core/CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace {

// Upper bound on the elements looked at in one storage: a hostile directory cannot make a
// lookup run long.
constexpr int kMaxChildren = 100000;

void dropLog(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void initGsf()
{
    // The log handlers are process-wide, so they are installed once; threads racing into their
    // first open wait here until that is done.
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged file is an ordinary answer here, not something to print; the reader's
        // failed checks on hostile input come as criticals and are answered all the same.
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                           G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        // Handlers are matched by exact log domain, so the msole reader's own domain needs its own
        // entry. G_LOG_LEVEL_ERROR is not in the mask, so such messages still abort as usual.
        g_log_set_handler("libgsf:msole", levels, dropLog, nullptr);
        g_log_set_handler("libgsf", levels, dropLog, nullptr);
    });
}

// Folds ASCII letters only, independent of the locale; other bytes of a UTF-8 name must match
// exactly.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i]))
            return false;
    }
    return true;
}

// Owns one reference. A copy would release it twice, so build it in place; openStream returns a
// temporary that C++17 constructs directly in the caller's variable.
struct InputRef
{
    GsfInput *p = nullptr;
    ~InputRef()
    {
        if (p)
            g_object_unref(p);
    }
};

} // namespace

struct CompoundFile::Impl
{
    GsfInput *source = nullptr;
    GsfInfile *root = nullptr;
    // Either pointer may still be null when open gives up halfway, and what was obtained by then
    // is released here.
    ~Impl()
    {
        if (root)
            g_object_unref(root);
        if (source)
            g_object_unref(source);
    }

    int childCount() const
    {
        const int n = gsf_infile_num_children(root);
        // A negative count becomes 0 and 250000 becomes 100000, so later elements are invisible to
        // every query.
        return n < 0 ? 0 : (n > kMaxChildren ? kMaxChildren : n);
    }

    // Index of the first root stream of that name, or -1.
    int findStream(std::string_view name) const
    {
        const int n = childCount();
        for (int i = 0; i < n; ++i) {
            const char *childName = gsf_infile_name_by_index(root, i);
            // Names are compared first, so only matching children are opened. The search goes on
            // past a storage of the same name: with a storage "Data" at 0 and a stream "data" at
            // 3, the result is 3.
            if (!childName || !equalNoCase(childName, name))
                continue;
            InputRef child{gsf_infile_child_by_index(root, i)};
            if (child.p && gsf_infile_num_children(GSF_INFILE(child.p)) < 0)
                return i;
        }
        return -1;
    }

    // The first root stream of that name; null when there is none.
    InputRef openStream(std::string_view name) const
    {
        const int index = findStream(name);
        return InputRef{index < 0 ? nullptr : gsf_infile_child_by_index(root, index)};
    }
};

CompoundFile::CompoundFile(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
CompoundFile::~CompoundFile() = default;

std::unique_ptr<CompoundFile> CompoundFile::open(const std::string &path, OpenResult &result,
                                                 std::string &error)
{
    initGsf();
    auto impl = std::make_unique<Impl>();
    GError *err = nullptr;
    impl->source = gsf_input_stdio_new(path.c_str(), &err);
    if (!impl->source) {
        result = OpenResult::ioError;
        error = err && err->message ? err->message : "cannot open file";
        if (err)
            g_error_free(err);
        return nullptr;
    }
    // err is still null here, as the first call succeeded, so it can be reused.
    impl->root = gsf_infile_msole_new(impl->source, &err);
    if (!impl->root) {
        result = OpenResult::corrupt;
        error = err && err->message ? err->message : "not a compound file";
        if (err)
            g_error_free(err);
        return nullptr;
    }
    result = OpenResult::ok;
    // make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<CompoundFile>(new CompoundFile(std::move(impl)));
}

std::vector<CompoundFile::Element> CompoundFile::rootElements(std::size_t maxCount) const
{
    std::vector<Element> elements;
    const int n = d->childCount();
    for (int i = 0; i < n && elements.size() < maxCount; ++i) {
        InputRef child{gsf_infile_child_by_index(d->root, i)};
        // Children that cannot be opened are left out and do not count towards maxCount.
        if (!child.p)
            continue;
        Element e;
        const char *name = gsf_input_name(child.p);
        e.name = name ? name : "";
        e.storage = gsf_infile_num_children(GSF_INFILE(child.p)) >= 0;
        e.size = e.storage ? 0 : gsf_input_size(child.p);
        elements.push_back(std::move(e));
    }
    return elements;
}

bool CompoundFile::hasRootStream(std::string_view name) const
{
    return d->findStream(name) >= 0;
}

bool CompoundFile::rootStreamHasText(std::string_view name, bool utf16) const
{
    const InputRef child = d->openStream(name);
    if (!child.p)
        return false;
    constexpr gsf_off_t kBlock = 4096;
    gsf_off_t left = gsf_input_size(child.p);
    bool oddByte = false; // position inside a UTF-16 code unit
    unsigned char low = 0;
    while (left > 0) {
        // Reads are cut to what is left, since libgsf fails a read past the end: 10000 bytes go as
        // 4096, 4096 and 1808.
        const gsf_off_t n = left < kBlock ? left : kBlock;
        const guint8 *data = gsf_input_read(child.p, n, nullptr);
        if (!data)
            return false;
        for (gsf_off_t i = 0; i < n; ++i) {
            if (!utf16) {
                // The bytes are unsigned, so those of 0x80 and above count as text, while control
                // characters do not.
                if (data[i] > ' ')
                    return true;
                continue;
            }
            if (!oddByte) {
                low = data[i];
            } else {
                const unsigned unit = low | (unsigned(data[i]) << 8);
                // The bytes 0x41 0x00 give 0x0041, which is text; 0x20 0x00 gives a blank, and a
                // byte order mark is ignored. An odd last byte is not tested.
                if (unit > ' ' && unit != 0xFEFF)
                    return true;
            }
            oddByte = !oddByte;
        }
        left -= n;
    }
    return false;
}

std::size_t CompoundFile::countRootStorages(std::string_view prefix, std::size_t max) const
{
    std::size_t count = 0;
    const int n = d->childCount();
    for (int i = 0; i < n && count < max; ++i) {
        const char *childName = gsf_infile_name_by_index(d->root, i);
        if (!childName)
            continue;
        const std::string_view name(childName);
        // The length check keeps a shorter name from matching; an empty prefix matches every name.
        if (name.size() < prefix.size() || !equalNoCase(name.substr(0, prefix.size()), prefix))
            continue;
        InputRef child{gsf_infile_child_by_index(d->root, i)};
        if (child.p && gsf_infile_num_children(GSF_INFILE(child.p)) >= 0)
            ++count;
    }
    return count;
}

bool CompoundFile::readRootStream(std::string_view name, std::size_t maxBytes, std::string &out) const
{
    out.clear();
    const InputRef child = d->openStream(name);
    if (!child.p)
        return false;
    const gsf_off_t size = gsf_input_size(child.p);
    // Checked before reserve, so a size claimed by the file cannot allocate more than the caller
    // allows.
    if (size < 0 || std::uint64_t(size) > maxBytes)
        return false;
    constexpr gsf_off_t kBlock = 4096;
    out.reserve(std::size_t(size));
    for (gsf_off_t left = size; left > 0;) {
        const gsf_off_t n = left < kBlock ? left : kBlock;
        const guint8 *data = gsf_input_read(child.p, n, nullptr);
        if (!data) {
            // Drops the blocks already read, so a false result leaves out empty. An empty stream
            // also leaves it empty but returns true.
            out.clear();
            return false;
        }
        out.append(reinterpret_cast<const char *>(data), std::size_t(n));
        left -= n;
    }
    return true;
}
