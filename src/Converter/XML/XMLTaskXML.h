// The XML task: writes a source (XML, or JSON read as XML) as indented or compact XML, optionally
// after an XSLT transformation. Also the base of the JSON task, which keeps the conversion step
// and replaces the writing of the document.
#pragma once
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/cmXMLTask.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;
namespace pugi {
class xml_document;
}

class TXMLTaskXML : public TCustomXMLTask
{
public:
    using TCustomXMLTask::TCustomXMLTask;

    // A document that does not load as XML, and a transformation output of another method than
    // "xml", is written unchanged and counts as converted. A cancel seen while a file is converted
    // answers crCancel, and an earlier output stays as it was.
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;
    // Writes the document read from Stream (its current position to its end) to Dest as the
    // option set's text format asks, in the encoding its declaration names. crOK when written;
    // otherwise the user's answer to the load warning (never crOK).
    virtual TConvertResult WriteDocument(QIODevice &Stream, const QString &Dest);

protected:
    // The step shared with the JSON task: JSON sources read as XML, the stylesheet applied when
    // one is set, then WriteDocument. CopyUnloadable: what WriteDocument does not write is copied
    // unchanged to Dest instead of ending the file with the user's answer. A failed
    // transformation writes nothing and ends the file with the user's answer to the error.
    TConvertResult ConvertSource(const QString &Source, const QString &Dest, bool CopyUnloadable);
    // Loads the document read from Stream (its current position to its end) in place: Text gets
    // the bytes the document points into. A QBuffer read from its start gives its bytes up rather
    // than a copy. Raises EXMLParseError.
    void LoadDocument(QIODevice &Stream, QByteArray &Text, pugi::xml_document &Document, unsigned Flags);

    // The encoding the transformation's output settings name (empty: none, or no transformation);
    // used for a document without a declaration naming one.
    QString FOutputEncoding;
    // The bytes WriteDocument is given, once more: a failed in-place load has changed them.
    std::function<QByteArray()> FReadAgain;
    // Polled by the long steps of a file: true once the user cancelled, which a report of the
    // progress made lets the window see now and then (PollProgress).
    const TCancelCheck FCancelled = [this] { return !PollProgress(FPercent); };
    // Of the file, as far as the step under way knows.
    int FPercent = 0;
    // Enters a step that has made Percent of the file; raises EFormatCancelled once the user
    // cancelled.
    void Step(int Percent);

private:
    TConvertResult convertSource(const QString &Source, const QString &Dest, bool CopyUnloadable);
    // Runs Work on a thread of its own while FCancelled is polled, so that the window keeps
    // answering during a step that cannot stop part-way; a cancel seen meanwhile is raised once
    // Work is done.
    void runBeside(const std::function<void()> &Work);
};

// Registers the task under code 6.
void registerXMLTaskXML();
