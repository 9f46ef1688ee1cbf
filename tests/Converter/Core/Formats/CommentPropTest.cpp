/*
 * Tests the page title options: header, footer, their fonts and pictures, and the page numbering
 * that the header takes from its title. Values are written and read as text through dotted key
 * paths or set directly on the objects, and some tests send them through a settings file into a
 * fresh owner. Other tests turn the texts into captions by expanding bracketed macros, and one
 * paints them on an image to see where the ink lands. Visibility has two switches of different
 * strength, and several tests depend on the order in which text and switches are written.
 */
#include "FormatsTestOwner.h"

#include "Common/TemplateEngine.h"

#include <QDate>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace formatstest;

namespace {

// Pairs a key path with its value as text, so that one table can serve for writing and for
// checking.
struct PathValue
{
    const char *Path;
    const char *Value;
};

} // namespace

// Reads each value through its key path from an untouched owner, which also proves that the paths
// resolve.
TEST(CommentProp, DefaultsOfANewTitle)
{
    TTestFormatOwner owner;
    const PathValue expected[] = {
        {"Title.SkipPages", "0"},
        {"Title.IncludeCover", "False"},
        {"Title.IncludeContent", "False"},
        {"Title.Header.Position", "cpCenter"},
        {"Title.Header.PrintMode", "hfAll"},
        {"Title.Header.Text", ""},
        {"Title.Header.TextOptions", "ctoWordWrap"},
        {"Title.Header.Visible", "True"},
        {"Title.Header.VisibleOFF", "False"},
        {"Title.Header.MarginsStr", "0.2x0.2"},
        {"Title.Footer.Position", "cpCenter"},
        {"Title.Header.Font.IsSetup", "False"},
        {"Title.Header.Font.Name", "Tahoma"},
        {"Title.Header.Font.Style", ""},
        {"Title.Header.Font.Size", "10"},
        {"Title.Header.Font.Color", "0"},
        {"Title.Header.Font.PDFEmbedding", "False"},
        {"Title.Header.Font.FontCmd", "[Tahoma,10,black]"},
        {"Title.Footer.Font.FontCmd", "[Tahoma,10,black]"},
        {"Title.Header.Image.FileName", ""},
        {"Title.Header.Image.SizeStr", "0,0"},
        {"Title.Header.Image.Position", "cpLeft"},
        {"Title.Header.Image.MarginsStr", "0,0"},
        {"Title.Header.Image.Enabled", "True"},
        {"Title.Numeration.Start", "1"},
        {"Title.Numeration.Len", "1"},
        {"Title.Numeration.ContinuePrevDoc", "False"},
        {"Title.Numeration.ContinuePrevSession", "False"},
        {"Title.Numeration.FileIndex", "0"},
        {"Title.Numeration.StartFileIndex", "1"},
    };
    for (const PathValue &e : expected)
        EXPECT_EQ(GetByPath(&owner, QString::fromLatin1(e.Path)), QString::fromLatin1(e.Value)) << e.Path;
    // Visible is True by default, but without a text or picture there is nothing to print, so
    // neither the title nor its header counts as a comment.
    EXPECT_FALSE(owner.Title->IsComment());
    EXPECT_FALSE(owner.Title->Header()->IsComment());
    // TotalPages holds the last number given out, one below Start, so a start of 1 gives 0.
    EXPECT_EQ(owner.Title->Numeration()->TotalPages(), 0);
    // Header and title share one numeration object; a change made through either is seen by both.
    EXPECT_EQ(owner.Title->Header()->Numeration(), owner.Title->Numeration());
    EXPECT_TRUE(owner.Title->Log().isEmpty());
    EXPECT_TRUE(owner.Title->MacroList().startsWith(QStringLiteral("[Page Counter]\r\n[Page Counter] of")));
    EXPECT_TRUE(
        owner.Title->MacroList().endsWith(QStringLiteral("\r\n[LF] Line Feed for Multiline comments")));
}

