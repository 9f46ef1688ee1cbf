/*
 * Checks the helpers that estimate a JPEG's quality, read an image's size and shrink an image file
 * in place. Most tests draw a picture in memory, encode it to bytes, write them under a chosen
 * name in the fixture's temporary folder, run the helper and read the result back from disk. The
 * recompressing call takes its last argument as input and output: it holds the source name before
 * the call and the name of the written file after it.
 */
#include "Converter/Core/Formats/PDF/ImageRecode.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// A picture with detail, so that the encoder's quality shows in its tables and sizes.
QImage testImage(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(40, 90, 160));
    // The bars are narrower than their step, so the background shows between them: at width 300
    // the step is 15 and a bar is 12 wide.
    for (int i = 0; i < 20; ++i)
        p.fillRect(QRect(i * Width / 20, (i * 37) % Height, Width / 25, Height / 3),
                   QColor::fromHsv(i * 17, 200, 230));
    // Painting must end before the return, or the painter would still be active on the image being
    // handed out.
    p.end();
    return image;
}

// A quality of -1 leaves the choice to the writer. A failed write is only recorded, since a fatal
// assertion can't be used in a function that returns a value.
QByteArray encode(const QImage &Image, const char *Format, int Quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, Format);
    writer.setQuality(Quality);
    EXPECT_TRUE(writer.write(Image));
    return bytes;
}

// Judges by content, because the tests use names whose extension says nothing reliable about the
// bytes.
QByteArray formatOf(const QString &FileName)
{
    QImageReader reader(FileName);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

class ImageRecode : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so file names can't clash between tests, and
    // the folder goes with it.
    QTemporaryDir Dir;
    QString path(const QString &Name) const { return Dir.filePath(Name); }
};

} // namespace

TEST_F(ImageRecode, EstimatesTheEncodersQuality)
{
    const QImage image = testImage(64, 48);
    // The values lie on both sides of 50, where libjpeg's table scaling changes from 5000/q to
    // 200-2q.
    for (int quality : {10, 40, 50, 75, 85, 95})
        EXPECT_NEAR(EstimateJpegQuality(encode(image, "jpeg", quality)), quality, 1) << quality;
    // Zero means no estimate: for another format, for a JPEG cut off after three bytes and for
    // empty input.
    EXPECT_EQ(EstimateJpegQuality(encode(image, "png")), 0);
    EXPECT_EQ(EstimateJpegQuality(QByteArray("\xFF\xD8\xFF", 3)), 0);
    EXPECT_EQ(EstimateJpegQuality(QByteArray()), 0);
}

TEST_F(ImageRecode, ReadsDimensionsWithoutDecodingAndThmAsJpeg)
{
    const QByteArray jpeg = encode(testImage(300, 200), "jpeg", 80);
    ASSERT_TRUE(writeAll(path("shot.thm"), jpeg));
    ASSERT_TRUE(writeAll(path("broken.png"), jpeg.left(10)));
    ASSERT_TRUE(writeAll(path("text.jpg"), "not an image"));
    int w = 0, h = 0;
    EXPECT_TRUE(GetImageDimensions(path("shot.thm"), w, h));
    EXPECT_EQ(QSize(w, h), QSize(300, 200));
    EXPECT_FALSE(GetImageDimensions(path("text.jpg"), w, h));
    EXPECT_FALSE(GetImageDimensions(path("missing.png"), w, h));
    EXPECT_TRUE(LoadImageScaled(path("text.jpg"), 100).isNull());
    // Fitting 300x200 into 150 halves both sides.
    EXPECT_EQ(LoadImageScaled(path("shot.thm"), 150).size(), QSize(150, 100));
}

TEST_F(ImageRecode, LargeJpegShrinksAndKeepsAQualityOfAtLeast60)
{
    const QImage image = testImage(3000, 2000);
    struct
    {
        // A saved quality of 40 is raised to the floor of 60, while 85 is above it and is kept.
        int Saved, Expected;
    } const cases[] = {{40, 60}, {85, 85}};
    for (const auto &c : cases) {
        const QString name = path(QStringLiteral("q%1.jpg").arg(c.Saved));
        ASSERT_TRUE(writeAll(name, encode(image, "jpeg", c.Saved)));
        QString out = name;
        ASSERT_TRUE(RecompressImageAsJpeg(name, 1600, out));
        EXPECT_EQ(out, name);
        int w = 0, h = 0;
        ASSERT_TRUE(GetImageDimensions(name, w, h));
        EXPECT_EQ(w, 1600);
        // 2000 * 1600 / 3000 is 1066.67, so either rounding is accepted.
        EXPECT_NEAR(h, 1067, 1);
        EXPECT_NEAR(EstimateJpegQuality(readAll(name)), c.Expected, 1) << c.Saved;
    }
}

