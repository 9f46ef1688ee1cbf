#include "Converter/XML/XMLTransform.h"
#include "Platform/SourceFile.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include <libexslt/exslt.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxml/xinclude.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

namespace {

// Room reserved for a result: a transformation's output is most often about its source's size.
constexpr qint64 kMaxReserved = qint64(1) << 30;
constexpr qint64 kKeptSpare = qint64(1) << 20;
qint64 expectedOutput(qint64 sourceSize)
{
    return sourceSize + sourceSize / 8;
}

// Entity substitution, external DTD subset, DTD default attributes, CDATA as text: what
// stylesheets expect of their documents. No network and no lifting of the parser's size limits.
constexpr int kParseOptions =
    XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_NOCDATA | XML_PARSE_NONET;

// State of the transformation running in this thread; the library callbacks reach it here.
struct TransformJob
{
    QStringList *messages = nullptr;
    std::string pending;  // generic-error pieces not yet ended by a line break
    QString sourceFolder; // with a trailing '/'; empty when the source has no location
    QString baseFolder;   // folder of the stylesheet's base, with a trailing '/'
    const std::function<bool()> *cancel = nullptr;
    bool cancelled = false;
    xsltTransformContext *transform = nullptr; // while the result is built
    unsigned nodes = 0;                        // made since the transformation began
    unsigned freed = 0;                        // freed since then
};

thread_local TransformJob *currentJob = nullptr;

// Asks the allocator for a block it only hands out once it has merged the small blocks freed since
// the last such request. glibc keeps small freed blocks apart and merges them all at the next larger
// request: after a whole tree that is millions of blocks long gone from the cache, a walk as long as
// the work that made the tree; merged a batch at a time, they are still in the cache.
void mergeFreedBlocks()
{
    void *volatile block = std::malloc(4096); // above the sizes the allocator keeps apart
    std::free(block);
}

// Polls the job's cancel check; true once it answered true.
bool cancelled(TransformJob *job)
{
    if (job != nullptr && !job->cancelled && job->cancel != nullptr && *job->cancel)
        job->cancelled = (*job->cancel)();
    return job != nullptr && job->cancelled;
}

xmlExternalEntityLoader defaultEntityLoader = nullptr;
xsltDocLoaderFunc defaultDocLoader = nullptr;
xsltSecurityPrefsPtr securityPrefs = nullptr;

void addMessage(TransformJob &job, std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty())
        job.messages->append(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void flushPending(TransformJob &job)
{
    if (!job.pending.empty()) {
        addMessage(job, job.pending);
        job.pending.clear();
    }
}

// True for "scheme:" with a scheme of two or more characters (a one-letter one would be a drive).
bool hasScheme(std::string_view url, std::string_view *scheme = nullptr)
{
    std::size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    if (i < 2 || i >= url.size() || url[i] != ':' || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    if (scheme)
        *scheme = url.substr(0, i);
    return true;
}

bool isRemote(const char *url)
{
    std::string_view scheme;
    if (url == nullptr || !hasScheme(url, &scheme))
        return false;
    return !(scheme.size() == 4 && qstrnicmp(scheme.data(), "file", 4) == 0);
}

// The local file a URI names, or an empty string when it names none.
QString localPath(const char *uri)
{
    if (uri == nullptr || isRemote(uri))
        return {};
    std::string_view text(uri);
    if (text.size() > 5 && qstrnicmp(uri, "file:", 5) == 0) {
        text.remove_prefix(5);
        if (text.substr(0, 2) == "//")
            text.remove_prefix(2);
        if (!text.empty() && text.front() != '/') { // "file://host/..." is not local
            if (text.substr(0, 9) != "localhost")
                return {};
            text.remove_prefix(9);
        }
    }
    const QString plain = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (QFileInfo::exists(plain))
        return plain;
    const std::string owned(text);
    char *unescaped = xmlURIUnescapeString(owned.c_str(), 0, nullptr);
    if (unescaped == nullptr)
        return plain;
    const QString decoded = QString::fromUtf8(unescaped);
    xmlFree(unescaped);
    return decoded;
}

} // namespace

extern "C" {

static void collectGenericMessage(void *, const char *format, ...)
{
    TransformJob *job = currentJob;
    if (job == nullptr || format == nullptr)
        return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        return;
    try {
        std::string_view text(buffer, std::min<std::size_t>(std::size_t(written), sizeof buffer - 1));
        // libxslt prints one message in pieces: a line is complete at its line break.
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            if (end == std::string_view::npos) {
                job->pending.append(text);
                break;
            }
            job->pending.append(text.substr(0, end));
            flushPending(*job);
            text.remove_prefix(end + 1);
        }
    } catch (...) {
        // Nothing may leave a library callback; a message lost to a failed allocation is acceptable.
    }
}

static void collectStructuredMessage(void *, xmlErrorPtr error)
{
    TransformJob *job = currentJob;
    if (job == nullptr || error == nullptr || error->message == nullptr)
        return;
    try {
        flushPending(*job);
        std::string text;
        if (error->file != nullptr) {
            // A local file by its name, not by the escaped URI the parser was given.
            const QString local = localPath(error->file);
            text += local.isEmpty() ? std::string(error->file) : local.toStdString();
            text += ':';
            text += std::to_string(error->line);
            text += ": ";
        }
        switch (error->level) {
        case XML_ERR_WARNING:
            text += "warning: ";
            break;
        case XML_ERR_ERROR:
            text += "error: ";
            break;
        case XML_ERR_FATAL:
            text += "fatal error: ";
            break;
        default:
            break;
        }
        text += error->message;
        addMessage(*job, text);
    } catch (...) {
    }
}

// Serves local files only: a remote DTD or entity is refused before any connection is made,
// so the document still loads with the reference left unexpanded. So is a local pipe, socket or
// device, which the library would open and wait on or read without end.
static xmlParserInputPtr loadLocalEntity(const char *url, const char *id, xmlParserCtxtPtr ctxt)
{
    std::string refused;
    try {
        if (isRemote(url)) {
            refused = std::string("warning: remote reference not loaded: ") + url;
        } else if (const QString path = localPath(url); !path.isEmpty() && IsSpecialFile(path)) {
            refused = (QStringLiteral("warning: reference not loaded: ") + path + QStringLiteral(": ") +
                       SourceFileRefusal(path))
                          .toStdString();
        }
    } catch (...) {
        return nullptr;
    }
    if (refused.empty())
        return defaultEntityLoader(url, id, ctxt);
    if (TransformJob *job = currentJob) {
        try {
            addMessage(*job, refused);
        } catch (...) {
        }
    }
    return nullptr;
}

// Imports, includes and document(): resolved against the stylesheet's base by the library; a
// file not found there is looked up at the same relative place next to the source document.
static xmlDocPtr loadDocument(const xmlChar *uri, xmlDictPtr dict, int options, void *ctxt, xsltLoadType type)
{
    const char *url = reinterpret_cast<const char *>(uri);
    TransformJob *job = currentJob;
    if (job != nullptr && url != nullptr && !isRemote(url) && !job->sourceFolder.isEmpty() &&
        job->sourceFolder != job->baseFolder) {
        try {
            const QString path = localPath(url);
            if (!path.isEmpty() && !QFileInfo::exists(path) && path.startsWith(job->baseFolder)) {
                const QString other = job->sourceFolder + path.mid(job->baseFolder.size());
                if (QFileInfo::exists(other)) {
                    const QByteArray encoded = QFile::encodeName(other);
                    return defaultDocLoader(reinterpret_cast<const xmlChar *>(encoded.constData()), dict,
                                            options | XML_PARSE_NONET, ctxt, type);
                }
            }
        } catch (...) {
            return nullptr;
        }
    }
    return defaultDocLoader(uri, dict, options | XML_PARSE_NONET, ctxt, type);
}

// Serialised output straight into the result's bytes: no second copy of the whole text.
static int appendOutput(void *context, const char *buffer, int length)
{
    try {
        if (cancelled(currentJob))
            return -1;
        static_cast<QByteArray *>(context)->append(buffer, length);
        return length;
    } catch (...) {
        return -1;
    }
}

static int readDevice(void *context, char *buffer, int length)
{
    try {
        if (cancelled(currentJob))
            return -1;
        return int(static_cast<QIODevice *>(context)->read(buffer, length));
    } catch (...) {
        return -1;
    }
}

// Every node the library makes in this thread while a job runs: the transformation is stopped
// once a cancel is seen, polled every so many nodes of the result.
static void noteNode(xmlNodePtr)
{
    TransformJob *job = currentJob;
    if (job != nullptr && job->transform != nullptr && (++job->nodes & 0xFFF) == 0 && cancelled(job))
        job->transform->state = XSLT_STATE_STOPPED; // as a terminating xsl:message stops it
}

// Every node the library frees in this thread while a job runs, among them a tree it drops when a
// cancel stops it part-way: freed as TreeFreer frees.
static void noteFreedNode(xmlNodePtr)
{
    TransformJob *job = currentJob;
    if (job != nullptr && (++job->freed & 0x1FF) == 0)
        mergeFreedBlocks();
}

static void cleanupLibraries()
{
    xsltSetDefaultSecurityPrefs(nullptr);
    xsltFreeSecurityPrefs(securityPrefs);
    securityPrefs = nullptr;
    xsltCleanupGlobals();
    xmlCleanupParser();
}

} // extern "C"

namespace {

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        exsltRegisterAll();
        defaultEntityLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(loadLocalEntity);
        defaultDocLoader = xsltDocDefaultLoader;
        xsltSetLoaderFunc(loadDocument);
        xsltSetGenericErrorFunc(nullptr, collectGenericMessage);
        securityPrefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(securityPrefs);
        std::atexit(cleanupLibraries);
    });
}

