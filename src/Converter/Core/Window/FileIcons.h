// Small icons of the list views: a folder gets the icon theme's folder icon, a file the icon of its
// type, looked up once per extension. User-interface thread only.
#pragma once
#include "Common/GenericHash.h"
#include "Platform/ShellItem.h"

#include <QHash>
#include <QString>
#include <memory>

class QIcon;
class TImageList;

struct TFileIcon
{
    // The list that holds the icon, and its index there.
    const TImageList *Images = nullptr;
    int Idx = -1;

    QIcon Icon() const;
};

class TFileIcons
{
public:
    TFileIcons();
    ~TFileIcons();
    TFileIcons(const TFileIcons &) = delete;
    TFileIcons &operator=(const TFileIcons &) = delete;

    // A trailing delimiter makes no difference. Files of one extension (letter case ignored) share
    // one entry; a name without extension shares that of the empty extension.
    TFileIcon Get(const QString &FileName, bool bFolder);
    // A folder when FileName is an existing directory (links followed), else a file.
    TFileIcon Get(const QString &FileName);

    // Icon width and height in pixels; 0 until the first lookup.
    int Size() const { return FSize; }

private:
    void InitSize();

    QHash<QString, int> FIconHash; // lower-case extension without its dot -> index in FIL
    std::unique_ptr<TImageList> FIL;
    std::unique_ptr<TImageList> FFolderIL;
    int FSize = 0;
};

// The folder tree's hash of item values: keys compare exactly, as item values do.
template <> struct hashdetail::KeyFold<TShellItem>
{
    using type = ExactKey;
};
using TNamespaceHash = THash<TShellItem, TShellItem>;
