/*
 * Turns field values into report text. registerDataFormats fills the shared manager with
 * factories, and GetFormat follows a column to its definition, whose format name picks the factory
 * that is called with the column. Registration has to come first, since an unknown name gives
 * null.
 */
#include "Report/pmDataFormat.h"

#include "Common/xDateFormat.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Window/Stores/MemData.h"

#include <cmath>

void TDataFormatManager::RegisterFormat(const QString &Format, TDataFormatClass DataClass)
{
    FFormats.insert(Format, std::move(DataClass));
}

std::unique_ptr<TDataFormat> TDataFormatManager::GetFormat(PReportColumn ACol) const
{
    const TReportColumnDefinition *def = ACol ? ACol->FindColumnDefinition() : nullptr;
    if (!def)
        return nullptr;
    const auto it = FFormats.constFind(def->Format);
    return it == FFormats.constEnd() ? nullptr : (*it)(ACol);
}

TDataFormatManager &DataFormats()
{
    static TDataFormatManager manager;
    return manager;
}

void RegisterDataFormat(const QString &Format, TDataFormatClass DataClass)
{
    DataFormats().RegisterFormat(Format, std::move(DataClass));
}

TDateTimeDataFormat::TDateTimeDataFormat(PReportColumn ACol) : TDataFormat(ACol)
{
    // The settings are read only when the column has them; without them, or with an empty option,
    // the format falls back to "c".
    if (ACol && ACol->HasSettings())
        FFormat = ACol->FSettings->GetStr(QStringLiteral("dateformat"));
    if (FFormat.isEmpty())
        FFormat = QStringLiteral("c");
}

void TDateTimeDataFormat::FieldGetText(const TMemField &Sender, QString &Text, bool)
{
    if (Sender.IsNull()) {
        Text.clear();
        return;
    }
    // NAN marks a value that could not be converted. It needs its own test below because NAN < 2
    // is false. Examples: 1.75 is under 2 and shows its fraction, 18:00:00; -1.25 gives 06:00:00
    // through fabs; NAN gives 00:00:00; 2.5 is noon on 1 January 1900 and goes through FFormat.
    double value = NAN;
    try {
        value = Sender.Value().toDouble();
    } catch (const std::exception &) {
        // Not a number: shown as a time, like a value before 1900.
    }
    // 1 January 1900 is day 2.
    if (std::isnan(value) || value < 2)
        Text = FormatDateTime(QStringLiteral("hh:nn:ss"),
                              std::isnan(value) ? 0.0 : std::fabs(value - std::trunc(value)));
    else
        Text = FormatDateTime(FFormat, value);
}

void TFileSizeDataFormat::FieldGetText(const TMemField &Sender, QString &Text, bool)
{
    // A null field gives empty text, which keeps an unknown size apart from a size of 0.
    Text = Sender.IsNull() ? QString() : FormatFileSize(Sender.AsLargeInt(), false);
}

void registerDataFormats()
{
    RegisterDataFormat(QStringLiteral("dateformat"),
                       [](PReportColumn ACol) { return std::make_unique<TDateTimeDataFormat>(ACol); });
    RegisterDataFormat(QStringLiteral("filesize"),
                       [](PReportColumn ACol) { return std::make_unique<TFileSizeDataFormat>(ACol); });
}
