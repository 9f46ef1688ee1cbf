/*
 * Checks TMoCatalog with catalogues that msgfmt compiles from .po text and with small binary ones
 * put together by hand. Sound input comes from build(), which compiles into the fixture's
 * temporary folder and hands back the bytes; malformed input comes from header() with string
 * tables patched in behind it, or from cutting and overwriting sound bytes. The tests then either
 * compare lookups with the expected texts or expect the load to fail and leave the catalogue
 * empty. Tests that compile need msgfmt on the search path.
 */
#include "Platform/MoCatalog.h"
#include "MoTestUtil.h"
#include "TestSupport.h"
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <random>

namespace {

class MoCatalogTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    // A failed compile is recorded with EXPECT, which does not stop the test, so the caller still
    // gets whatever could be read and fails again when loading it.
    QByteArray build(const QByteArray &Po, const QStringList &Args = {})
    {
        // The raised serial gives each call its own file name, c1.mo first, so that one test can
        // build several catalogues.
        const QString mo = dir.filePath(QStringLiteral("c%1.mo").arg(++serial));
        const QString err = motest::compilePo(Po, mo, Args);
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        return testsupport::readAll(mo);
    }

    // A header-only little-endian catalogue with N entries whose tables start at the given offsets.
    static QByteArray header(quint32 Magic, quint32 Revision, quint32 N, quint32 O, quint32 T)
    {
        // Seven 32-bit words, of which put() fills the first five; the words at 20 and 24, the
        // hash table's size and offset, stay zero. Anything appended to the result therefore
        // starts at offset 28.
        QByteArray h(28, '\0');
        auto put = [&h](int At, quint32 V) { qToLittleEndian(V, h.data() + At); };
        put(0, Magic);
        put(4, Revision);
        put(8, N);
        put(12, O);
        put(16, T);
        return h;
    }

    int serial = 0;
};

// Some literals are split after an escape because a hex escape takes in all hex digits that
// follow: without the break, "\x9c" and "be" would be read as one number.
const QByteArray samplePo = motest::poSource({{"Help", "Hilfe"},
                                              {"About", "\xc3\x9c"
                                                        "ber"},
                                              {"Untranslated", ""}}) +
                            "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"Datei\"\n"
                            "msgstr[1] \"Dateien\"\n\n"
                            "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\xc3\x96"
                            "ffnen\"\n";

TEST_F(MoCatalogTest, ReadsBothByteOrders)
{
    for (const QString &order : {QStringLiteral("little"), QStringLiteral("big")}) {
        SCOPED_TRACE(order.toStdString());
        TMoCatalog cat;
        QString error;
        ASSERT_TRUE(cat.LoadFromData(build(samplePo, {QStringLiteral("--endianness=") + order}), &error))
            << error.toStdString();
        EXPECT_EQ(cat.Translate(QStringLiteral("Help")), QStringLiteral("Hilfe"));
        EXPECT_EQ(cat.Translate(QStringLiteral("About")), QString::fromUtf8("\xc3\x9c"
                                                                            "ber"));
        // The charset is taken from the Content-Type line of the header, which is the translation
        // of the empty msgid.
        EXPECT_EQ(cat.Charset(), QByteArray("UTF-8"));
        EXPECT_TRUE(cat.Header().contains(QStringLiteral("charset=UTF-8")));
        // Missing, empty and empty-msgid lookups give the text itself.
        EXPECT_EQ(cat.Translate(QStringLiteral("Untranslated")), QStringLiteral("Untranslated"));
        EXPECT_EQ(cat.Translate(QStringLiteral("Nothing")), QStringLiteral("Nothing"));
        EXPECT_EQ(cat.Translate(QString()), QString());
        // Plural entries answer their singular with the first form; a context entry needs its context.
        EXPECT_EQ(cat.Translate(QStringLiteral("file")), QStringLiteral("Datei"));
        EXPECT_EQ(cat.Translate(QStringLiteral("Open")), QStringLiteral("Open"));
        // gettext stores a context entry under context, byte 4 and msgid joined together, so the
        // lookup key is built the same way.
        EXPECT_EQ(cat.Translate(QStringLiteral("menu\x04Open")), QString::fromUtf8("\xc3\x96"
                                                                                   "ffnen"));
    }
}

TEST_F(MoCatalogTest, DecodesTheDeclaredCharset)
{
    // Written out by hand because poQuote() always produces UTF-8, while this text must hold the
    // single byte 0xDC. That byte is U+00DC in ISO-8859-1, which the expectation below spells in
    // UTF-8 as C3 9C.
    const QByteArray po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
                          "msgid \"About\"\nmsgstr \"\xdc"
                          "ber\"\n";
    TMoCatalog cat;
    ASSERT_TRUE(cat.LoadFromData(build(po)));
    EXPECT_EQ(cat.Charset(), QByteArray("ISO-8859-1"));
    EXPECT_EQ(cat.Translate(QStringLiteral("About")), QString::fromUtf8("\xc3\x9c"
                                                                        "ber"));
}

