#include "Converter/XML/XMLTaskHighlight.h"

#include "Converter/XML/SyntExport.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLLexer.h"
#include "Platform/AtomicFile.h"

#include <QFileInfo>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr qint64 ProgressBytes = 32 * 1024;

// Takes the pretty-printer's output as it is written, cuts it into lines, lexes each from the
// state the previous one left and hands it to the exporter. Lines end at LF, CR LF or a lone CR,
// as in the editor. A failure of the exporter, or a cancel, refuses the bytes: the pretty-printer
// then stops, and the caller looks at Error() and Cancelled().
class TLineSink : public QIODevice
{
public:
    TLineSink(const TSyntaxLexer &Lexer, TSyntExport &Exporter, std::function<bool(qint64)> Progress)
        : FLexer(Lexer), FExporter(Exporter), FProgress(std::move(Progress))
    {
    }

    // The last line, when the text does not end with a line end.
    void Finish()
    {
        if (!FPending.empty())
            line(FPending, FPending.size() - lineEndLength(FPending));
        FPending.clear();
    }
    std::exception_ptr Error() const { return FError; }
    // Bytes of text taken so far.
    qint64 Done() const { return FDone; }
    bool Cancelled() const { return FCancelled; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Len) override
    {
        if (FError || FCancelled)
            return -1;
        try {
            consume(std::string_view(Data, size_t(Len)));
        } catch (...) {
            FError = std::current_exception();
        }
        return FError || FCancelled ? -1 : Len;
    }

private:
    void consume(std::string_view data)
    {
        if (data.empty())
            return;
        if (FAtStart) {
            // The byte-order mark may come in pieces.
            FPending.append(data);
            if (FPending.size() < 3 &&
                std::string_view("\xEF\xBB\xBF").substr(0, FPending.size()) == FPending)
                return;
            if (FPending.compare(0, 3, "\xEF\xBB\xBF") == 0)
                FPending.erase(0, 3);
            FAtStart = false;
            std::string first;
            first.swap(FPending);
            consume(first);
            return;
        }
        size_t pos = 0;
        if (!FPending.empty()) {
            // Complete the pending line first.
            const size_t eol = findLineEnd(data, 0, FPending.back() == '\r');
            if (eol == std::string_view::npos) {
                FPending.append(data);
                return;
            }
            FPending.append(data.substr(0, eol));
            const size_t content = FPending.size() - lineEndLength(FPending);
            line(FPending, content);
            FPending.clear();
            pos = eol;
        }
        while (pos < data.size() && !FCancelled) {
            const size_t eol = findLineEnd(data, pos, false);
            if (eol == std::string_view::npos) {
                FPending.assign(data.substr(pos));
                return;
            }
            const std::string_view text = data.substr(pos, eol - pos);
            line(text, text.size() - lineEndLength(text));
            pos = eol;
        }
    }

    static size_t lineEndLength(std::string_view text)
    {
        if (text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n')
            return 2;
        return !text.empty() && (text.back() == '\n' || text.back() == '\r') ? 1 : 0;
    }

    // The offset after the line end that ends the line running from `from`; npos when the data
    // ends first, or ends in a CR whose LF may still come. pendingCR: the line so far ends in CR.
    static size_t findLineEnd(std::string_view data, size_t from, bool pendingCR)
    {
        if (pendingCR)
            return !data.empty() && data[0] == '\n' ? 1 : 0;
        const size_t k = data.find_first_of("\r\n", from);
        if (k == std::string_view::npos)
            return k;
        if (data[k] == '\n')
            return k + 1;
        if (k + 1 == data.size())
            return std::string_view::npos;
        return data[k + 1] == '\n' ? k + 2 : k + 1;
    }

    // One line with its line end; content: the length without it.
    void line(std::string_view text, size_t content)
    {
        // Text that is not UTF-8 reads as Windows-1252, as the editor would show it.
        if (!IsValidUtf8(text.data(), qint64(text.size()))) {
            const QByteArray utf8 = Windows1252ToUtf8(text.data(), qint64(text.size()));
            const size_t eolLen = text.size() - content;
            emitLine(std::string_view(utf8.constData(), size_t(utf8.size())), size_t(utf8.size()) - eolLen);
        } else {
            emitLine(text, content);
        }
        FDone += qint64(text.size());
        if (FDone - FLastCheck >= ProgressBytes) {
            FLastCheck = FDone;
            if (FProgress && !FProgress(FDone))
                FCancelled = true;
        }
    }

    void emitLine(std::string_view text, size_t content)
    {
        FRuns.clear();
        FState = FLexer.Lex(text, FState, FRuns);
        FExporter.AddLine(text.substr(0, content), FRuns);
    }

    const TSyntaxLexer &FLexer;
    TSyntExport &FExporter;
    std::function<bool(qint64)> FProgress;
    std::string FPending;
    std::vector<TStyleRun> FRuns;
    TLexState FState = 0;
    qint64 FDone = 0;
    qint64 FLastCheck = 0;
    bool FAtStart = true;
    bool FCancelled = false;
    std::exception_ptr FError;
};

} // namespace

