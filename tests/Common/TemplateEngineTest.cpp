/*
 * Pins down how a template text is cut into macros and joined again, and how a single macro
 * formats a number, a string or a date. The three delimiter characters are the opening mark, the
 * closing mark and the one before the format. The first tests fill each macro's Value and read the
 * joined text; the later ones build TMacro directly, so they exercise Get without any splitting.
 */
#include "Common/TemplateEngine.h"

#include <QDateTime>
#include <gtest/gtest.h>

TEST(TemplateEngine, SplitsMacros)
{
    TTemplate t("Report [Name] from [ Date : yyyy-mm-dd ].pdf", "[]:");
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t.Macro(0).Name, "Name"); // no format: case kept
    EXPECT_EQ(t.Macro(0).Format, "");
    EXPECT_EQ(t.Macro(1).Name, "date"); // with a format: lower-cased and trimmed
    EXPECT_EQ(t.Macro(1).Format, "yyyy-mm-dd");
    t.Macro(0).Value = "sales";
    t.Macro(1).Value = "2024";
    EXPECT_EQ(t.Value(), "Report sales from 2024.pdf");
    QStringList names;
    for (TMacro &m : t)
        names << m.Name;
    EXPECT_EQ(names, QStringList({"Name", "date"}));
    // Only the values go; the literal text stays, which leaves two blanks after "Report".
    t.ClearValues();
    EXPECT_EQ(t.Value(), "Report  from .pdf");
    EXPECT_THROW(t.Macro(2), std::out_of_range);
}

TEST(TemplateEngine, SplittingEdges)
{
    TTemplate plain("no macros ] here", "[]:");
    EXPECT_EQ(plain.Count(), 0);
    EXPECT_EQ(plain.Value(), "no macros ] here");
    TTemplate empty("a[]b", "[]:");
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Value(), "ab");
    TTemplate open("x<cmd:3", "<>:");
    ASSERT_EQ(open.Count(), 1); // an unclosed macro at the end is still a macro
    EXPECT_EQ(open.Macro(0).Name, "cmd");
    // Inside a macro a second opening mark is part of the name.
    TTemplate nested("[a[b]c", "[]:");
    ASSERT_EQ(nested.Count(), 1);
    EXPECT_EQ(nested.Macro(0).Name, "a[b");
    EXPECT_THROW(TTemplate("x", "[]"), std::invalid_argument);
}

TEST(TemplateEngine, FileNameOptions)
{
    // The literal text is cleaned as well: the "|" outside the macro becomes "_" too.
    TTemplate t("[v]|x", "[]:", toFileName);
    t.Macro(0).Value = "a/b:c";
    EXPECT_EQ(t.Value(), "a_b_c_x");
    TTemplate f("[v]", "[]:", toFileName | toAllowFolders);
    f.Macro(0).Value = QString("a/b:c\\d\"e\x01?");
    EXPECT_EQ(f.Value(), "a/b_c\\d_e__");
    TTemplate raw("[v]", "[]:");
    raw.Macro(0).Value = "a/b:c";
    EXPECT_EQ(raw.Value(), "a/b:c");
}

TEST(TemplateEngine, MacroGetInteger)
{
    // The format "3" is a minimum width, so 1234 is not cut.
    TMacro m{"n", "3", ""};
    EXPECT_EQ(m.Get(7), "007");
    EXPECT_EQ(m.Get(1234), "1234");
    EXPECT_EQ(m.Get(-7), "0-7"); // zeros go in front of the sign
    m.Format = "x";
    EXPECT_EQ(m.Get(7), "7");
}

TEST(TemplateEngine, MacroGetStringTable)
{
    // A lone number limits the length, a range counts characters from 1, and two marks enclose the
    // wanted part. A single mark drops the text up to its first occurrence and any later marks:
    // "0" on "10203" gives "23".
    struct Case
    {
        const char *format, *value, *expected;
    } cases[] = {
        {"", "report.pdf", "report.pdf"},
        {"3", "report", "rep"},
        {"10", "abc", "abc"},
        {"3-", "abcdef", "cdef"},
        {"-5", "abcdefgh", "abcde"},
        {"2-4", "abcdef", "bcd"},
        {"x-y", "abc", "abc"},
        {"5-2", "abcdef", ""},
        {"*.", "report.final.pdf", "report"},
        {"*.", "readme", "readme"},
        {"()", "x(abc)y", "abc"},
        {"_", "a_b_c", "bc"},
        {"0", "10203", "23"},
        {"()", "x)a(b", ""}, // the end marker before the start marker
        {"()", "no markers", ""},
    };
    for (const auto &c : cases) {
        TMacro m{"s", c.format, ""};
        EXPECT_EQ(m.Get(QString(c.value)), QString(c.expected)) << c.format << " on " << c.value;
    }
}

TEST(TemplateEngine, MacroGetDateAndNames)
{
    const TDateTime v = DateTimeToDelphi(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    TMacro m{"date", "yyyy-mm-dd hh:mm", ""};
    EXPECT_EQ(m.Get(v), "2024-03-05 14:07");
    m.Format.clear();
    EXPECT_EQ(m.Get(v), "2024-03-05");
    // 45356 is the day number of 2024-03-05, so only the fraction for 14:07:09 is left.
    EXPECT_EQ(m.Get(v - 45356.0), "140709"); // time only
    EXPECT_EQ(m.Source(), "[date]");
    m.Format = "yy";
    EXPECT_EQ(m.Source(), "[date:yy]");

    TMacro page{"#page", "", ""};
    EXPECT_TRUE(page.IsName("page"));
    EXPECT_TRUE(page.IsName("PAGE"));
    EXPECT_FALSE(page.IsName("#page"));
}
