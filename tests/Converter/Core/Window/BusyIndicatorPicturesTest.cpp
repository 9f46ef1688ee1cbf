// Pictures for a reviewer: with KOVELTA_SCREENSHOT_DIR naming a folder, writes the busy indicator
// mid-animation and a row of file icons as PNG files there.
#include "Converter/Core/Window/FileIcons.h"
#include "Converter/Core/Window/xInfiniteProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(BusyIndicatorPictures, IndicatorMidAnimationAndFileIcons)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("KOVELTA_SCREENSHOT_DIR"));
    // An unset variable and an empty one both read as an empty string, so either way the test is
    // skipped.
    if (folder.isEmpty())
        GTEST_SKIP() << "KOVELTA_SCREENSHOT_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));

    TxInfiniteProgress progress;
    progress.resize(128, 128);
    progress.SetInterval(32);
    progress.show();
    QCoreApplication::processEvents();
    // No events run between here and the grab, so no timer can add a step. The 115 steps below are
    // 84 for the forward wave, seven for each of twelve bars, then 28 for four bars on the way
    // back and 3 into the fifth.
    progress.SetActive(true);
    // Halfway round the forward wave, then a few bars into the way back.
    for (int tick = 0; tick < 7 * 12 + 7 * 4 + 3; ++tick)
        progress.StepTimer();
    EXPECT_TRUE(progress.grab().save(folder + QStringLiteral("/busy-indicator.png")));

    TFileIcons icons;
    QWidget row;
    auto *layout = new QVBoxLayout(&row);
    struct Entry
    {
        const char *Name;
        bool Folder;
    };
    for (const Entry &e : {Entry{"Projects", true}, Entry{"archive.zip", true}, Entry{"catalog.xml", false},
                           Entry{"data.json", false}, Entry{"notes.txt", false}, Entry{"manual.pdf", false},
                           Entry{"README", false}}) {
        // The labels belong to row, and addLayout hands each line to the layout that row owns, so
        // all of it goes with row.
        auto *line = new QHBoxLayout;
        auto *image = new QLabel(&row);
        // Only the name and the folder flag are handed over; archive.zip is asked for as a folder.
        image->setPixmap(icons.Get(QString::fromLatin1(e.Name), e.Folder).Icon().pixmap(icons.Size()));
        line->addWidget(image);
        line->addWidget(new QLabel(QString::fromLatin1(e.Name), &row), 1);
        layout->addLayout(line);
    }
    row.setStyleSheet(QStringLiteral("background: white"));
    row.resize(220, row.sizeHint().height());
    row.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(row.grab().save(folder + QStringLiteral("/file-icons.png")));
}
