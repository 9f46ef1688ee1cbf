/*
 * Converts one source into an XML output file. Convert calls ConvertSource, which turns a cancel
 * raised in convertSource into crCancel. convertSource gets its bytes from the file, from JSON or
 * from a transformation and hands them to WriteDocument as a stream; WriteDocument parses them
 * through LoadDocument and writes the tree, re-encoded where needed. FSource, FOutputEncoding and
 * FReadAgain carry state between these steps and have to be set before WriteDocument runs. Where
 * copying is allowed, text that is not XML goes to the output unchanged.
 */
#include "Converter/XML/XMLTaskXML.h"

#include "Converter/XML/JsonXML.h"
#include "Converter/XML/OutputFile.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLTransform.h"
#include "Platform/GetText.h"
#include "Platform/SourceFile.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <utility>

namespace {

// A failure message whose answer is "converted" still leaves the file unconverted.
TConvertResult notConverted(TConvertResult Answer)
{
    return Answer == crOK ? crSkip : Answer;
}

// A failed open is rethrown as EInOutError, the type used for file errors elsewhere here; a cancel
// passes through untouched.
QByteArray readSource(const QString &FileName, const TCancelCheck &Cancel)
{
    try {
        return ReadFileBytes(FileName, Cancel);
    } catch (const EFileOpenError &e) {
        throw EInOutError(e.what());
    }
}

// An empty name counts as UTF-8, so a document that declares nothing needs no encoder.
bool isUtf8Name(const QString &Encoding)
{
    return Encoding.isEmpty() || Encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
           Encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

struct TEncoderClose
{
    void operator()(xmlCharEncodingHandler *Handler) const { xmlCharEncCloseFunc(Handler); }
};
using TEncoder = std::unique_ptr<xmlCharEncodingHandler, TEncoderClose>;

// Gives null when libxml2 knows no converter of that name; the caller then falls back to UTF-8.
TEncoder findEncoder(const QString &Encoding)
{
    xmlInitParser();
    const QByteArray name = Encoding.toLatin1();
    return TEncoder(xmlFindCharEncodingHandler(name.constData()));
}

// UTF-8 text written to an output in another encoding through libxml2's converters, as it comes;
// characters the encoding lacks become character references.
class TEncodedOutput
{
public:
    TEncodedOutput(TOutputFile &File, TEncoder Handler) : FFile(File)
    {
        // No close callback is given, since the file belongs to the caller. The buffer keeps
        // `this` as its context, which is why the class cannot be copied.
        FBuffer = xmlOutputBufferCreateIO(write, nullptr, this, Handler.get());
        if (FBuffer != nullptr)
            Handler.release(); // the buffer closes it
    }
    // Reached with an open buffer only when Close was not called, as when an exception unwinds. A
    // write error raised by this last flush stays in FError and is dropped.
    ~TEncodedOutput()
    {
        if (FBuffer != nullptr)
            xmlOutputBufferClose(FBuffer);
    }
    TEncodedOutput(const TEncodedOutput &) = delete;
    TEncodedOutput &operator=(const TEncodedOutput &) = delete;

    // False when the conversion failed; a character cut at the end waits for the next piece.
    bool Write(std::string &Text)
    {
        if (FBuffer == nullptr)
            return false;
        // The bytes held back from the previous piece go in front, so a character split between
        // two pieces is converted whole. The caller's string is changed by this.
        Text.insert(0, FTail);
        const size_t n = completeLength(Text);
        FTail.assign(Text, n, std::string::npos);
        const int written = xmlOutputBufferWrite(FBuffer, int(n), Text.data());
        // Checked before the result, so that a failed disk write surfaces as its own exception and
        // not as false.
        rethrow();
        return written >= 0;
    }
    bool Close()
    {
        // Emptied first, so the destructor does not close the buffer a second time even if rethrow
        // throws.
        xmlOutputBufferPtr buffer = std::exchange(FBuffer, nullptr);
        if (buffer == nullptr)
            return false;
        const int closed = xmlOutputBufferClose(buffer);
        rethrow();
        // A tail still waiting here means the text ended inside a character, which counts as a
        // failed conversion.
        return closed >= 0 && FTail.empty();
    }

private:
    // Length of the text without a UTF-8 character cut off at its end. For "a" E2 82 the scan
    // steps back to E2, which needs three bytes but has two, so the result is 1; with AC added all
    // three are there and the result is 4.
    static size_t completeLength(const std::string &Text)
    {
        size_t n = Text.size();
        while (n > 0 && (static_cast<unsigned char>(Text[n - 1]) & 0xC0) == 0x80)
            --n;
        // Nothing but continuation bytes: passed on whole, as there is no lead byte to wait for.
        if (n == 0)
            return Text.size();
        const unsigned char lead = static_cast<unsigned char>(Text[n - 1]);
        if (lead < 0xC0)
            return Text.size();
        const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        return Text.size() - (n - 1) < need ? n - 1 : Text.size();
    }
    // Called from libxml2's C code, which an exception must not cross: it is stored and -1 reports
    // the failure, then rethrow raises it again on the C++ side.
    static int write(void *Context, const char *Buffer, int Length)
    {
        auto *self = static_cast<TEncodedOutput *>(Context);
        try {
            self->FFile.Write(Buffer, Length);
            return Length;
        } catch (...) {
            self->FError = std::current_exception();
            return -1;
        }
    }
    // A failure of the file itself is reported as such, not as a failed conversion.
    void rethrow()
    {
        if (FError)
            std::rethrow_exception(std::exchange(FError, nullptr));
    }

    TOutputFile &FFile;
    xmlOutputBufferPtr FBuffer = nullptr;
    // At most three bytes: the start of a character whose rest has not arrived.
    std::string FTail;
    std::exception_ptr FError;
};

// Without a declaration the result is a null node, whose attributes read as null too, so the
// caller needs no check.
pugi::xml_node declarationOf(const pugi::xml_document &Document)
{
    for (pugi::xml_node node = Document.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_declaration)
            return node;
    return {};
}

// The transformation's output as UTF-8 when it is in another encoding and has no declaration
// naming it: the loader would take it for UTF-8 or Windows-1252. Unchanged (shared) otherwise.
QByteArray outputForLoading(const QByteArray &Output, const QString &Encoding)
{
    if (isUtf8Name(Encoding) || Output.startsWith("<?xml") || Output.startsWith("\xEF\xBB\xBF<?xml"))
        return Output;
    QStringDecoder decoder(Encoding.toLatin1().constData());
    if (!decoder.isValid())
        return Output;
    const QString text = decoder.decode(Output);
    // Text that does not decode cleanly in the named encoding is left as it was, without
    // replacement characters.
    return decoder.hasError() ? Output : text.toUtf8();
}

// Shows the first ten messages; with twelve, ten lines are followed by "...".
QString transformationFailure(const TXsltResult &Result)
{
    constexpr int shown = 10;
    QString text = _(QStringLiteral("XSLT transformation failed"));
    const QStringList &messages = Result.Messages;
    for (int i = 0; i < std::min<int>(int(messages.size()), shown); ++i)
        text += QStringLiteral("\r\n") + messages.at(i);
    if (messages.size() > shown)
        text += QStringLiteral("\r\n...");
    return text;
}

} // namespace

TConvertResult TXMLTaskXML::Convert(const QString &Source, const QString &Dest, PCustomInfo)
{
    FProperties->AddLog(liDebug, Source, QStringLiteral("TXMLTaskXML.Convert begin"));
    const TConvertResult r = ConvertSource(Source, Dest, true);
    FProperties->AddLog(liDebug, Source, QStringLiteral("TXMLTaskXML.Convert end"));
    return r;
}

// Also a cancellation point: the exception unwinds to ConvertSource, so call it only where leaving
// early is acceptable.
void TXMLTaskXML::Step(int Percent)
{
    FPercent = Percent;
    if (FCancelled())
        throw EFormatCancelled();
}

TConvertResult TXMLTaskXML::ConvertSource(const QString &Source, const QString &Dest, bool CopyUnloadable)
{
    StartProgress();
    FPercent = 0;
    try {
        return convertSource(Source, Dest, CopyUnloadable);
    } catch (const EFormatCancelled &) {
        return crCancel;
    }
}

TConvertResult TXMLTaskXML::convertSource(const QString &Source, const QString &Dest, bool CopyUnloadable)
{
    // WriteDocument gets only a stream and a destination, so it takes these from the object. The
    // encoding is cleared lest one from an earlier transformed source decide this output.
    FSource = Source;
    FOutputEncoding.clear();
    const TXMLTransformProperties *transform = XMLProperties()->XMLTransform();

    // The in-place load changes the bytes it is given; what needs them afterwards reads them again.
    const bool transformed = !transform->XSLT.isEmpty();
    const bool json = LooksLikeJson(Source);
    // Repeats the reading on demand, for the loader and for the plain copy at the end.
    std::function<QByteArray()> read;
    QByteArray bytes;
    if (json) {
        read = [this, Source] { return TJsonXML::GetXMLBytes(Source, FCancelled); };
        try {
            bytes = read();
        } catch (const EFormatCancelled &) {
            // Kept apart from the handler below, so that a cancel reaches ConvertSource and is not
            // shown as an error message.
            throw;
        } catch (const std::exception &e) {
            return notConverted(ShowSourceMessage(QString::fromUtf8(e.what()), Source, mtError));
        }
    } else {
        read = [this, Source] { return readSource(Source, FCancelled); };
        // A transformation reads the file as it parses: its text is not held beside the trees.
        if (!transformed)
            bytes = read();
    }

    bool isXML = true;
    if (transformed) {
        QBuffer buffer(&bytes);
        TSourceFile file(Source);
        QIODevice *input = &buffer;
        if (json) {
            buffer.open(QIODevice::ReadOnly);
        } else {
            if (!file.open(QIODevice::ReadOnly))
                throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2")
                                      .arg(Source, file.errorString())
                                      .toStdString());
            input = &file;
        }
        TXsltResult result = TransformXML(
            *input, Source,
            TXsltStylesheet{transform->XSLT, transform->EmbeddedXSLT, transform->EmbeddedXSLTSource},
            FCancelled);
        // Closed before `bytes` is replaced, because for JSON the buffer reads from that very
        // array.
        input->close();
        if (result.Cancelled)
            throw EFormatCancelled();
        // libxslt lets some compilation errors pass with an empty result: nothing but messages
        // is a failure too.
        if (!result.Ok || (result.Output.isEmpty() && !result.Messages.isEmpty()))
            return notConverted(ShowSourceMessage(transformationFailure(result), Source, mtError));
        bytes = std::move(result.Output);
        // Output of another method, such as html or text, skips the XML load and is written as it
        // is, unless copying is not allowed.
        isXML = result.Method == QLatin1String("xml");
        FOutputEncoding = result.Encoding;
    }
    Step(40);

