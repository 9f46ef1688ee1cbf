#include "Converter/XML/XMLTaskXML.h"

#include "Converter/XML/JsonXML.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLTransform.h"
#include "Platform/GetText.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <memory>
#include <pugixml.hpp>
#include <string>

namespace {

// A failure message whose answer is "converted" still leaves the file unconverted.
TConvertResult notConverted(TConvertResult Answer)
{
    return Answer == crOK ? crSkip : Answer;
}

QByteArray readSource(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, file.errorString()).toStdString());
    return bytes;
}

// Replaces Dest only once every byte is written.
void writeWhole(const QString &Dest, const char *Data, qint64 Size)
{
    QSaveFile file(Dest);
    if (!file.open(QIODevice::WriteOnly))
        throw EInOutError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(Dest, file.errorString()).toStdString());
    while (Size > 0) {
        const qint64 n = file.write(Data, std::min<qint64>(Size, 1 << 20));
        if (n <= 0) {
            const QString error = file.errorString();
            file.cancelWriting();
            throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, error).toStdString());
        }
        Data += n;
        Size -= n;
    }
    if (!file.commit())
        throw EInOutError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, file.errorString()).toStdString());
}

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

TEncoder findEncoder(const QString &Encoding)
{
    xmlInitParser();
    const QByteArray name = Encoding.toLatin1();
    return TEncoder(xmlFindCharEncodingHandler(name.constData()));
}

extern "C" int appendOutput(void *context, const char *buffer, int length)
{
    try {
        static_cast<std::string *>(context)->append(buffer, size_t(length));
        return length;
    } catch (...) {
        return -1;
    }
}

// UTF-8 text in another encoding through libxml2's converters; characters the encoding lacks
// become character references. False when the conversion failed.
bool encodeText(const std::string &Utf8, TEncoder Handler, std::string &Out)
{
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(appendOutput, nullptr, &Out, Handler.get());
    if (buffer == nullptr)
        return false;
    Handler.release(); // the buffer closes it
    bool ok = true;
    const char *p = Utf8.data();
    size_t left = Utf8.size();
    while (left > 0 && ok) {
        size_t n = std::min<size_t>(left, 1 << 20);
        // Hand over whole characters only.
        while (n < left && n > 0 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80)
            --n;
        ok = xmlOutputBufferWrite(buffer, int(n), p) >= 0;
        p += n;
        left -= n;
    }
    return xmlOutputBufferClose(buffer) >= 0 && ok;
}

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
    return decoder.hasError() ? Output : text.toUtf8();
}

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

TConvertResult TXMLTaskXML::ConvertSource(const QString &Source, const QString &Dest, bool CopyUnloadable)
{
    FSource = Source;
    FOutputEncoding.clear();
    const TXMLTransformProperties *transform = XMLProperties()->XMLTransform();

    QByteArray bytes;
    if (LooksLikeJson(Source)) {
        try {
            bytes = TJsonXML::GetXMLBytes(Source);
        } catch (const std::exception &e) {
            return notConverted(ShowSourceMessage(QString::fromUtf8(e.what()), Source, mtError));
        }
    } else {
        bytes = readSource(Source);
    }

    bool isXML = true;
    if (!transform->XSLT.isEmpty()) {
        QBuffer input(&bytes);
        input.open(QIODevice::ReadOnly);
        TXsltResult result = TransformXML(
            input, Source,
            TXsltStylesheet{transform->XSLT, transform->EmbeddedXSLT, transform->EmbeddedXSLTSource});
        input.close();
        // libxslt lets some compilation errors pass with an empty result: nothing but messages
        // is a failure too.
        if (!result.Ok || (result.Output.isEmpty() && !result.Messages.isEmpty()))
            return notConverted(ShowSourceMessage(transformationFailure(result), Source, mtError));
        bytes = std::move(result.Output);
        isXML = result.Method == QLatin1String("xml");
        FOutputEncoding = result.Encoding;
    }

    if (isXML || !CopyUnloadable) {
        QByteArray text = outputForLoading(bytes, FOutputEncoding);
        QBuffer stream(&text);
        stream.open(QIODevice::ReadOnly);
        const TConvertResult r = WriteDocument(stream, Dest);
        if (r != crOK && !CopyUnloadable)
            return r;
        if (r == crOK) {
            if (!FDestinations.contains(Dest))
                FDestinations.append(Dest);
            return crOK;
        }
    }
    // Not XML: the bytes go to Dest as they are.
    writeWhole(Dest, bytes.constData(), bytes.size());
    if (!FDestinations.contains(Dest))
        FDestinations.append(Dest);
    return crOK;
}

QByteArray TXMLTaskXML::ReadStream(QIODevice &Stream)
{
    if (auto *buffer = qobject_cast<QBuffer *>(&Stream); buffer && buffer->pos() == 0) {
        buffer->seek(buffer->size());
        return buffer->data();
    }
    return Stream.readAll();
}

TConvertResult TXMLTaskXML::WriteDocument(QIODevice &Stream, const QString &Dest)
{
    const TXMLProperties *properties = XMLProperties();
    std::string out;
    QString encoding;
    TEncoder encoder;
    {
        pugi::xml_document document;
        try {
            // References stay as written: an entity the document declares is not expanded and
            // nothing is fetched for it.
            LoadXMLDocumentBytes(ReadStream(Stream), TXMLEncoding::None, document, true);
        } catch (const std::exception &e) {
            return notConverted(ShowSourceMessage(QString::fromUtf8(e.what()), FSource, mtWarning));
        }
        TXMLWriteOptions options;
        options.RawValues = true;
        if (properties->TextFormat == xtfCompact) {
            options.Indent = false;
            options.Comments = false;
        }
        pugi::xml_node declaration = declarationOf(document);
        pugi::xml_attribute declared = declaration.attribute("encoding");
        encoding = declared ? QString::fromUtf8(declared.value()).trimmed() : FOutputEncoding;
        if (!isUtf8Name(encoding)) {
            encoder = findEncoder(encoding);
            if (!encoder) {
                // An encoding nothing here can write: the text stays UTF-8 and says so.
                if (declared)
                    declared.set_value("UTF-8");
                encoding.clear();
            }
        }
        out.reserve(size_t(Stream.size()) + size_t(Stream.size() / 4) + 64);
        WriteXMLDocument(document, out, options);
    }
    if (!encoder) {
        writeWhole(Dest, out.data(), qint64(out.size()));
    } else {
        std::string encoded;
        encoded.reserve(out.size());
        if (!encodeText(out, std::move(encoder), encoded))
            throw EInOutError(QStringLiteral("Cannot write file \"%1\" in the encoding %2.")
                                  .arg(Dest, encoding)
                                  .toStdString());
        std::string().swap(out);
        writeWhole(Dest, encoded.data(), qint64(encoded.size()));
    }
    return crOK;
}

void registerXMLTaskXML()
{
    ConverterManager().RegisterTask({xctXML}, TaskClassOf<TXMLTaskXML>(QStringLiteral("TXMLTaskXML")));
}
