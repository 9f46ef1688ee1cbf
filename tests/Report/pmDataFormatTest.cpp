/*
 * Checks how the format named in a column's definition turns a field's value into report text. The
 * project supplies the definitions, the layout's columns are used to look up their formats, and a
 * small in-memory table supplies one date and one size per row. Each row is posted and then read
 * through the three formats.
 */
#include "Report/pmDataFormat.h"

#include "Converter/Core/Window/Stores/MemData.h"
#include "Report/pmReportProp.h"
#include "ReportTestSupport.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

using reporttest::TReportProject;

TEST(DataFormatTest, RegisteredFormatsTurnValuesIntoReportTexts)
{
    // The expected texts use comma grouping and a decimal point, which depend on the default
    // locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TReportProject project({"Day|format=dateformat", "Stamp|format=dateformat", "Size|format=filesize",
                            "Plain", "Other|format=unknown"});
    registerDataFormats();
    TPMReportProperties props;
    TReportLayout *layout = props.Layout();
    layout->Clear();
    for (const char *name : {"Day", "Stamp", "Size", "Plain", "Other"})
        layout->Add(QLatin1String(name));
    // Day gets a pattern of its own and Stamp does not, so the same kind of format is seen with
    // and without a setting.
    layout->Find(QStringLiteral("Day"))
        ->GetColumnSettings()
        ->SetValue(QStringLiteral("dateformat"), QStringLiteral("yyyy-mm-dd"));

    // Nothing is attached by itself: a format exists only for a column whose definition names one.
    EXPECT_EQ(DataFormats().GetFormat(layout->Find(QStringLiteral("Plain"))), nullptr);
    EXPECT_EQ(DataFormats().GetFormat(layout->Find(QStringLiteral("Other"))), nullptr);
    const auto day = DataFormats().GetFormat(layout->Find(QStringLiteral("Day")));
    const auto stamp = DataFormats().GetFormat(layout->Find(QStringLiteral("Stamp")));
    const auto size = DataFormats().GetFormat(layout->Find(QStringLiteral("Size")));
    ASSERT_TRUE(day && stamp && size);

    TMemData table;
    TMemField *date = table.AddField(QStringLiteral("Date"), ftDateTime);
    TMemField *bytes = table.AddField(QStringLiteral("Bytes"), ftLargeint);
    table.Open();
    const auto text = [](TDataFormat &Format, const TMemField &Field) {
        // The starting text shows that a null value is written as empty and not merely left alone.
        QString out = QStringLiteral("unset");
        Format.FieldGetText(Field, out, true);
        return out;
    };
    // Dates count days from 30 December 1899, so 45413 is 1 May 2024 and .75 adds 18 hours. Sizes
    // divide by 1024 per unit: 2097152 bytes are 2,048.00 KB, and 1500000000 / 1048576 gives
    // 1,430.51 MB.
    struct Case
    {
        double Date;  // NaN: null
        qint64 Bytes; // -1: null
        const char *Day, *Stamp, *Size;
    } cases[] = {
        {45413.0, 2048, "2024-05-01", "2024-05-01", "2,048"}, // "c" leaves out midnight
        {45413.75, 2 * 1024 * 1024, "2024-05-01", "2024-05-01 18:00:00", "2,048.00 KB"},
        {0.5, 1500000000, "12:00:00", "12:00:00", "1,430.51 MB"}, // before 1900: the time only
        {NAN, -1, "", "", ""},
    };
    for (const Case &c : cases) {
        // Each case has a new row, so a field that is not set below stays null.
        table.Append();
        if (!std::isnan(c.Date))
            date->SetAsDateTime(c.Date);
        if (c.Bytes >= 0)
            bytes->SetAsLargeInt(c.Bytes);
        table.Post();
        EXPECT_EQ(text(*day, *date), QString::fromUtf8(c.Day)) << c.Date;
        EXPECT_EQ(text(*stamp, *date), QString::fromUtf8(c.Stamp)) << c.Date;
        EXPECT_EQ(text(*size, *bytes), QString::fromUtf8(c.Size)) << c.Bytes;
    }
    // The default locale is shared by the whole process, so it must not stay American for later
    // tests.
    QLocale::setDefault(QLocale::c());
}
