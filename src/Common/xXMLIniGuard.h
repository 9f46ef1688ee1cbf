// Restores a settings store's current key when it goes out of scope, also on an error.
#pragma once
#include "Common/xXMLIni.h"

class TXMLIniKeyGuard
{
public:
    explicit TXMLIniKeyGuard(const IXMLIniPtr &Ini) : FIni(Ini), FMark(Ini->GetBookmark()) {}
    ~TXMLIniKeyGuard() { FIni->SetBookmark(FMark); }
    TXMLIniKeyGuard(const TXMLIniKeyGuard &) = delete;
    TXMLIniKeyGuard &operator=(const TXMLIniKeyGuard &) = delete;

private:
    IXMLIniPtr FIni;
    TXMLIniBookmark FMark;
};