TEST_F(ImageRecode, TallImageIsFittedByItsHeight)
{
    ASSERT_TRUE(writeAll(path("tall.jpg"), encode(testImage(1000, 3000), "jpeg", 90)));
    QString out = path("tall.jpg");
    ASSERT_TRUE(RecompressImageAsJpeg(out, 1600, out));
    int w = 0, h = 0;
    ASSERT_TRUE(GetImageDimensions(out, w, h));
    // The longer side is the height here: 1000 * 1600 / 3000 is 533.3.
    EXPECT_NEAR(w, 533, 1);
    EXPECT_EQ(h, 1600);
}

TEST_F(ImageRecode, KeepsTheFormatOfTheNameOrFallsBackToJpeg)
{
    // PNG stays PNG at its limited size.
    ASSERT_TRUE(writeAll(path("big.png"), encode(testImage(2400, 1200), "png")));
    QString out = path("big.png");
    ASSERT_TRUE(RecompressImageAsJpeg(out, 1600, out));
    EXPECT_EQ(out, path("big.png"));
    EXPECT_EQ(formatOf(out), "png");
    EXPECT_EQ(QImage(out).size(), QSize(1600, 800));

    // An image within the limit is saved again at its own size.
    ASSERT_TRUE(writeAll(path("small.png"), encode(testImage(200, 100), "png")));
    out = path("small.png");
    ASSERT_TRUE(RecompressImageAsJpeg(out, 1600, out));
    // The limit of 1600 only shrinks; a smaller picture isn't enlarged.
    EXPECT_EQ(QImage(out).size(), QSize(200, 100));

    // Nothing here writes GIF: the image goes to a ".jpg" beside it, the source stays.
    const QByteArray png = encode(testImage(300, 200), "png");
    // The bytes are PNG, which could be written, so it is the name's extension that leads to the
    // fallback.
    ASSERT_TRUE(writeAll(path("anim.gif"), png));
    out = path("anim.gif");
    ASSERT_TRUE(RecompressImageAsJpeg(out, 1600, out));
    EXPECT_EQ(out, path("anim.jpg"));
    EXPECT_EQ(formatOf(out), "jpeg");
    EXPECT_EQ(readAll(path("anim.gif")), png);
    // Again: the ".jpg" written before is somebody's file now, kept as it is.
    const QByteArray earlier = readAll(path("anim.jpg"));
    // The call before changed the variable to the ".jpg" name, so the source name has to be set
    // again.
    out = path("anim.gif");
    ASSERT_TRUE(RecompressImageAsJpeg(out, 1600, out));
    EXPECT_EQ(out, path("anim0.jpg"));
    EXPECT_EQ(formatOf(out), "jpeg");
    EXPECT_EQ(readAll(path("anim.jpg")), earlier);
    EXPECT_EQ(readAll(path("anim.gif")), png);

    // A camera thumbnail stays a JPEG under its name.
    ASSERT_TRUE(writeAll(path("shot.thm"), encode(testImage(300, 200), "jpeg", 90)));
    out = path("shot.thm");
    ASSERT_TRUE(RecompressImageAsJpeg(out, 100, out));
    EXPECT_EQ(out, path("shot.thm"));
    EXPECT_EQ(formatOf(out), "jpeg");
    EXPECT_EQ(QImage(out).width(), 100);
    EXPECT_NEAR(QImage(out).height(), 67, 1);
}

TEST_F(ImageRecode, ImageThatDoesNotLoadIsLeftAsItWas)
{
    // 200 bytes keep the JPEG's beginning but not enough to load a picture.
    const QByteArray broken = encode(testImage(300, 200), "jpeg", 80).left(200);
    ASSERT_TRUE(writeAll(path("broken.jpg"), broken));
    QString out = path("broken.jpg");
    EXPECT_FALSE(RecompressImageAsJpeg(out, 100, out));
    EXPECT_EQ(out, path("broken.jpg"));
    EXPECT_EQ(readAll(out), broken);
    // The listing shows that a failed run leaves no extra file beside the source.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("broken.jpg")});
}