TXMLTaskHighlight::TXMLTaskHighlight(TCustomProperties *Properties) : TCustomXMLTask(Properties) {}

TXMLTaskHighlight::TXMLTaskHighlight(TCustomTask *Owner, TCustomProperties *Properties)
    : TCustomXMLTask(Owner, Properties)
{
}

TXMLTaskHighlight::~TXMLTaskHighlight() = default;

TConvertResult TXMLTaskHighlight::Convert(const QString &Source, const QString &Dest, PCustomInfo)
{
    FProperties->AddLog(liDebug, Source, QStringLiteral("TXMLTaskHighlight.Convert begin"));
    // Nothing here hands a file to another converter; a source it cannot read is the
    // pretty-printer's to report.
    try {
        if (XMLDetector().RunExtendedType(Source, Dest))
            return crOK;
    } catch (const EFileOpenError &) {
    }
    FExportSource = Source;
    FJson = LooksLikeJson(Source);
    FLexer = LexerForFileName(FJson ? QStringLiteral("src.json") : QStringLiteral("src.xml"));
    FSourceSize = std::max<qint64>(QFileInfo(Source).size(), 1);
    const TConvertResult r = Export(Dest);
    FProperties->AddLog(liDebug, Source, QStringLiteral("TXMLTaskHighlight.Convert end"));
    return r;
}

bool TXMLTaskHighlight::exportProgress(qint64 Done)
{
    return PollProgress(int(std::min<qint64>(99, Done * 100 / FSourceSize)));
}

std::unique_ptr<TAtomicFile> TXMLTaskHighlight::CreateOutput(const QString &Dest)
{
    auto file = std::make_unique<TAtomicFile>(Dest);
    if (!file->open(QIODevice::WriteOnly))
        throw EInOutError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(Dest, file->errorString()).toStdString());
    return file;
}

TConvertResult TXMLTaskHighlight::Export(const QString &Dest)
{
    std::unique_ptr<TSyntExport> exporter = ExporterClass();
    FOutput = CreateOutput(Dest);
    StartProgress();
    TLineSink sink(*FLexer, *exporter, [this](qint64 done) { return exportProgress(done); });
    sink.open(QIODevice::WriteOnly);
    const TCancelCheck cancel = [this, &sink] { return !exportProgress(sink.Done()); };
    try {
        try {
            exporter->StartExport(*FOutput, *FLexer, QFileInfo(FExportSource).fileName());
            if (FJson)
                FormatJSONFile(FExportSource, sink, cancel);
            else
                FormatXMLFile(FExportSource, sink, cancel);
            if (sink.Error())
                std::rethrow_exception(sink.Error());
            if (!sink.Cancelled()) {
                sink.Finish();
                exporter->FinishExport();
            }
        } catch (const ESyntExportError &) {
            throw;
        } catch (const std::exception &e) {
            // Nothing is kept of an export that did not end.
            FOutput.reset();
            if (const std::exception_ptr error = sink.Error())
                std::rethrow_exception(error);
            if (sink.Cancelled() || dynamic_cast<const EFormatCancelled *>(&e))
                return crCancel;
            const TConvertResult answer =
                ShowSourceMessage(QString::fromUtf8(e.what()), FExportSource, mtError);
            return answer == crOK ? crSkip : answer;
        }
    } catch (const ESyntExportError &e) {
        FOutput.reset();
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2")
                              .arg(Dest, QString::fromUtf8(e.what()))
                              .toStdString());
    }
    if (sink.Cancelled()) {
        FOutput.reset();
        return crCancel;
    }
    return SaveExport(*exporter, Dest);
}

void TXMLTaskHighlight::CommitOutput(const QString &Name)
{
    const std::unique_ptr<TAtomicFile> output = std::move(FOutput);
    if (output && !output->Commit())
        throw EInOutError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(Name, output->errorString()).toStdString());
}

TConvertResult TXMLTaskHighlight::SaveExport(TSyntExport &, const QString &Dest)
{
    CommitOutput(Dest);
    if (!FDestinations.contains(Dest))
        FDestinations.append(Dest);
    return crOK;
}
