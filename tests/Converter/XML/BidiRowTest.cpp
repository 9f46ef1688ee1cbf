#include "Converter/XML/BidiRow.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>
#include <set>

namespace {

// A row laid out in the fixed font, tokens given by their texts one after another.
struct TLaidRow
{
    QByteArray Text;
    std::unique_ptr<TBidiRow> Row;

    explicit TLaidRow(const QList<QByteArray> &Tokens)
    {
        static QImage device(10, 10, QImage::Format_RGB32);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
        std::vector<TRowRun> runs;
        for (const QByteArray &t : Tokens) {
            Text += t;
            TRowRun run;
            run.Length = t.size();
            run.Format.setFont(font);
            runs.push_back(run);
        }
        Row =
            std::make_unique<TBidiRow>(std::string_view(Text.constData(), size_t(Text.size())), runs, font,
                                       4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')), &device);
    }

    // Where the bytes of the only occurrence of a piece of the row are drawn: leftmost and rightmost.
    TRowSpan where(const QByteArray &Piece) const
    {
        const qsizetype at = Text.indexOf(Piece);
        EXPECT_GE(at, 0) << Piece.toStdString();
        EXPECT_EQ(Text.indexOf(Piece, at + 1), -1) << Piece.toStdString();
        const std::vector<TRowSpan> spans = Row->Spans(at, at + Piece.size());
        EXPECT_FALSE(spans.empty()) << Piece.toStdString();
        return spans.empty() ? TRowSpan() : TRowSpan{spans.front().Left, spans.back().Right};
    }

    // The places the caret can take: where each character starts (a byte that begins no whole
    // sequence is one), with the direction of its first code point, and the row's end.
    std::vector<std::pair<qsizetype, QChar::Direction>> places() const
    {
        QString text;
        std::vector<qsizetype> byteOf;
        for (qsizetype i = 0; i < Text.size();) {
            const auto c = static_cast<unsigned char>(Text[i]);
            qsizetype length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
            for (qsizetype k = 1; k < length; ++k)
                if (i + k >= Text.size() || (static_cast<unsigned char>(Text[i + k]) & 0xC0) != 0x80)
                    length = 1;
            const QString ch =
                length == 1 && c >= 0x80 ? QString(QChar(0xFFFD)) : QString::fromUtf8(Text.mid(i, length));
            for (const QChar u : ch) {
                text += u;
                byteOf.push_back(i);
            }
            i += length;
        }
        std::vector<std::pair<qsizetype, QChar::Direction>> out;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype i = 0; i >= 0 && i < text.size(); i = graphemes.toNextBoundary())
            out.push_back(
                {byteOf[size_t(i)], QChar::direction(QStringView(text).mid(i, 2).toUcs4().value(0))});
        out.push_back({Text.size(), QChar::DirON});
        return out;
    }
};

TEST(BidiRow, TellsRowsThatHoldRightToLeftText)
{
    const struct
    {
        const char *Name;
        QByteArray Text;
        bool Holds;
    } cases[] = {
        {"ascii", "<a href=\"x\">text</a>", false},
        {"latin, greek, cyrillic", "caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xD0\x96", false},
        {"cjk, dashes, quotes, emoji",
         "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x80\x94 \xE2\x80\x9Cq\xE2\x80\x9D \xF0\x9F\x98\x80", false},
        {"devanagari", "\xE0\xA4\xA8\xE0\xA4\xAE", false},
        {"stray bytes", "\xD7 \xEF\xBF \xF0\x90", false},
        {"hebrew", "x \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", true},
        {"arabic", "\xD9\x85\xD8\xB1", true},
        {"thaana", "\xDE\x8B\xDE\xA8", true},
        {"nko", "\xDF\x8A", true},
        {"samaritan", "\xE0\xA0\x80", true},
        {"presentation form", "\xEF\xAD\x90", true},
        {"imperial aramaic", "\xF0\x90\xA1\x80", true},
        {"right-to-left mark", "a\xE2\x80\x8F", true},
        {"override",
         "\xE2\x80\xAE"
         "abc",
         true},
        {"isolate",
         "\xE2\x81\xA7"
         "abc\xE2\x81\xA9",
         true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HoldsRightToLeft(std::string_view(c.Text.constData(), size_t(c.Text.size()))), c.Holds)
            << c.Name;
}

// A row reads in the order of its tokens; inside a token, the text lies as the bidirectional
// algorithm lays it: a right-to-left sentence with commas and colons reads from the right, its
// first clause rightmost, and a number after its words stands on their left.
TEST(BidiRow, TokensInOrderAndTheirTextAsTheAlgorithmLaysIt)
{
    const struct
    {
        const char *Name;
        QList<QByteArray> Tokens;
        QList<QByteArray> LeftToRight; // pieces of the row, each wholly left of the next
    } cases[] = {
        {"clauses", {"<p>", "אחד, שניים, שלושה", "</p>"}, {"<p>", "שלושה", "שניים", "אחד", "</p>"}},
        {"colon", {"<q>", "שלום: עולם", "</q>"}, {"<q>", "עולם", "שלום", "</q>"}},
        {"address", {"\"כתובת\"", ": ", "\"תל אביב, הרצל 12\""}, {"כתובת", ": ", "12", "הרצל", "אביב", "תל"}},
        {"tokens keep their order", {"\"שם\"", ": ", "\"ערך\"", ","}, {"שם", ": ", "ערך", ","}},
        {"parenthesis", {"<t>", "אחד (שניים)", "</t>"}, {"<t>", "(שניים)", "אחד", "</t>"}},
        {"latin between", {"<t>", "אחד abc שניים", "</t>"}, {"<t>", "אחד", "abc", "שניים", "</t>"}},
        {"arabic", {"<n v=", "\"مرحبا بالعالم\"", ">"}, {"<n v=", "بالعالم", "مرحبا", ">"}},
        {"indent and tab", {"  \t", "<שם>"}, {"\t", "<שם>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TLaidRow row(c.Tokens);
        qreal right = -1;
        for (const QByteArray &piece : c.LeftToRight) {
            const TRowSpan at = row.where(piece);
            EXPECT_GE(at.Left, right - 0.01) << piece.toStdString();
            EXPECT_GT(at.Right, at.Left) << piece.toStdString();
            right = at.Right;
        }
    }
    // The parenthesis of a right-to-left clause is mirrored around it, as the algorithm pairs it.
    const TLaidRow paren({"<t>", "אחד (שניים)", "</t>"});
    EXPECT_LT(paren.where(")").Right, paren.where("שניים").Left + 0.01);
    EXPECT_GT(paren.where("(").Left, paren.where("שניים").Right - 0.01);
}

// The caret stands before a character on the side it is read from, and a point on a character
// puts the caret before it on that half and after it on the other; every answer is a place between
// whole characters.
TEST(BidiRow, CaretAndPointsLandOnTheCharacters)
{
    const QList<QList<QByteArray>> rows = {
        {"<name>", "שלום", "</name>"},        {"\"", "כתובת", "\": ", "\"תל אביב, הרצל 12\""},
        {"<t>", "كِتَابٌ جميل", "</t>"},         {"<t>", "בְּרֵאשִׁית", "</t>"},
        {"<t>", "😀 \xFF\xFE מילה 😀", "</t>"}, {"\t", "\"ދިވެހި 12\"", ","},
    };
    for (const QList<QByteArray> &tokens : rows) {
        const TLaidRow row(tokens);
        SCOPED_TRACE(row.Text.toStdString());
        const auto places = row.places();
        std::set<qsizetype> valid;
        for (const auto &p : places)
            valid.insert(p.first);
        for (size_t k = 0; k + 1 < places.size(); ++k) {
            const auto [from, direction] = places[k];
            const qsizetype to = places[k + 1].first;
            SCOPED_TRACE(testing::Message() << "character at " << from);
            const std::vector<TRowSpan> spans = row.Row->Spans(from, to);
            ASSERT_LE(spans.size(), 1u);
            // Strong characters only: a neutral one takes the direction of the text around it.
            const bool rightToLeft = direction == QChar::DirR || direction == QChar::DirAL;
            if (spans.empty() || !(rightToLeft || direction == QChar::DirL || direction == QChar::DirEN))
                continue;
            const TRowSpan box = spans.front();
            const qreal quarter = (box.Right - box.Left) / 4;
            const qreal readFrom = rightToLeft ? box.Right - quarter : box.Left + quarter;
            const qreal readTo = rightToLeft ? box.Left + quarter : box.Right - quarter;
            EXPECT_NEAR(row.Row->CaretX(from), rightToLeft ? box.Right : box.Left, 0.01);
            EXPECT_EQ(row.Row->OffsetAt(readFrom), from);
            EXPECT_EQ(row.Row->OffsetAt(readTo), to);
        }
        for (qreal x = -5; x < row.Row->Width() + 5; x += 0.5)
            EXPECT_TRUE(valid.count(row.Row->OffsetAt(x))) << x;
        EXPECT_EQ(row.Row->OffsetAt(row.Row->Width() + 1), row.Text.size());
        EXPECT_NEAR(row.Row->CaretX(row.Text.size()), row.Row->Width(), 0.01);
    }
    // Inside a right-to-left word each letter lies left of the one before it.
    const TLaidRow word({"<name>", "שלום", "</name>"});
    qreal before = word.where("ש").Left;
    for (const QByteArray letter : {"ל", "ו", "ם"}) {
        EXPECT_NEAR(word.where(letter).Right, before, 0.01) << letter.toStdString();
        before = word.where(letter).Left;
    }
}

// The paper of a run, a tint's paper and its text colour are drawn where the characters lie.
TEST(BidiRow, TintsAreDrawnOverTheirCharacters)
{
    const TLaidRow row({"<t>", "אחד שניים", "</t>"});
    const TRowSpan first = row.where("אחד"), second = row.where("שניים");
    const qsizetype at = row.Text.indexOf("אחד");
    QImage image(int(row.Row->Width()) + 10, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        row.Row->Draw(painter, 0, 20, 0, 30, {{at, at + 6, QColor(Qt::red), QColor(Qt::white)}});
    }
    const auto red = [&](qreal x) {
        const QRgb px = image.pixel(int(x), 2);
        return qRed(px) > 200 && qGreen(px) < 50;
    };
    EXPECT_TRUE(red((first.Left + first.Right) / 2));
    EXPECT_FALSE(red((second.Left + second.Right) / 2));
    // White text on the red, the rest in its own colour.
    const auto dark = [&](const TRowSpan &Span) {
        for (int x = int(Span.Left) + 1; x < int(Span.Right) - 1; ++x)
            for (int y = 0; y < 30; ++y)
                if (qGray(image.pixel(x, y)) < 60)
                    return true;
        return false;
    };
    EXPECT_FALSE(dark(first));
    EXPECT_TRUE(dark(second));
}

} // namespace