TEST_F(MoCatalogTest, FileErrorsAreReported)
{
    TMoCatalog cat;
    QString error;
    EXPECT_FALSE(cat.LoadFromFile(dir.filePath(QStringLiteral("missing.mo")), &error));
    EXPECT_FALSE(error.isEmpty());
    const QString mo = dir.filePath(QStringLiteral("ok.mo"));
    ASSERT_TRUE(motest::compilePo(samplePo, mo).isEmpty());
    // The same object is used after its failed load, so an earlier error must not hinder a later
    // load. The error argument may be left out.
    ASSERT_TRUE(cat.LoadFromFile(mo));
    EXPECT_GT(cat.Count(), 0);
}

TEST_F(MoCatalogTest, EveryTruncationIsRejectedAndLeavesNothing)
{
    const QByteArray full = build(samplePo);
    ASSERT_GT(full.size(), 28);
    // Runs from no bytes at all up to one byte short of the whole, so cuts fall in the header, the
    // tables and the texts. The full length is left out because it must load.
    for (qsizetype len = 0; len < full.size(); ++len) {
        TMoCatalog cat;
        ASSERT_TRUE(cat.LoadFromData(full)); // a failed load must also drop the earlier content
        QString error;
        EXPECT_FALSE(cat.LoadFromData(full.left(len), &error)) << "length " << len;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(cat.IsEmpty());
        EXPECT_EQ(cat.Translate(QStringLiteral("Help")), QStringLiteral("Help"));
    }
}

TEST_F(MoCatalogTest, HostileHeadersAndOffsetsAreRejected)
{
    const quint32 magic = 0x950412de;
    // One entry: the header, then the table of originals at 28 and the table of translations at
    // 36, each a length and an offset. The 16 zero bytes are these two tables, so the data ends at
    // 44.
    QByteArray stringOverflow = header(magic, 0, 1, 28, 36) + QByteArray(16, '\0');
    qToLittleEndian<quint32>(0x20, stringOverflow.data() + 28);        // length
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which lies below 44, so an end computed in 32 bits
    // would look valid.
    qToLittleEndian<quint32>(0xFFFFFFF0u, stringOverflow.data() + 32); // offset: wraps in 32 bits
    QByteArray noTerminator = header(magic, 0, 1, 28, 36) + QByteArray(16, '\0') + "abc";
    qToLittleEndian<quint32>(3, noTerminator.data() + 28);
    // The text fills bytes 44 to 46 and the data ends at 47, just where its closing zero byte
    // would have to be.
    qToLittleEndian<quint32>(44, noTerminator.data() + 32);
    qToLittleEndian<quint32>(0, noTerminator.data() + 36);
    qToLittleEndian<quint32>(44, noTerminator.data() + 40);

    // Two of the counts and offsets are picked for their 32-bit sums: 0x20000001 entries of 8
    // bytes come to 8, and a table of one entry at 0xFFFFFFF8 ends at 0. The revision 0x20000 has
    // major number 2 in its upper half.
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"bad magic", header(0x12345678, 0, 0, 28, 28)},
        {"revision 2", header(magic, 0x20000, 0, 28, 28)},
        {"huge count", header(magic, 0, 0x7FFFFFFF, 28, 28)},
        {"count times 8 wraps", header(magic, 0, 0x20000001, 28, 28)},
        {"tables beyond the end", header(magic, 0, 1, 0xFFFFFFF8u, 28)},
        {"string offset overflow", stringOverflow},
        {"string without terminator", noTerminator},
    };
    for (const auto &c : cases) {
        TMoCatalog cat;
        EXPECT_FALSE(cat.LoadFromData(c.data)) << c.name;
        EXPECT_TRUE(cat.IsEmpty()) << c.name;
    }
    // The smallest sound catalogue: no messages at all.
    TMoCatalog empty;
    // Both tables start at 28, the very end of the data, which is valid because they hold no
    // entries.
    EXPECT_TRUE(empty.LoadFromData(header(magic, 0, 0, 28, 28)));
    EXPECT_EQ(empty.Count(), 0);
}

TEST_F(MoCatalogTest, DamagedBytesNeverCrash)
{
    const QByteArray full = build(samplePo);
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = full;
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[qsizetype(rng() % quint32(bytes.size()))] = char(rng());
        TMoCatalog cat;
        // Either result of the load is accepted, since damage inside a text can leave the
        // structure intact. A lookup follows a successful load so that the damaged tables are
        // actually read.
        if (cat.LoadFromData(bytes))
            (void)cat.Translate(QStringLiteral("Help"));
    }
}

} // namespace