// Values set through their key paths survive a settings file into a fresh set.
TEST(CommentProp, KeyPathsSurviveTheSettingsFile)
{
    QTemporaryDir dir;
    QFile picture(dir.filePath(QStringLiteral("logo.png")));
    // The pixels are left unset, since the test needs a picture file and not its content.
    QImage(4, 4, QImage::Format_RGB32).save(picture.fileName());
    // The table below keeps a bare pointer into this array, so the array must stay alive and
    // unchanged as long as the table is used.
    const QByteArray picturePath = picture.fileName().toUtf8();
    const PathValue values[] = {
        {"Title.Header.Text", "Page [page] of [pages]"},
        {"Title.Header.Position", "cpRight"},
        {"Title.Header.Font.Name", "Arial"},
        {"Title.Header.Font.Size", "14"},
        {"Title.Header.Font.Style", "fsBold,fsItalic"},
        {"Title.Header.PrintMode", "hfNotFirst"},
        {"Title.Header.TextOptions", ""},
        {"Title.Header.MarginsStr", "0.5x0.75"},
        {"Title.Header.Image.FileName", picturePath.constData()},
        {"Title.Header.Image.SizeStr", "1.25,0.5"},
        {"Title.Header.Image.MarginsStr", "0.1,0.3"},
        {"Title.Header.Image.Enabled", "False"},
        {"Title.Footer.Text", "[date:yyyy]"},
        {"Title.Footer.VisibleOFF", "True"},
        {"Title.Footer.Position", "cpLeft"},
        {"Title.Footer.Font.PDFEmbedding", "True"},
        {"Title.Footer.Image.Position", "cpRight"},
        {"Title.Numeration.Start", "5"},
        {"Title.Numeration.Len", "3"},
        {"Title.Numeration.ContinuePrevDoc", "True"},
        {"Title.Numeration.ContinuePrevSession", "True"},
        {"Title.SkipPages", "2"},
        {"Title.IncludeCover", "True"},
        {"Title.IncludeContent", "True"},
    };
    TTestFormatOwner source;
    // Values are decoded as UTF-8 because the picture path may hold characters outside Latin-1;
    // the key paths are plain ASCII.
    for (const PathValue &v : values)
        SetByPath(&source, QString::fromLatin1(v.Path), QString::fromUtf8(v.Value));
    // Set apart from the table: FontCmd is a shorthand that isn't stored itself. Its name, size
    // and colour are stored, and the target builds the same text from them.
    SetByPath(&source, QStringLiteral("Title.Footer.Font.FontCmd"), QStringLiteral("[Courier New,9,red]"));

    TTestFormatOwner target;
    // RoundTrip also returns the bytes of the settings file, which the checks below search for
    // names that must or must not appear.
    const QByteArray file = RoundTrip(&source, &target, dir.filePath(QStringLiteral("desktop.xml")));
    for (const PathValue &v : values)
        EXPECT_EQ(GetByPath(&target, QString::fromLatin1(v.Path)), QString::fromUtf8(v.Value)) << v.Path;
    EXPECT_EQ(GetByPath(&target, QStringLiteral("Title.Footer.Font.FontCmd")),
              QStringLiteral("[Courier New,9,red]"));
    EXPECT_EQ(target.Title->Footer()->Font()->Color(), 0x0000FF); // blue-green-red
    EXPECT_TRUE(target.Title->Footer()->Font()->IsSetup());
    EXPECT_FALSE(target.Title->Header()->Image()->Enabled());

    // Stored as BGR integers; command-line helpers and per-run values stay out of the file.
    EXPECT_TRUE(file.contains("Color=\"255\"")) << file.constData();
    EXPECT_FALSE(file.contains("FontCmd"));
    EXPECT_FALSE(file.contains("PDFEmbeddingCmd"));
    // This search also rules out StartFileIndex, whose name contains the same word.
    EXPECT_FALSE(file.contains("FileIndex"));
    EXPECT_TRUE(file.contains("<Title")) << file.constData();
}