    if (isXML || !CopyUnloadable) {
        TConvertResult r;
        {
            // The block ends the stream's hold on the text before the source is read again below.
            QBuffer stream;
            stream.buffer() = outputForLoading(bytes, FOutputEncoding);
            if (transformed) {
                // Kept: a transformation is not run twice.
                const QByteArray text = stream.buffer();
                FReadAgain = [text] { return text; };
            } else {
                // Gives up the second reference, so the stream's buffer is the sole owner and can
                // be parsed in place without a copy being made.
                bytes = QByteArray();
                FReadAgain = read;
            }
            stream.open(QIODevice::ReadOnly);
            try {
                r = WriteDocument(stream, Dest);
            } catch (...) {
                FReadAgain = nullptr;
                throw;
            }
            FReadAgain = nullptr;
        }
        // Where copying is allowed, a document that did not load falls through to the plain write.
        // A transformation's output is still in `bytes` then; other sources were given away above
        // and are read again.
        if (r != crOK && !CopyUnloadable)
            return r;
        if (r == crOK) {
            if (!FDestinations.contains(Dest))
                FDestinations.append(Dest);
            return crOK;
        }
        if (!transformed)
            bytes = read();
    }
    // Not XML: the bytes go to Dest as they are.
    WriteOutputFile(Dest, bytes);
    if (!FDestinations.contains(Dest))
        FDestinations.append(Dest);
    return crOK;
}

