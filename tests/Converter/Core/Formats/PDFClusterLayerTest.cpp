// Clusters and hidden text laid on PDF pages, and the file written again whole or not at all.
#include "Converter/Core/Formats/PDF/PDFClusterLayer.h"

#include "PdfTestSupport.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;

namespace {

// Runs of many different characters on the first page, so that the fonts and their maps take
// room.
void layManyRuns(TPDFClusterLayer &Layer)
{
    Layer.BeginPage(0, 842);
    quint32 x = 12345;
    for (int run = 0; run < 300; ++run) {
        QString text;
        for (int i = 0; i < 40; ++i) {
            x = x * 1103515245u + 12345u;
            text += QChar(char16_t(0x4E00 + (x >> 16) % 6000));
        }
        Layer.HiddenText(20.0, 20.0 + run % 40 * 20, 500, 10, text, false);
    }
}

} // namespace

TEST(PdfClusterLayer, AFileThatNoLongerFitsIsLeftAsItWas)
{
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("sample.pdf"));
    pdftest::makeTextPdf(sample, 1);
    const QByteArray original = readAll(sample);
    ASSERT_FALSE(original.isEmpty());
    {
        TPDFClusterLayer layer;
        layManyRuns(layer);
        QString error;
        ASSERT_TRUE(layer.Write(sample, sample, nullptr, &error)) << error.toStdString();
    }
    const qint64 size = QFileInfo(sample).size();
    ASSERT_GT(size, 32 * 1024);

    // Room for the page and all of what it becomes but its last bytes.
    testsupport::TSmallDisk disk(size - 1, QString(), original.size());
    ASSERT_TRUE(disk.IsValid());
    const QString file = disk.File(QStringLiteral("page.pdf"));
    ASSERT_TRUE(testsupport::writeAll(file, original));
    bool written = true;
    QString error;
    {
        TPDFClusterLayer layer;
        layManyRuns(layer);
        const testsupport::TSmallDisk::TFull full(disk);
        written = layer.Write(file, file, nullptr, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(readAll(file) == original); // the bytes it had
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("page.pdf")});
}