// The stored switch-off keeps the footer off, and a later text does not turn it back on.
TEST(CommentProp, VisibleOffSurvivesLoadAndLaterText)
{
    QTemporaryDir dir;
    TTestFormatOwner source;
    SetByPath(&source, QStringLiteral("Title.Footer.Text"), QStringLiteral("Sample"));
    // The path is spelled VisibleOff here and VisibleOFF elsewhere; key paths are matched without
    // regard to case.
    SetByPath(&source, QStringLiteral("Title.Footer.VisibleOff"), QStringLiteral("True"));
    // A header switched off through Visible (as a wizard page does) also stays off.
    SetByPath(&source, QStringLiteral("Title.Header.Text"), QStringLiteral("Head"));
    SetByPath(&source, QStringLiteral("Title.Header.Visible"), QStringLiteral("False"));
    TTestFormatOwner target;
    RoundTrip(&source, &target, dir.filePath(QStringLiteral("s.xml")));
    // Each side was switched off by a different property, yet after the load both behave alike: a
    // new text doesn't bring them back. Before a save, a plain SetVisible(false) is weaker, and
    // the next SetText undoes it.
    for (TCommentProperties *c : {target.Title->Footer(), target.Title->Header()}) {
        EXPECT_FALSE(c->Visible());
        c->SetText(QStringLiteral("Other"));
        EXPECT_FALSE(c->Visible());
        EXPECT_FALSE(c->IsComment());
    }

    // A header left on stays on after a load.
    TTestFormatOwner on;
    SetByPath(&on, QStringLiteral("Title.Header.Text"), QStringLiteral("Head"));
    TTestFormatOwner onLoaded;
    RoundTrip(&on, &onLoaded, dir.filePath(QStringLiteral("t.xml")));
    EXPECT_TRUE(onLoaded.Title->Header()->Visible());
    EXPECT_TRUE(onLoaded.Title->Header()->IsComment());
}

// Follows both switches on one object, without a settings file between them.
TEST(CommentProp, TextSwitchesOnUnlessVisibleOffWasWritten)
{
    TPageTitle title;
    TCommentProperties *h = title.Header();
    // Visible set to false holds just until a text is set.
    h->SetVisible(false);
    h->SetText(QStringLiteral("Sample"));
    EXPECT_TRUE(h->Visible());
    EXPECT_TRUE(h->IsComment());
    EXPECT_TRUE(title.IsComment());
    // VisibleOFF outranks the text. Clearing it makes the header visible again without a new text.
    h->SetVisibleOFF(true);
    h->SetText(QStringLiteral("Again"));
    EXPECT_FALSE(h->Visible());
    h->SetVisibleOFF(false);
    EXPECT_TRUE(h->Visible());
    // A text of spaces alone has nothing to print, so the header is visible and still no comment.
    h->SetText(QStringLiteral("   "));
    EXPECT_FALSE(h->IsComment());
}