// Text has to outlive Document, whose names and values point into it. At position 0 a QBuffer is
// emptied by the call; any other device is read from where it stands.
void TXMLTaskXML::LoadDocument(QIODevice &Stream, QByteArray &Text, pugi::xml_document &Document,
                               unsigned Flags)
{
    auto *buffer = qobject_cast<QBuffer *>(&Stream);
    if (buffer && buffer->pos() == 0) {
        // Taken over: the buffer's bytes are parsed where they stand.
        Text = std::move(buffer->buffer());
        buffer->buffer() = QByteArray();
        buffer->seek(0);
    } else {
        Text = Stream.readAll();
    }
    std::function<QByteArray()> original = FReadAgain;
    QByteArray kept;
    // No way to read again was set, so a shared copy is kept to supply the original bytes.
    if (!original) {
        kept = Text; // shared: the load works on a copy
        original = [&kept] { return kept; };
    }
    // Parsing a large text takes a while and cannot stop part-way: it runs beside the polls.
    constexpr qsizetype ParsedBeside = 1 << 20;
    LoadXMLDocumentInPlace(
        Text, Document, Flags, original,
        Text.size() < ParsedBeside ? std::function<void(const std::function<void()> &)>()
                                   : [this](const std::function<void()> &Parse) { runBeside(Parse); });
}

