// A folder into a file store as the browser fills it: listing, one record per file, the display
// sort; with Info, the background information of every file is requested at the end.
#pragma once
#include "Common/FileEnum.h"
#include "Converter/Core/Window/Stores/FileStore.h"

namespace driver {

inline void fillStore(TFileStore &Store, const QString &Folder, bool Info)
{
    Store.BeginUpdate();
    Store.Clear();
    CreateFileEnum(Store.EnumClient(), nullptr)->EnumFiles(Folder);
    Store.EnumComplete();
    Store.EndUpdate(Info);
}

} // namespace driver
