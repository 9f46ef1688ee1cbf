// The application object's image lists of the main window's bars, found by name: the targets of
// the Convert-to toolbar (ilConvert), the file types of the filter bar (ilFilter) and the tools
// bar (ilTools). Images of our own, drawn once the GUI application exists.
#pragma once

class TPngImageList;

TPngImageList &ilConvert();
TPngImageList &ilFilter();
TPngImageList &ilTools();
