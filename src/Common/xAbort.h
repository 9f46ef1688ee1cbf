// The silent abort: whoever raises it has told the user already (or the user cancelled), so it is
// caught without a message.
#pragma once
#include <stdexcept>

class EAbort : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
