// Display formats of report columns: objects that turn a field's value into the text a report
// shows, looked up by the format name of a column's definition ("dateformat", "filesize").
#pragma once
#include "Report/ReportLayout.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class TMemField;

class TDataFormat
{
public:
    explicit TDataFormat(PReportColumn ACol) : FCol(ACol) {}
    virtual ~TDataFormat() = default;
    // A field's text handler (TMemField::OnGetText).
    virtual void FieldGetText(const TMemField &Sender, QString &Text, bool DisplayText) = 0;

protected:
    PReportColumn FCol;
};

using TDataFormatClass = std::function<std::unique_ptr<TDataFormat>(PReportColumn ACol)>;

class TDataFormatManager
{
public:
    // Replaces a class of the same name (names compare exactly).
    void RegisterFormat(const QString &Format, TDataFormatClass DataClass);
    // A new format for the column's definition's format name; null when none is registered.
    std::unique_ptr<TDataFormat> GetFormat(PReportColumn ACol) const;

private:
    QHash<QString, TDataFormatClass> FFormats;
};

TDataFormatManager &DataFormats();
void RegisterDataFormat(const QString &Format, TDataFormatClass DataClass);

// Dates with the column's option "dateformat" (default "c"); values before 1900 show the time.
class TDateTimeDataFormat : public TDataFormat
{
public:
    explicit TDateTimeDataFormat(PReportColumn ACol);
    void FieldGetText(const TMemField &Sender, QString &Text, bool DisplayText) override;

private:
    QString FFormat;
};

// Sizes in bytes, KB, MB or GB with two decimals.
class TFileSizeDataFormat : public TDataFormat
{
public:
    using TDataFormat::TDataFormat;
    void FieldGetText(const TMemField &Sender, QString &Text, bool DisplayText) override;
};

// Registers "dateformat" and "filesize".
void registerDataFormats();
