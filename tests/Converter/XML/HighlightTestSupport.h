// Readers of the highlight tasks' outputs shared by their tests: the pretty-printed text a source
// should show, the HTML's text and styled tokens (through libxml2's HTML parser), the RTF's text
// (through our reader) and the DOCX's parts (through libarchive).
#pragma once
#include "Converter/Core/cmTask.h"
#include "Converter/HTML/xRichUtils.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "Converter/XML/XMLTaskRTF.h"

#include <QBuffer>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <vector>

namespace highlight {

// Registers the highlight tasks not registered yet, as at start-up: the product's data unit has
// set the code base to 0 before they register.
inline void registerHighlightTasks()
{
    const int base = HighlightCodeBase;
    HighlightCodeBase = 0;
    if (!ConverterManager().GetTask(xctHTML))
        registerXMLTaskHTMLHighlight();
    if (!ConverterManager().GetTask(xctRTF))
        registerXMLTaskRTF();
    if (!ConverterManager().GetTask(xctPDF))
        registerXMLTaskPDFHighlight();
    HighlightCodeBase = base;
}

// The text the documents must show: the pretty-printer's output without its byte-order mark,
// one entry per line.
inline QStringList prettyLines(const QString &Source)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (LooksLikeJson(Source))
        FormatJSONFile(Source, buffer);
    else
        FormatXMLFile(Source, buffer);
    QByteArray bytes = buffer.data();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

struct TStyledToken
{
    QString Text;
    QString Class;
};

// What the HTML shows: the <pre>'s text, every span's text and class, each class's CSS colour
// and weight. Errors counts what libxml2's HTML parser complained about.
struct THtmlView
{
    bool Parsed = false;
    int Errors = 0;
    QString Title;
    QString PreClass;
    QStringList Lines;
    std::vector<TStyledToken> Tokens;
    QHash<QString, QString> Colors; // class -> "#RRGGBB"
    QHash<QString, bool> Bold;
};

inline void countError(void *Count, const xmlError *)
{
    ++*static_cast<int *>(Count);
}

inline void appendText(xmlNode *Node, QByteArray &Out)
{
    for (; Node; Node = Node->next) {
        if ((Node->type == XML_TEXT_NODE || Node->type == XML_CDATA_SECTION_NODE) && Node->content)
            Out += reinterpret_cast<const char *>(Node->content);
        else if (Node->type == XML_ELEMENT_NODE)
            appendText(Node->children, Out);
    }
}

// The text of an element (libxml2's own reading grows its buffer in small steps: slow for big
// documents under the sanitizers).
inline QString nodeText(xmlNode *Node)
{
    QByteArray text;
    appendText(Node->children, text);
    return QString::fromUtf8(text);
}

inline QString attribute(xmlNode *Node, const char *Name)
{
    xmlChar *value = xmlGetProp(Node, reinterpret_cast<const xmlChar *>(Name));
    const QString text = value ? QString::fromUtf8(reinterpret_cast<const char *>(value)) : QString();
    xmlFree(value);
    return text;
}

inline void walkHtml(xmlNode *Node, THtmlView &View)
{
    for (; Node; Node = Node->next) {
        if (Node->type != XML_ELEMENT_NODE)
            continue;
        const QByteArray name = reinterpret_cast<const char *>(Node->name);
        if (name == "title") {
            View.Title = nodeText(Node);
        } else if (name == "style") {
            static const QRegularExpression rule(
                QStringLiteral("\\.([a-z0-9-]+) \\{ color: (#[0-9A-F]{6})(; font-weight: bold)?"));
            auto it = rule.globalMatch(nodeText(Node));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                View.Colors.insert(m.captured(1), m.captured(2));
                View.Bold.insert(m.captured(1), m.capturedLength(3) > 0);
            }
        } else if (name == "pre") {
            View.PreClass = attribute(Node, "class");
            View.Lines = nodeText(Node).split(u'\n');
            if (!View.Lines.isEmpty() && View.Lines.constLast().isEmpty())
                View.Lines.removeLast();
        } else if (name == "span") {
            View.Tokens.push_back({nodeText(Node), attribute(Node, "class")});
        }
        walkHtml(Node->children, View);
    }
}