// Each row gives a text, the numbering state and the caption expected for the file
// "/docs/plan.xml".
TEST(CommentProp, CaptionExpandsMacros)
{
    struct Case
    {
        const char *Text;
        // TotalPages is the running number that [page] prints, while PageCount supplies [pages].
        // Len is the least number of digits, so 7 with Len 3 gives "007". FileIndex counts from 0
        // and is printed one higher: 4 becomes "5" for [n] and "05" for [nn].
        int TotalPages, Len, PageCount, FileIndex;
        const char *Expected;
    };
    // A number after the colon pads a counter or cuts a text: [File Index:3] with index 10 gives
    // "011", and [File Name:3] gives "pla". Unknown macros stay as written, brackets included,
    // while [Contents] loses its brackets.
    const Case cases[] = {
        {"Page [page] of [pages]", 7, 1, 12, 0, "Page 7 of 12"},
        {"[page]", 7, 3, 1, 0, "007"},
        {"[Page Counter]/[BATES]", 12, 3, 1, 0, "012/012"},
        {"[file caption]", 1, 1, 1, 0, "plan"},
        {"[name]", 1, 1, 1, 0, "plan"},
        {"[File Name]", 1, 1, 1, 0, "plan.xml"},
        {"[File Name:3]", 1, 1, 1, 0, "pla"},
        {"[File Path]", 1, 1, 1, 0, "/docs/plan.xml"},
        {"[nn]", 1, 1, 1, 4, "05"},
        {"[n]", 1, 1, 1, 4, "5"},
        {"[File Index:3]", 1, 1, 1, 10, "011"},
        {"[count:3] [total pages]", 1, 1, 9, 0, "009 9"},
        {"a[lf]b", 1, 1, 1, 0, "a\rb"},
        {"[unknown] [x:y]", 1, 1, 1, 0, "[unknown] [x:y]"},
        {"Back to [Contents]", 1, 1, 1, 0, "Back to Contents"},
    };
    for (const Case &c : cases) {
        // A new title for each row keeps numbering and captions of one row out of the next.
        TPageTitle title;
        title.Numeration()->SetLen(c.Len);
        title.Numeration()->SetTotalPages(c.TotalPages);
        title.Numeration()->SetFileIndex(c.FileIndex);
        title.Header()->SetText(QString::fromLatin1(c.Text));
        // The page argument is 1 in each row, yet [page] prints the running number set above.
        EXPECT_EQ(title.Header()->Caption(1, c.PageCount, QStringLiteral("/docs/plan.xml")),
                  QString::fromLatin1(c.Expected))
            << c.Text;
        EXPECT_EQ(title.Header()->LastCaption(), QString::fromLatin1(c.Expected));
        // A text counts as multiline when it holds [lf], which the caption turns into a carriage
        // return.
        EXPECT_EQ(title.Header()->Multiline(), QByteArray(c.Text).contains("[lf]"));
    }

    TPageTitle title;
    // The year is read before the caption is made and once more after it, so a change of year
    // between the two can't fail the test.
    const QString year = QString::number(QDate::currentDate().year());
    title.Footer()->SetText(QStringLiteral("[date:yyyy]"));
    const QString caption = title.Footer()->Caption(1, 1, QString());
    EXPECT_TRUE(caption == year || caption == QString::number(QDate::currentDate().year())); // midnight
    title.Header()->SetText(QStringLiteral("[date]"));
    EXPECT_EQ(title.Header()->Caption(1, 1, QString()).size(), 10); // the short date, yyyy-mm-dd

    // The log takes the latest caption of each side, so the header's "H" replaces the date made
    // before. The header is listed first although the footer's caption was made earlier.
    title.Header()->SetText(QStringLiteral("H"));
    title.Header()->Caption(1, 1, QString());
    EXPECT_EQ(title.Log(), QStringLiteral("\r\n\tHeader: H\r\n\tFooter: ") + caption);
}

TEST(CommentProp, UnknownMacrosGoToTheTitleHandler)
{
    TPageTitle title;
    // The handler is asked about macros that the title doesn't know itself. Its sender is the
    // title and not the header that is being expanded, and it answers by filling Macro.Value.
    title.OnGetMacro = [&](QObject *Sender, TMacro &Macro, const QString &FileName, int Page, int Count) {
        EXPECT_EQ(Sender, &title);
        // IsName ignores case, so [Author] in the text matches "author". [other] gets no value and
        // so stays in the caption unchanged.
        if (Macro.IsName(QStringLiteral("author")))
            Macro.Value = QStringLiteral("%1/%2/%3").arg(ExtractNamePart(FileName)).arg(Page).arg(Count);
    };
    title.Header()->SetText(QStringLiteral("[Author] [other]"));
    EXPECT_EQ(title.Header()->Caption(3, 4, QStringLiteral("/x/a.xml")), QStringLiteral("a.xml/3/4 [other]"));
}

