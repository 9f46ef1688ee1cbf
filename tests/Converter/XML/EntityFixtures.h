// Documents whose entities would blow up when expanded.
#pragma once
#include <string>

namespace entityfixtures {

// Each of `levels` entities refers ten times to the one before, down to "lol": 3 * 10^levels
// bytes from one reference.
inline std::string laughs(int levels)
{
    std::string dtd = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= levels; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    return dtd + "]><r>&l" + std::to_string(levels) + ";</r>";
}

// One entity of 100,000 bytes referred to `references` times.
inline std::string quadratic(int references)
{
    std::string xml = "<!DOCTYPE r [<!ENTITY a \"" + std::string(100000, 'a') + "\">]><r>";
    for (int i = 0; i < references; ++i)
        xml += "&a;";
    return xml + "</r>";
}

} // namespace entityfixtures
