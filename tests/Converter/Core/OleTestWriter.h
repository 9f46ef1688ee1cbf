// Writes small OLE compound files for the detection tests. No Qt here: glib clashes with it.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct OleTestEntry
{
    OleTestEntry(std::string n, std::string d) : name(std::move(n)), data(std::move(d)) {}
    OleTestEntry(std::string n, std::vector<OleTestEntry> c)
        : name(std::move(n)), storage(true), children(std::move(c))
    {
    }
    std::string name;
    std::string data;     // content of a stream
    bool storage = false; // a storage holds children instead of data
    std::vector<OleTestEntry> children;
};

// True when the file was written.
bool writeOleTestFile(const std::string &path, const std::vector<OleTestEntry> &entries);
