// The spreadsheet report writers: one sheet of a title row and a row per record, saved as XLSX
// (type 101) or exported as fixed-width text (type 100) or as an HTML page (type 104).
#pragma once
#include "Report/Output/ReportOutput.h"
#include "Report/Output/ReportSheet.h"

#include <QPoint>
#include <QString>
#include <functional>

class TReportLayout;
class TMemField;

class TExcelOutput : public TReportOutput
{
public:
    void Process(QIODevice &Stream, TReportProperties *Report, TReportStyle *Style, TMemData *Qr,
                 const TReportSourceData &Original) override;
    // Writes the sheet in the writer's format: XLSX here.
    virtual void SaveToStream(QIODevice &Stream);

    // The sheet as Process left it.
    const TReportSheet &Sheet() const { return XLS; }
    // Milliseconds of a steady clock; pending window messages run at most every 100 of them.
    std::function<qint64()> Clock;

protected:
    TReportSheet XLS;

private:
    QString FindNameField(const TMemData *Qr) const;
    bool HasColumn(const QString &ColName) const;
    void AddImage(int Col, int Row, QPoint CellSize, const TMemField &Field);

    TReportLayout *FLayout = nullptr;
    QPoint FDefCellSize;
};

class TTextOutput : public TExcelOutput
{
public:
    void SaveToStream(QIODevice &Stream) override;
};

class THTMLOutput : public TExcelOutput
{
public:
    // The page goes to Stream; pictures, when there are any, to the folder named after
    // DestFileName without its extension + "_Images".
    void SaveToStream(QIODevice &Stream) override;
};

// Registers the writers for types 100, 101 and 104.
void registerExcelOutput();