TEST(CommentProp, NumberingAcrossPagesFilesAndRuns)
{
    TPageTitle title;
    TPageNumeration *n = title.Numeration();
    // Setting the start also moves the last number used to one below it, so that the next page
    // gets 5.
    n->SetStart(5);
    EXPECT_EQ(n->TotalPages(), 4);
    n->NextPage(1);
    EXPECT_EQ(n->TotalPages(), 5);
    // With ContinuePrevDoc on, a first page no longer restarts the numbering: two calls for page 1
    // go from 5 to 6 and 7.
    n->SetContinuePrevDoc(true);
    n->NextPage(1);
    n->NextPage(1);
    EXPECT_EQ(n->TotalPages(), 7);

    n->SetTotalPages(9);
    // After a run, Start moves to the number following the last one used, here 10 after 9, while
    // TotalPages stays. The result is true once ContinuePrevSession is set.
    EXPECT_FALSE(title.SaveAfterConvert());
    EXPECT_EQ(n->Start(), 10);
    EXPECT_EQ(n->TotalPages(), 9);
    n->SetContinuePrevSession(true);
    EXPECT_TRUE(title.SaveAfterConvert());

    TCommentProperties *h = title.Header();
    EXPECT_TRUE(h->IsPrint(1));
    // IsPrint takes a page number counted from 1; the two modes are exact opposites for pages 1
    // and 2.
    h->SetPrintMode(hfNotFirst);
    EXPECT_FALSE(h->IsPrint(1));
    EXPECT_TRUE(h->IsPrint(2));
    h->SetPrintMode(hfFirst);
    EXPECT_TRUE(h->IsPrint(1));
    EXPECT_FALSE(h->IsPrint(2));
}

TEST(CommentProp, NumberTextsKeepOldValuesOnBadInput)
{
    TPageTitle title;
    TCommentProperties *h = title.Header();
    // A single number goes to the second value, so Y becomes 0.5 and X keeps its default of 0.2.
    h->SetMarginsStr(QStringLiteral("0.5"));
    EXPECT_FLOAT_EQ(h->Margins().X, 0.2f);
    EXPECT_FLOAT_EQ(h->Margins().Y, 0.5f);
    // Each half is parsed by itself: 1.5 is taken, and "abc" leaves Y at the 0.5 from before.
    h->SetMarginsStr(QStringLiteral(" 1.5 x abc"));
    EXPECT_FLOAT_EQ(h->Margins().X, 1.5f);
    EXPECT_FLOAT_EQ(h->Margins().Y, 0.5f);
    EXPECT_EQ(h->MarginsStr(), QStringLiteral("1.5x0.5"));

    TCommentImage *img = h->Image();
    // Brackets are ignored, and "x" separates the two numbers as well as a comma or semicolon
    // does. The text reads back with a comma.
    img->SetSizeStr(QStringLiteral("(120x40.5)"));
    EXPECT_FLOAT_EQ(img->Size().Width, 120);
    EXPECT_FLOAT_EQ(img->Size().Height, 40.5f);
    EXPECT_EQ(img->SizeStr(), QStringLiteral("120,40.5"));
    // "1.5.5" is no number, so the width stays 120 while the height takes the 7.
    img->SetSizeStr(QStringLiteral("1.5.5;7"));
    EXPECT_FLOAT_EQ(img->Size().Width, 120);
    EXPECT_FLOAT_EQ(img->Size().Height, 7);
    img->SetSizeStr(QStringLiteral("abc,9"));
    EXPECT_FLOAT_EQ(img->Size().Width, 9); // the first number left after the junk
    // Margins are written with at most two decimals, rounded: 0.125 becomes 0.13 and a third
    // becomes 0.33.
    img->SetMargins(0.125f, 1.0f / 3);
    EXPECT_EQ(img->MarginsStr(), QStringLiteral("0.13,0.33"));

    TFontProperties *f = h->Font();
    f->SetFontCmd(QStringLiteral("[Arial,40,red]"));
    EXPECT_EQ(f->Name(), QStringLiteral("Arial"));
    EXPECT_EQ(f->Size(), 40);
    EXPECT_EQ(f->Color(), 0x0000FF);
    // The brackets may be left out. "big" is no size, so 40 stays. The colour is written
    // red-green-blue and stored reversed, so #102030 becomes 0x302010.
    f->SetFontCmd(QStringLiteral("Verdana,big,#102030"));
    EXPECT_EQ(f->Name(), QStringLiteral("Verdana"));
    EXPECT_EQ(f->Size(), 40);
    EXPECT_EQ(f->Color(), 0x302010);
    EXPECT_EQ(f->FontCmd(), QStringLiteral("[Verdana,40,#102030]"));
    // An unknown colour name doesn't keep the old colour as a bad size keeps the old size; it
    // gives black.
    f->SetFontCmd(QStringLiteral("[Verdana,40,nocolour]"));
    EXPECT_EQ(f->Color(), clBlack);
    // Six hexadecimal digits are accepted as a colour without the leading #.
    f->SetFontCmd(QStringLiteral("[Verdana,40,ABCDEF]"));
    EXPECT_EQ(f->Color(), 0xEFCDAB);
}

