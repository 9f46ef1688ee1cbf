/*
 * Checks that new print options take their printer from the current printer list, and that changed
 * options survive a save and a load. Both tests install a fake list through SetPrinterList and put
 * the previous one back at the end, because the list is shared with other tests.
 */
#include "Converter/Core/Formats/PrintProp.h"

#include "Common/xXML.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "FakePrinters.h"

#include <gtest/gtest.h>

TEST(PrintPropertiesTest, ThePrinterIsTheListsDefault)
{
    struct Case
    {
        QStringList Printers;
        int Default;
        bool Available;
        const char *Printer;
    } cases[] = {
        {{}, -1, false, ""},
        {{"Office", "Lab"}, -1, false, ""}, // printers, but no default one
        {{"Office", "Lab"}, 1, true, "Lab"},
        {{"Office"}, 0, true, "Office"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Printers.join(u',').toStdString());
        auto previous = SetPrinterList(std::make_shared<TFakePrinters>(c.Printers, c.Default));
        EXPECT_EQ(TPrintProperties::PrinterAvailable(), c.Available);
        // Built only after the fake list is installed, since the expected name is that list's
        // default printer.
        TPrintProperties props;
        EXPECT_EQ(props.Printer, c.Printer);
        EXPECT_EQ(props.Copies, 1);
        EXPECT_EQ(props.Interval, piAllPages);
        EXPECT_NE(props.Paper(), nullptr);
        SetPrinterList(previous);
    }
}

TEST(PrintPropertiesTest, ChoicesAndPaperPersist)
{
    // A list without printers gives new options an empty printer name, so "Lab" in the loaded set
    // can come only from the ini.
    auto previous = SetPrinterList(std::make_shared<TFakePrinters>(QStringList(), -1));
    TPrintProperties props;
    props.Printer = QStringLiteral("Lab");
    props.Copies = 3;
    props.Interval = piSelectedPages;
    props.SelectedPages = QStringLiteral("1-3,7");
    props.Paper()->SetSize(papA5);
    TxmlNode tree;
    IXMLIniPtr ini = TXMLIni::Create(&tree);
    // The key stays open for both the save and the load, so both work at the same place in the
    // tree.
    ini->OpenKey(QStringLiteral("desktop\\print"), true);
    props.SaveToIni(ini);
    TPrintProperties back;
    back.LoadFromIni(ini);
    EXPECT_EQ(back.Printer, "Lab");
    EXPECT_EQ(back.Copies, 3);
    EXPECT_EQ(back.Interval, piSelectedPages);
    EXPECT_EQ(back.SelectedPages, "1-3,7");
    EXPECT_EQ(back.Paper()->Size(), papA5);
    SetPrinterList(previous);
}
