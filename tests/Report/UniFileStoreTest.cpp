/*
 * Checks the file store the program registers, first its set of columns and then the document
 * properties it fills in. The second test writes real files, lists their folder into a store
 * between BeginUpdate and EndUpdate, and pumps events until the store reports "finish". Rows are
 * then found by full path and their fields read, because the properties arrive after the listing
 * itself is done.
 */
#include "Report/UniFileStore.h"

#include "Common/FileEnum.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using storetest::PumpUntil;
using storetest::TStoreEvents;

TEST(UniFileStoreTest, FileStoresOfTheProgramCarryDocumentProperties)
{
    registerUniFileStore();
    ASSERT_TRUE(FileStoreClass());
    // The store is made through the registered creator, so the cast below proves which class the
    // program gets.
    const std::unique_ptr<TFileStore> created = FileStoreClass()(QStringLiteral("report"));
    auto *store = dynamic_cast<TUniFileStore *>(created.get());
    ASSERT_NE(store, nullptr);

    // Six columns after the file's own, in this order.
    QStringList labels;
    for (int i = 0; i < store->Data()->FieldCount(); ++i) {
        const TMemField *field = store->Data()->Field(i);
        if (TDataStore::IsUserField(field))
            labels << field->DisplayLabel();
    }
    EXPECT_EQ(labels, QStringList({"File name", "File type", "Modify date", "File size", "Subject", "Title",
                                   "Keywords", "Author", "Comment", "Number of Pages"}));
    EXPECT_EQ(store->fieldXPTitle()->Size(), 255);
    EXPECT_EQ(store->fieldXPPageCount()->DataType(), ftInteger);
}

TEST(UniFileStoreTest, PropertiesArriveFromTheInformationTask)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u'/';
    {
        // Painter and writer end with this scope, which completes the PDF on disk before it is
        // copied and listed.
        QPdfWriter writer(root + "paper.pdf");
        writer.setTitle(QStringLiteral("A title"));
        QPainter painter(&writer);
        // A PDF writer starts with one page, so the two calls, for 1 and 2, give the three pages
        // expected below.
        for (int page = 1; page < 3; ++page)
            writer.newPage();
    }
    ASSERT_TRUE(testsupport::writeAll(root + "notes.txt", "plain"));
    // A header line and no objects: a PDF by name with no document inside.
    ASSERT_TRUE(testsupport::writeAll(root + "empty.pdf", "%PDF-1.4\n"));
    // A file's type is told by its name: a PDF kept as a log is not opened for properties.
    ASSERT_TRUE(QFile::copy(root + "paper.pdf", root + "paper.log"));

    TStoreEvents events(QStringLiteral("files"));
    auto store = TDataStore::New<TUniFileStore>(QStringLiteral("files"));
    store->BeginUpdate();
    store->Clear();
    CreateFileEnum(store->EnumClient(), nullptr)->EnumFiles(root);
    store->EnumComplete();
    store->EndUpdate(true);
    ASSERT_TRUE(PumpUntil([&] { return events.Count("finish") == 1; }));

    ASSERT_TRUE(store->Locate(root + "paper.pdf"));
    EXPECT_EQ(store->fieldXPTitle()->AsString(), QStringLiteral("A title"));
    EXPECT_EQ(store->fieldXPPageCount()->AsInteger(), 3);
    // No author was given to the writer, and the field stays null.
    EXPECT_TRUE(store->fieldXPAuthor()->IsNull());
    // Nothing to read, or nothing readable: empty values, no page count, and still loaded.
    for (const char *name : {"notes.txt", "empty.pdf", "paper.log"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(store->Locate(root + name));
        EXPECT_TRUE(store->fieldXPTitle()->IsNull());
        EXPECT_TRUE(store->fieldXPPageCount()->IsNull());
        EXPECT_TRUE(store->fieldIsLoaded()->AsBoolean());
    }
    // One update for each of the four files in the folder, including the three without properties.
    EXPECT_EQ(events.Count("update"), 4);
}
