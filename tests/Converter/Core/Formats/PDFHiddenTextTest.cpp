// Hidden text laid on PDF pages, and the file written again whole or not at all.
#include "Converter/Core/Formats/PDF/PDFHiddenText.h"

#include "PdfTestSupport.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;

namespace {

// Runs of many different characters, so that the fonts and their maps take room.
std::vector<std::vector<TPDFHiddenText>> manyRuns()
{
    std::vector<TPDFHiddenText> page;
    quint32 x = 12345;
    for (int run = 0; run < 300; ++run) {
        QString text;
        for (int i = 0; i < 40; ++i) {
            x = x * 1103515245u + 12345u;
            text += QChar(char16_t(0x4E00 + (x >> 16) % 6000));
        }
        page.push_back({20.0, 20.0 + run % 40 * 20, 500, 10, text});
    }
    return {page};
}

} // namespace

TEST(PdfHiddenText, AFileThatNoLongerFitsIsLeftAsItWas)
{
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("sample.pdf"));
    pdftest::makeTextPdf(sample, 1);
    const QByteArray original = readAll(sample);
    ASSERT_FALSE(original.isEmpty());
    ASSERT_TRUE(AddPdfHiddenText(sample, manyRuns()));
    const qint64 size = QFileInfo(sample).size();
    ASSERT_GT(size, 32 * 1024);

    // Room for the page and all of what it becomes but its last bytes.
    testsupport::TSmallDisk disk(size - 1, QString(), original.size());
    ASSERT_TRUE(disk.IsValid());
    const QString file = disk.File(QStringLiteral("page.pdf"));
    ASSERT_TRUE(testsupport::writeAll(file, original));
    bool written = true;
    {
        const testsupport::TSmallDisk::TFull full(disk);
        written = AddPdfHiddenText(file, manyRuns());
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(readAll(file) == original); // the bytes it had
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("page.pdf")});
}
