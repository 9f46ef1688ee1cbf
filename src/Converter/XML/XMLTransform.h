// XSLT step: a thin layer over libxml2, libxslt and libexslt.
//
// Documents are parsed without network access; external entities, DTDs, imports, includes and
// document() load local files only, and a transformation can write no files. Relative references
// resolve against the stylesheet's base (its file, or the base source of an embedded stylesheet);
// a reference that is not found there is looked up next to the source document. The process's
// current folder is never changed. Safe to call from any thread: every call collects its own
// messages.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// The stylesheet of one transformation: the file `FileName`, or when that is empty the text `Text`,
// whose relative references resolve against the path or URL `BaseSource` (empty: the source
// document's location).
struct TXsltStylesheet
{
    QString FileName;
    QString Text;
    QString BaseSource;
};

// The outcome of one transformation.
struct TXsltResult
{
    bool Ok = false;        // true only when the whole result was transformed and serialised
    QByteArray Output;      // the serialised result in `Encoding`; empty when Ok is false
    QString Method;         // output method: "xml", "html", "text" (or the stylesheet's own name)
    QString Encoding;       // the xsl:output encoding; empty when the stylesheet names none (UTF-8)
    QString MediaType;      // the xsl:output media-type; may be empty
    QStringList Messages;   // errors, warnings and xsl:message texts of the libraries, in order
    bool Cancelled = false; // the cancel check answered true: nothing more was done
};

// Transforms the XML file `sourceFileName`.
TXsltResult TransformXML(const QString &sourceFileName, const TXsltStylesheet &stylesheet);

// Transforms the document read from `source` (from its current position to its end);
// `sourceFileName` (may be empty) is its location, the base of its relative references. `cancel` is
// polled as the source is read, as the result is built and as it is written.
TXsltResult TransformXML(QIODevice &source, const QString &sourceFileName, const TXsltStylesheet &stylesheet,
                         const std::function<bool()> &cancel = {});
