// The parts of a MIME message (web archive, saved mail) over GMime.
// This header and its source include no Qt header: glib's headers clash with Qt's keywords.
#pragma once
#include <string>
#include <vector>

struct TMimePart
{
    std::string ContentType;     // "type/subtype" as written
    std::string ContentID;       // without the angle brackets; empty when none
    std::string ContentLocation; // the raw "Content-Location" header value; empty when none
    bool IsAttachment = false;
    bool IsText = false; // a text/* part
    std::string Data;    // the transfer-decoded bytes
    std::string Text;    // a text part's content converted to UTF-8 by its charset
};

// The leaf parts of Message in order. False with Error when it is no MIME message at all.
bool ReadMimeParts(const std::string &Message, std::vector<TMimePart> &Parts, std::string &Error);
