// The identifiers of the named colours, as the settings and the font summaries show them.
#pragma once
#include "Common/xColor.h"

#include <vector>

class QString;

// The colour's identifier ("clRed", "clWindowText", "clNone" ...) when it has one, else "$" and
// eight hexadecimal digits ("$00123456").
QString ColorToString(TColor Color);
// The twenty named colours of the basic palette, black first.
const std::vector<TColor> &StandardColors();