QString folderOf(const QString &location)
{
    if (location.isEmpty())
        return {};
    const int slash = int(location.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : location.left(slash + 1);
}

// Absolute local path, or the text unchanged when it is a URL. A local name keeps "\" as the
// character it is; libxml2 escapes it in the base it derives, so relative references still
// resolve beside the file.
QString normalisedLocation(const QString &location)
{
    if (location.isEmpty())
        return location;
    const QByteArray utf8 = location.toUtf8();
    if (hasScheme(std::string_view(utf8.constData(), std::size_t(utf8.size()))))
        return location;
    const bool folder = location.endsWith(QLatin1Char('/'));
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(location));
    if (folder && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// Routes this thread's libxml2 messages to the job for the lifetime of the object.
class JobScope
{
public:
    explicit JobScope(TransformJob &job)
        : savedJob_(currentJob), savedStructured_(xmlStructuredError),
          savedStructuredContext_(xmlStructuredErrorContext), savedGeneric_(xmlGenericError),
          savedGenericContext_(xmlGenericErrorContext)
    {
        currentJob = &job;
        xmlSetStructuredErrorFunc(nullptr, collectStructuredMessage);
        xmlSetGenericErrorFunc(nullptr, collectGenericMessage);
    }
    ~JobScope()
    {
        flushPending(*currentJob);
        xmlSetStructuredErrorFunc(savedStructuredContext_, savedStructured_);
        xmlSetGenericErrorFunc(savedGenericContext_, savedGeneric_);
        currentJob = savedJob_;
    }
    JobScope(const JobScope &) = delete;
    JobScope &operator=(const JobScope &) = delete;

private:
    TransformJob *savedJob_;
    xmlStructuredErrorFunc savedStructured_;
    void *savedStructuredContext_;
    xmlGenericErrorFunc savedGeneric_;
    void *savedGenericContext_;
};

struct DocFree
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct ParserFree
{
    void operator()(xmlParserCtxt *ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using ParserPtr = std::unique_ptr<xmlParserCtxt, ParserFree>;

struct StyleFree
{
    void operator()(xsltStylesheet *style) const { xsltFreeStylesheet(style); }
};
using StylePtr = std::unique_ptr<xsltStylesheet, StyleFree>;

struct ContextFree
{
    void operator()(xsltTransformContext *ctxt) const { xsltFreeTransformContext(ctxt); }
};
using ContextPtr = std::unique_ptr<xsltTransformContext, ContextFree>;

// While a job that can be cancelled runs, this thread's library tells it of every node it makes and
// frees (noteNode, noteFreedNode).
class NodeHooks
{
public:
    explicit NodeHooks(bool on) : on_(on)
    {
        if (on_) {
            made_ = xmlRegisterNodeDefault(noteNode);
            freed_ = xmlDeregisterNodeDefault(noteFreedNode);
        }
    }
    ~NodeHooks()
    {
        if (on_) {
            xmlRegisterNodeDefault(made_);
            xmlDeregisterNodeDefault(freed_);
        }
    }
    NodeHooks(const NodeHooks &) = delete;
    NodeHooks &operator=(const NodeHooks &) = delete;

private:
    bool on_;
    xmlRegisterNodeFunc made_ = nullptr;
    xmlDeregisterNodeFunc freed_ = nullptr;
};

// Only a document that declares the XInclude namespace can hold an inclusion; the parser's
// dictionary holds every namespace name the document declares.
bool usesXInclude(xmlDoc *doc)
{
    return doc->dict == nullptr || xmlDictExists(doc->dict, XINCLUDE_NS, -1) != nullptr ||
           xmlDictExists(doc->dict, XINCLUDE_OLD_NS, -1) != nullptr;
}

// Large pages for a large buffer about to be filled: one fault for 2 MiB instead of 512.
void adviseLargePages(char *data, qsizetype size)
{
    constexpr quintptr kLarge = quintptr(2) << 20;
    const quintptr begin = (quintptr(data) + kLarge - 1) & ~(kLarge - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(kLarge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// Frees a large tree node by node, leaves first, merging the freed blocks after every batch (see
// mergeFreedBlocks).
class TreeFreer
{
public:
    void FreeDocument(xmlDoc *doc)
    {
        if (doc == nullptr)
            return;
        // As the library's own freeing does: the tables go first, so that no freed attribute
        // looks itself up in them.
        xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
        doc->ids = nullptr;
        xmlFreeRefTable(static_cast<xmlRefTablePtr>(doc->refs));
        doc->refs = nullptr;
        for (xmlNode *top = doc->children; top != nullptr; top = top->next)
            if (top->type == XML_ELEMENT_NODE)
                freeDescendants(top);
        xmlFreeDoc(doc); // the remaining few: the emptied elements, the DTD, top-level comments
        mergeFreedBlocks();
    }

private:
    static constexpr unsigned kBatch = 512;

    void freeDescendants(xmlNode *top)
    {
        xmlNode *node = top->children;
        while (node != nullptr) {
            if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
                node = node->children;
                continue;
            }
            xmlNode *parent = node->parent, *next = node->next;
            xmlFreeNode(node); // a leaf, or an element whose children are gone; other kinds whole
            if (++freed_ % kBatch == 0) {
                mergeFreedBlocks();
                // A large tree takes a while: the cancel check lets the window run meanwhile.
                if (freed_ % (kBatch * 64) == 0)
                    cancelled(currentJob);
            }
            if (next != nullptr) {
                node = next;
                continue;
            }
            parent->children = parent->last = nullptr;
            node = parent == top ? nullptr : parent;
        }
    }
    unsigned freed_ = 0;
};

// Trees a cancelled transformation leaves behind are freed on a thread of their own, so that the
// cancel is answered at once; the next transformation, and the end of the program, wait for it.
// Nothing else uses them or their dictionaries any more.
class LeftTrees
{
public:
    ~LeftTrees() { Wait(); }
    void Free(std::vector<xmlDoc *> docs)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        join();
        thread_ = std::thread([docs = std::move(docs)] {
            TreeFreer freer;
            for (xmlDoc *doc : docs)
                freer.FreeDocument(doc);
        });
    }
    void Wait()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        join();
    }

private:
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    std::mutex mutex_;
    std::thread thread_;
};

LeftTrees &leftTrees()
{
    static LeftTrees trees;
    return trees;
}

// The result as the stylesheet's output settings ask, in its encoding, appended to `out`.
// `expected` is a guess at its size, reserved up front: a buffer grown step by step is copied
// at every step below the allocator's mapping threshold, each copy into pages never touched.
bool serialise(xmlDoc *output, xsltStylesheet *style, const xmlChar *encoding, qint64 expected,
               QByteArray &out)
{
    xmlCharEncodingHandlerPtr encoder = nullptr;
    if (encoding != nullptr) {
        encoder = xmlFindCharEncodingHandler(reinterpret_cast<const char *>(encoding));
        if (encoder != nullptr &&
            xmlStrEqual(reinterpret_cast<const xmlChar *>(encoder->name), BAD_CAST "UTF-8"))
            encoder = nullptr;
    }
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(appendOutput, nullptr, &out, encoder);
    if (buffer == nullptr)
        return false;
    if (expected > 0) {
        try {
            out.reserve(qsizetype(std::min<qint64>(expected, kMaxReserved)));
            adviseLargePages(out.data(), out.capacity());
        } catch (const std::bad_alloc &) {
            // No room for the guess: the output grows as it comes, and may well be smaller.
        }
    }
    const bool written = xsltSaveResultTo(buffer, output, style) >= 0;
    const bool closed = xmlOutputBufferClose(buffer) >= 0;
    // Reserved pages the output never reached cost no memory, only address space: handed back
    // when they are many.
    if (out.capacity() - out.size() > out.size() / 4 + kKeptSpare)
        out.squeeze();
    return closed && written;
}

// The base a document's relative references (entities, its DTD, inclusions, document()) resolve
// against: a URL as it is, a local path escaped as a URI path. Every byte but letters, digits,
// "-._~" and "/" is escaped, so that "#", "?", "%", a blank or a "\" in a folder's name stay part of
// the name: read as URI syntax, "a#b/x.xml" would resolve its references in the folder above.
QByteArray documentUrl(const QString &location)
{
    const QByteArray utf8 = location.toUtf8();
    if (location.isEmpty() || hasScheme(std::string_view(utf8.constData(), std::size_t(utf8.size()))))
        return utf8;
    return QFile::encodeName(location).toPercentEncoding("/");
}

const char *urlOrNull(const QByteArray &url)
{
    return url.isEmpty() ? nullptr : url.constData();
}

DocPtr parseDevice(QIODevice &device, const QString &location)
{
    ParserPtr ctxt(xmlNewParserCtxt());
    if (!ctxt)
        return nullptr;
    const QByteArray url = documentUrl(location);
    return DocPtr(
        xmlCtxtReadIO(ctxt.get(), readDevice, nullptr, &device, urlOrNull(url), nullptr, kParseOptions));
}

DocPtr parseFile(const QString &fileName)
{
    TSourceFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (currentJob != nullptr)
            currentJob->messages->append(fileName + QStringLiteral(": ") + file.errorString());
        return nullptr;
    }
    return parseDevice(file, fileName);
}

DocPtr parseText(const QString &text, const QString &location)
{
    ParserPtr ctxt(xmlNewParserCtxt());
    if (!ctxt)
        return nullptr;
    const QByteArray url = documentUrl(location);
    // The text is Unicode already: its bytes are UTF-8 whatever its declaration names.
    const QByteArray bytes = text.toUtf8();
    return DocPtr(xmlCtxtReadMemory(ctxt.get(), bytes.constData(), int(bytes.size()), urlOrNull(url), "UTF-8",
                                    kParseOptions));
}

QString fromXml(const xmlChar *text)
{
    return text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char *>(text));
}

void fail(TXsltResult &result, const QString &message)
{
    result.Messages.append(message);
    result.Ok = false;
    result.Output.clear();
}

template <typename ParseSource>
void run(TXsltResult &result, TransformJob &job, ParseSource &parseSource, const QString &sourceLocation,
         const TXsltStylesheet &stylesheet, qint64 sourceSize)
{

    DocPtr styleDoc;
    if (!stylesheet.FileName.isEmpty()) {
        const QString styleFile = normalisedLocation(stylesheet.FileName);
        TSourceFile probe(styleFile);
        if (!probe.open(QIODevice::ReadOnly)) {
            fail(result, QStringLiteral("Cannot open the stylesheet \"%1\": %2")
                             .arg(stylesheet.FileName, probe.errorString()));
            return;
        }
        probe.close();
        job.baseFolder = folderOf(styleFile);
        styleDoc = parseFile(styleFile);
    } else {
        const QString base =
            stylesheet.BaseSource.isEmpty() ? sourceLocation : normalisedLocation(stylesheet.BaseSource);
        job.baseFolder = folderOf(base);
        styleDoc = parseText(stylesheet.Text, base);
    }
    if (!styleDoc) {
        fail(result, QStringLiteral("The stylesheet cannot be read."));
        return;
    }

    const NodeHooks hooks(job.cancel != nullptr && *job.cancel);
    DocPtr sourceDoc = parseSource(sourceLocation);
    if (!sourceDoc) {
        fail(result, QStringLiteral("The source document cannot be read."));
        return;
    }
    TreeFreer freer;
    ContextPtr ctxt;
    // Between the steps that walk the whole source: a cancel seen there ends the work.
    const auto stopped = [&] {
        if (!cancelled(&job))
            return false;
        ctxt.reset();
        leftTrees().Free({sourceDoc.release()});
        fail(result, QStringLiteral("Cancelled"));
        return true;
    };
    if (stopped())
        return;

    const int xincludeOptions = kParseOptions;
    if (usesXInclude(styleDoc.get()))
        xmlXIncludeProcessFlags(styleDoc.get(), xincludeOptions);
    // On success the compiled stylesheet owns its document; on failure the caller still does.
    StylePtr style(xsltParseStylesheetDoc(styleDoc.get()));
    if (!style) {
        fail(result, QStringLiteral("The stylesheet cannot be compiled."));
        return;
    }
    styleDoc.release();
    if (style->errors != 0) {
        fail(result, QStringLiteral("The stylesheet cannot be compiled."));
        return;
    }
    if (usesXInclude(sourceDoc.get()))
        xmlXIncludeProcessFlags(sourceDoc.get(), xincludeOptions);
    if (stopped())
        return;

    ctxt.reset(xsltNewTransformContext(style.get(), sourceDoc.get()));
    if (!ctxt) {
        fail(result, QStringLiteral("The transformation cannot be started."));
        return;
    }
    xsltSetCtxtSecurityPrefs(securityPrefs, ctxt.get());
    xsltSetCtxtParseOptions(ctxt.get(), kParseOptions);
    if (stopped())
        return;
    job.transform = ctxt.get();
    DocPtr output(
        xsltApplyStylesheetUser(style.get(), sourceDoc.get(), nullptr, nullptr, nullptr, ctxt.get()));
    job.transform = nullptr;
    if (!output || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED) {
        ctxt.reset();
        if (job.cancelled) {
            leftTrees().Free({output.release(), sourceDoc.release()});
        } else {
            freer.FreeDocument(output.release());
            freer.FreeDocument(sourceDoc.release());
        }
        fail(result, QStringLiteral("The transformation failed."));
        return;
    }
    // The result takes nothing from the source tree: gone before the result is written, its
    // memory takes the serialised text.
    ctxt.reset();
    freer.FreeDocument(sourceDoc.release());
    if (job.cancelled) {
        leftTrees().Free({output.release()});
        fail(result, QStringLiteral("Cancelled"));
        return;
    }

    const xmlChar *method = nullptr;
    const xmlChar *encoding = nullptr;
    const xmlChar *mediaType = nullptr;
    XSLT_GET_IMPORT_PTR(method, style.get(), method)
    XSLT_GET_IMPORT_PTR(encoding, style.get(), encoding)
    XSLT_GET_IMPORT_PTR(mediaType, style.get(), mediaType)
    result.Method = fromXml(method);
    if (result.Method.isEmpty())
        result.Method =
            output->type == XML_HTML_DOCUMENT_NODE ? QStringLiteral("html") : QStringLiteral("xml");
    result.Encoding = fromXml(encoding);
    result.MediaType = fromXml(mediaType);

    const bool written = output->children == nullptr || serialise(output.get(), style.get(), encoding,
                                                                  expectedOutput(sourceSize), result.Output);
    if (job.cancelled)
        leftTrees().Free({output.release()});
    else
        freer.FreeDocument(output.release());
    if (!written) {
        fail(result,
             QStringLiteral("The result cannot be written in the encoding \"%1\".").arg(result.Encoding));
        return;
    }
    result.Ok = true;
}

// `sourceSize` below zero: the size of the file at the source's location, none for a URL.
template <typename ParseSource>
TXsltResult transform(ParseSource parseSource, const QString &sourceFileName,
                      const TXsltStylesheet &stylesheet, qint64 sourceSize,
                      const std::function<bool()> &cancel = {})
{
    initLibraries();
    leftTrees().Wait();
    TXsltResult result;
    {
        TransformJob job;
        job.messages = &result.Messages;
        job.cancel = &cancel;
        const QString sourceLocation = normalisedLocation(sourceFileName);
        const bool local = !hasScheme(sourceLocation.toStdString());
        if (local)
            job.sourceFolder = folderOf(sourceLocation);
        if (sourceSize < 0)
            sourceSize = local ? QFileInfo(sourceLocation).size() : 0;
        JobScope scope(job);
        run(result, job, parseSource, sourceLocation, stylesheet, sourceSize);
        result.Cancelled = job.cancelled;
    }
    return result;
}

} // namespace

TXsltResult TransformXML(const QString &sourceFileName, const TXsltStylesheet &stylesheet)
{
    return transform([](const QString &location) { return parseFile(location); }, sourceFileName, stylesheet,
                     -1);
}

TXsltResult TransformXML(QIODevice &source, const QString &sourceFileName, const TXsltStylesheet &stylesheet,
                         const std::function<bool()> &cancel)
{
    const qint64 size = source.isSequential() ? 0 : source.size() - source.pos();
    return transform([&source](const QString &location) { return parseDevice(source, location); },
                     sourceFileName, stylesheet, size, cancel);
}
