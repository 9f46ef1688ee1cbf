/*
 * Checks by a table how a CUPS printer state and its comma-separated reasons combine into one
 * status value.
 */
#include "Converter/Core/Formats/PrinterBackEnd.h"

#include <gtest/gtest.h>

TEST(PrinterBackEndTest, CupsStatesBecomeStatusBits)
{
    // States 3, 4 and 5 are idle, processing and stopped. A reason counts whatever its ending
    // (-error, -warning, -report or none), and several add up: state 5 with an empty tray and an
    // open door gives three flags.
    const struct
    {
        int State;
        const char *Reasons;
        int Status;
    } cases[] = {
        {3, "none", psReady},
        {3, "", psReady},
        {4, "", psPrinting},
        {5, "paused", psPaused},
        {3, "media-empty-error", psPaperOut},
        {3, "media-needed-warning", psPaperOut},
        {3, "media-jam-error", psPaperJam},
        {3, "toner-low-report", psTonerLow},
        {3, "door-open", psDoorOpen},
        {5, "media-empty-error,door-open-warning", psPaused | psPaperOut | psDoorOpen},
        {4, "marker-supply-low-warning", psPrinting}, // reasons without a text add nothing
        {0, "", psError},                              // a state that does not read
        {9, "", psError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Reasons) + " " + std::to_string(c.State));
        EXPECT_EQ(CupsPrinterStatus(c.State, QString::fromLatin1(c.Reasons)), c.Status);
    }
}