// Runs Work on another thread and polls for a cancel every half ProgressInterval. Work must not
// touch what the poll uses.
void TXMLTaskXML::runBeside(const std::function<void()> &Work)
{
    std::future<void> done = std::async(std::launch::async, Work);
    bool cancel = false;
    while (!cancel &&
           done.wait_for(std::chrono::milliseconds(ProgressInterval / 2)) != std::future_status::ready)
        cancel = FCancelled();
    // Waits for the end even after a cancel, since Work uses the caller's text and document. An
    // exception from Work comes out here and takes precedence over the cancel.
    done.get();
    if (cancel)
        throw EFormatCancelled();
}

TConvertResult TXMLTaskXML::WriteDocument(QIODevice &Stream, const QString &Dest)
{
    const TXMLProperties *properties = XMLProperties();
    QByteArray text; // the document points into it
    pugi::xml_document document;
    try {
        // References stay as written: an entity the document declares is not expanded and
        // nothing is fetched for it.
        LoadDocument(Stream, text, document, xlfRawValues | xlfKeepWhitespace);
    } catch (const EFormatCancelled &) {
        throw;
    } catch (const std::exception &e) {
        return notConverted(ShowSourceMessage(QString::fromUtf8(e.what()), FSource, mtWarning));
    }
    Step(50);
    TXMLWriteOptions options;
    // Matches the raw load: references are still in their written form, and escaping `&amp;` again
    // would give `&amp;amp;`.
    options.RawValues = true;
    if (properties->TextFormat == xtfCompact) {
        options.Indent = false;
        options.Comments = false;
    }
    pugi::xml_node declaration = declarationOf(document);
    pugi::xml_attribute declared = declaration.attribute("encoding");
    // The document's own declaration wins; the transformation's encoding serves only when none is
    // declared, and is empty for sources that were not transformed.
    QString encoding = declared ? QString::fromUtf8(declared.value()).trimmed() : FOutputEncoding;
    TEncoder encoder;
    if (!isUtf8Name(encoding)) {
        encoder = findEncoder(encoding);
        if (!encoder) {
            // An encoding nothing here can write: the text stays UTF-8 and says so.
            if (declared)
                declared.set_value("UTF-8");
            encoding.clear();
        }
    }

    TOutputFile file(Dest);
    if (!encoder) {
        WriteXMLDocument(
            document, [&file](std::string &text) { file.Write(text); }, options, FCancelled);
    } else {
        TEncodedOutput output(file, std::move(encoder));
        bool ok = true;
        // After the first failed piece the rest are skipped; the failure is reported once the
        // writer returns.
        WriteXMLDocument(
            document, [&output, &ok](std::string &text) { ok = ok && output.Write(text); }, options,
            FCancelled);
        // Close comes first in the condition so that it runs even after a failed piece: it flushes
        // the converter and can raise the file's own error.
        if (!output.Close() || !ok)
            throw EInOutError(QStringLiteral("Cannot write file \"%1\" in the encoding %2.")
                                  .arg(Dest, encoding)
                                  .toStdString());
    }
    // The last chance to cancel comes before Commit, so a cancelled or failed write does not get
    // committed.
    Step(99);
    file.Commit();
    return crOK;
}

void registerXMLTaskXML()
{
    ConverterManager().RegisterTask({xctXML}, TaskClassOf<TXMLTaskXML>(QStringLiteral("TXMLTaskXML")));
}
