#include "Common/FileEnumIntf.h"

// Out-of-line destructors keep one copy of each interface's tables in the library.
IFileEnumClient::~IFileEnumClient() = default;
IFileEnumClient2::~IFileEnumClient2() = default;
IFileEnumClientDone::~IFileEnumClientDone() = default;
IFileEnum::~IFileEnum() = default;