// IsSetup tells a font that was changed through its setters from one that holds its defaults or
// was copied.
TEST(CommentProp, FontSetupFlagAndAssignment)
{
    TPageTitle title;
    TFontProperties *f = title.Header()->Font();
    // Both values equal the defaults, so writing them doesn't count as a change.
    f->SetName(QStringLiteral("Tahoma"));
    f->SetSize(10);
    EXPECT_FALSE(f->IsSetup());
    // Embedding is off by default. Writing false changes nothing, while true raises the flag.
    f->SetPDFEmbeddingCmd(false);
    EXPECT_FALSE(f->IsSetup());
    f->SetPDFEmbeddingCmd(true);
    EXPECT_TRUE(f->IsSetup());
    EXPECT_TRUE(f->PDFEmbedding());

    TFont font;
    font.SetName(QStringLiteral("Georgia"));
    font.SetSize(22);
    font.SetColor(0x00FF00);
    font.SetStyle(fsUnderline);
    TFontProperties *g = title.Footer()->Font();
    // Assign copies the values without raising the flag, even though Georgia 22 differs from the
    // default Tahoma 10.
    g->Assign(&font);
    EXPECT_FALSE(g->IsSetup());
    EXPECT_EQ(g->Name(), QStringLiteral("Georgia"));
    EXPECT_EQ(g->Size(), 22);
    EXPECT_EQ(g->Style(), TFontStyles(fsUnderline));
    TFont back;
    back.Assign(f);
    EXPECT_EQ(back.Name(), QStringLiteral("Tahoma"));
    // A source that isn't a font is refused with an exception.
    EXPECT_THROW(g->Assign(title.Header()->Image()), EConvertError);

    // A font taken over without the setup flag keeps it off through the settings file.
    QTemporaryDir dir;
    TTestFormatOwner source, target;
    source.Title->Header()->Font()->Assign(&font);
    RoundTrip(&source, &target, dir.filePath(QStringLiteral("f.xml")));
    EXPECT_EQ(target.Title->Header()->Font()->Name(), QStringLiteral("Georgia"));
    EXPECT_FALSE(target.Title->Header()->Font()->IsSetup());
    // A setter that really changes a value still raises the flag after a load.
    target.Title->Header()->Font()->SetSize(11);
    EXPECT_TRUE(target.Title->Header()->Font()->IsSetup());
}