inline THtmlView readHtml(const QByteArray &Bytes)
{
    THtmlView view;
    xmlSetStructuredErrorFunc(&view.Errors, reinterpret_cast<xmlStructuredErrorFunc>(countError));
    htmlDocPtr doc = htmlReadMemory(Bytes.constData(), int(Bytes.size()), nullptr, "UTF-8", HTML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc)
        return view;
    view.Parsed = true;
    walkHtml(xmlDocGetRootElement(doc), view);
    xmlFreeDoc(doc);
    return view;
}

// The class of the first span whose text is Token; empty when there is none.
inline QString classOf(const THtmlView &View, const QString &Token)
{
    for (const TStyledToken &t : View.Tokens)
        if (t.Text == Token)
            return t.Class;
    return QString();
}

// The RTF's text as our reader sees it: TAB for \tab, one entry per paragraph.
class TRtfText : public TRtfReader
{
public:
    QStringList Lines{QString()};
    QStringList Styles;

protected:
    void OnText(const TFormat &Format, std::string_view Utf8) override
    {
        Lines.back() += QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size()));
        if (!Format.StyleName.isEmpty() && !Styles.contains(Format.StyleName))
            Styles << Format.StyleName;
    }
    void OnTab(const TFormat &) override { Lines.back() += u'\t'; }
    void OnParagraph() override { Lines << QString(); }
};

inline QStringList rtfLines(const QByteArray &Rtf)
{
    TRtfText reader;
    EXPECT_TRUE(reader.Read(Rtf));
    if (reader.Lines.constLast().isEmpty())
        reader.Lines.removeLast();
    return reader.Lines;
}

// Groups balance (escaped braces and backslashes aside) and never close below the outermost.
inline bool rtfGroupsBalance(const QByteArray &Rtf)
{
    int depth = 0;
    for (qsizetype i = 0; i < Rtf.size(); ++i) {
        const char c = Rtf.at(i);
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 0)
                return false;
            if (depth == 0 && i != Rtf.trimmed().size() - 1)
                return false;
        }
    }
    return depth == 0;
}

// The entries of a zip archive by name.
inline QMap<QString, QByteArray> unzip(const QByteArray &Zip)
{
    QMap<QString, QByteArray> entries;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_memory(a, Zip.constData(), size_t(Zip.size())) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            QByteArray data;
            char buf[65536];
            la_ssize_t n = 0;
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
                data.append(buf, qsizetype(n));
            entries.insert(QString::fromUtf8(archive_entry_pathname(entry)), data);
        }
    }
    archive_read_free(a);
    return entries;
}

// A part of the DOCX parsed by libxml2; null when it is not well-formed.
inline xmlDocPtr readXml(const QByteArray &Bytes)
{
    return xmlReadMemory(Bytes.constData(), int(Bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
}

inline void runText(xmlNode *Node, QString &Line)
{
    for (; Node; Node = Node->next) {
        if (Node->type != XML_ELEMENT_NODE)
            continue;
        const QByteArray name = reinterpret_cast<const char *>(Node->name);
        if (name == "t")
            Line += nodeText(Node);
        else if (name == "tab")
            Line += u'\t';
        else
            runText(Node->children, Line);
    }
}

inline void paragraphs(xmlNode *Node, QStringList &Lines)
{
    for (; Node; Node = Node->next) {
        if (Node->type != XML_ELEMENT_NODE)
            continue;
        if (QByteArray(reinterpret_cast<const char *>(Node->name)) == "p") {
            QString line;
            runText(Node->children, line);
            Lines << line;
        } else {
            paragraphs(Node->children, Lines);
        }
    }
}

// The paragraphs of a document.xml: w:t text and TAB for w:tab.
inline QStringList docxLines(const QByteArray &DocumentXml)
{
    xmlDocPtr doc = readXml(DocumentXml);
    if (!doc)
        return {QStringLiteral("<not well-formed>")};
    QStringList lines;
    paragraphs(xmlDocGetRootElement(doc), lines);
    xmlFreeDoc(doc);
    return lines;
}

} // namespace highlight
