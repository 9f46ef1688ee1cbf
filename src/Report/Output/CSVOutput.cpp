#include "Report/Output/CSVOutput.h"

#include "Converter/Core/Window/Stores/MemData.h"
#include "Converter/Core/cmTask.h"
#include "Report/ReportProp.h"

#include <QIODevice>
#include <QLocale>

namespace {

const QString KSeparator = QStringLiteral(",");

QString quoted(const QString &Text)
{
    QString r = Text;
    r.replace(u'"', QStringLiteral("\"\""));
    return u'"' + r + u'"';
}

// A text that a spreadsheet would take for a formula (or the start of one) is kept a text by a
// leading apostrophe, as spreadsheets themselves write it.
QString neutralised(const QString &Text)
{
    if (!Text.isEmpty() && QStringView(u"=+-@\t\r").contains(Text.front()))
        return u'\'' + Text;
    return Text;
}

// A text value as it is written: every character visible, never a formula, always quoted.
QString textValue(const QString &Text)
{
    return quoted(neutralised(Text));
}

bool needsQuotes(const QString &Text)
{
    return Text.contains(KSeparator) || Text.contains(u'"') || Text.contains(u'\r') || Text.contains(u'\n');
}

// Lines gathered into blocks, each written at once.
class TLineWriter
{
public:
    explicit TLineWriter(QIODevice &Stream) : FStream(Stream) { FBlock.reserve(KBlock + 4096); }
    void Add(const QString &Line)
    {
        FBlock += Line.toUtf8();
        FBlock += "\r\n";
        if (FBlock.size() >= KBlock)
            Flush();
    }
    void Flush()
    {
        if (FStream.write(FBlock) != FBlock.size())
            throw EInOutError(("Can not write the report: " + FStream.errorString()).toStdString());
        FBlock.clear();
    }

private:
    static constexpr qsizetype KBlock = 1 << 16;
    QIODevice &FStream;
    QByteArray FBlock;
};

} // namespace

QString TCSVOutput::CustomFormat(const TMemField &Field)
{
    if (Field.IsNull())
        return QString();
    switch (Field.DataType()) {
    case ftString:
    case ftWideString:
    case ftBlob:
        return textValue(ReportFieldText(Field));
    case ftDateTime:
        if (Field.AsDateTime() == 0)
            return QString();
        break;
    case ftInteger:
    case ftLargeint:
    case ftFloat: {
        // This writer's own digit grouping; the program's number format stays as it is.
        QString text = Field.DisplayText();
        const QString group = QLocale().groupSeparator();
        if (!group.isEmpty() && group != QLatin1String(" "))
            text.replace(group, QStringLiteral(" "));
        return needsQuotes(text) ? quoted(text) : text;
    }
    case ftBoolean:
        break;
    }
    const QString text = Field.DisplayText();
    return needsQuotes(text) ? quoted(text) : text;
}

void TCSVOutput::Process(QIODevice &Stream, TReportProperties *Report, TReportStyle *, TMemData *Qr,
                         const TReportSourceData &)
{
    std::vector<const TMemField *> fields;
    for (const auto &col : *Report->Layout()) {
        if (col->Name.compare(QLatin1String("fileicon"), Qt::CaseInsensitive) == 0 ||
            col->Name.compare(QLatin1String("thumbnail"), Qt::CaseInsensitive) == 0)
            continue;
        if (const TMemField *field = Qr->FindField(col->Name))
            fields.push_back(field);
    }
    TLineWriter out(Stream);
    // The file starts with a byte-order mark.
    QString line = QStringLiteral("\uFEFF");
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += KSeparator;
        line += textValue(VisibleControls(fields[i]->DisplayLabel(), false));
    }
    out.Add(line);
    for (Qr->First(); !Qr->Eof(); Qr->Next()) {
        line.clear();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                line += KSeparator;
            line += CustomFormat(*fields[i]);
        }
        out.Add(line);
    }
    out.Flush();
}

void registerCSVOutput()
{
    RegisterReportOutput(KCSVReportType, [] { return std::unique_ptr<TReportOutput>(new TCSVOutput); });
}