// Follows which command keys are offered as first a header text and then a footer picture are
// added.
TEST(CommentProp, CommandKeysAreShownOnlyForSomethingToPrint)
{
    QTemporaryDir dir;
    TTestFormatOwner owner;
    EXPECT_FALSE(owner.IsCmdKeyVisible(QStringLiteral("Title.Header.VisibleOff")));
    EXPECT_FALSE(owner.IsCmdKeyVisible(QStringLiteral("Title.Header.Font.Name")));
    // A header text brings up the text and font keys of the header. Its picture keys stay hidden
    // for lack of a picture, and the footer keys for lack of any content.
    owner.Title->Header()->SetText(QStringLiteral("x"));
    EXPECT_TRUE(owner.IsCmdKeyVisible(QStringLiteral("Title.Header.Text")));
    EXPECT_TRUE(owner.IsCmdKeyVisible(QStringLiteral("Title.Header.Font.Name")));
    EXPECT_FALSE(owner.IsCmdKeyVisible(QStringLiteral("Title.Header.Image.Position")));
    EXPECT_FALSE(owner.IsCmdKeyVisible(QStringLiteral("Title.Footer.Text")));

    // A picture on the footer only: the picture keys show, the font keys (no text) do not.
    const QString png = dir.filePath(QStringLiteral("f.png"));
    QImage(2, 2, QImage::Format_RGB32).save(png);
    // A path to a file that doesn't exist doesn't count as a picture, so a real file is written
    // for the checks that follow.
    SetByPath(&owner, QStringLiteral("Title.Footer.Image.FileName"), QStringLiteral("/no/such/file.png"));
    EXPECT_FALSE(owner.Title->Footer()->Image()->IsImage());
    SetByPath(&owner, QStringLiteral("Title.Footer.Image.FileName"), png);
    EXPECT_TRUE(owner.Title->Footer()->IsComment());
    EXPECT_TRUE(owner.IsCmdKeyVisible(QStringLiteral("Title.Footer.Image.Position")));
    EXPECT_FALSE(owner.IsCmdKeyVisible(QStringLiteral("Title.Footer.Font.Size")));

    // FooterImageAlign reaches the footer picture only.
    SetByPath(&owner, QStringLiteral("Title.Footer.Image.Position"), QStringLiteral("cpRight"));
    EXPECT_EQ(owner.Title->Footer()->Image()->Position(), cpRight);
    EXPECT_EQ(owner.Title->Header()->Image()->Position(), cpLeft);
}

// Paints a text on a white page of 600 by 400 pixels and counts dark pixels where the text belongs
// and where it must not be.
TEST(CommentProp, PaintToPlacesHeaderAndFooter)
{
    struct Case
    {
        TCommentPosition Position;
        // Chooses the edge of the page: true for the top, false for the bottom.
        bool Header;
        QRect Region; // where ink must be; the mirrored region must stay blank
        QRect Blank;
    };
    // The regions split the page into thirds of 200 pixels across, with a strip 60 pixels high at
    // the top or bottom; the bottom strip starts at 340.
    const Case cases[] = {
        {cpLeft, true, QRect(0, 0, 200, 60), QRect(400, 0, 200, 400)},
        {cpRight, true, QRect(400, 0, 200, 60), QRect(0, 0, 200, 400)},
        {cpCenter, false, QRect(200, 340, 200, 60), QRect(0, 0, 600, 300)},
        {cpLeft, false, QRect(0, 340, 200, 60), QRect(0, 0, 600, 300)},
    };
    for (const Case &c : cases) {
        TPageTitle title;
        // The header object is used for the footer rows as well, so the edge must follow from the
        // flag passed to PaintTo and not from the object.
        TCommentProperties *cm = title.Header();
        cm->SetText(QStringLiteral("MMMM"));
        cm->SetPosition(c.Position);
        cm->SetMargins(0.1f, 0.1f);
        QImage page(600, 400, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixels are read.
            QPainter p(&page);
            cm->PaintTo(&p, 96, c.Header, cm->Text(), page.rect());
        }
        // Counts pixels darker than mid-grey, so the faint edges of smoothed letters are left out.
        auto inked = [&](const QRect &r) {
            int n = 0;
            // QRect's bottom() and right() lie inside the rectangle, hence the inclusive
            // comparisons.
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += qGray(page.pixel(x, y)) < 128;
            return n;
        };
        EXPECT_GT(inked(c.Region), 20) << int(c.Position) << c.Header;
        EXPECT_EQ(inked(c.Blank), 0) << int(c.Position) << c.Header;
        // The margin stays clear (about 10 pixels at 96 dpi).
        if (c.Header) {
            // A margin of 0.1 inch at 96 dpi is 9.6 pixels, so the top 8 rows must be blank across
            // the page.
            EXPECT_EQ(inked(QRect(0, 0, 600, 8)), 0);
        }
    }
}
