/*
 * Fills file records with document summary properties. The builder makes a TFileInfo for a file
 * name, which reads the properties at once, and ApplyInfo copies its values into the record's
 * fields. CreateFields has to run before ApplyInfo, because the field pointers are null until then
 * and ApplyInfo doesn't check them.
 */
#include "Report/UniFileStore.h"

#include "Report/DocProps.h"

namespace {

class TUniFileInfoBuilder : public TFileStore::TFileInfoBuilder
{
public:
    std::unique_ptr<TObject> CreateFileInfo(const QString &FileName, int) override
    {
        return TUniFileStore::TFileInfo::Create(FileName);
    }
};

} // namespace

std::unique_ptr<TUniFileStore::TFileInfo> TUniFileStore::TFileInfo::Create(const QString &FileName)
{
    // Only documents are opened: a folder of many other files costs no read per file.
    const TDocProps props = CanHoldDocProps(FileName) ? ReadDocProps(FileName) : TDocProps();
    auto info = std::make_unique<TFileInfo>();
    info->FXPTitle = props.Title;
    info->FXPSubject = props.Subject;
    info->FXPAuthor = props.Author;
    info->FXPKeywords = props.Keywords;
    info->FXPComment = props.Comment;
    info->FXPPageCount = props.PageCount;
    return info;
}

void TUniFileStore::CreateFields()
{
    TFileStore::CreateFields();
    const auto add = [this](const char *Name, TFieldType Type, int Size, const char *Label) {
        // AddField's result is tested before the label is set, and a store working on alien data
        // leaves the label as it is.
        TMemField *field = AddField(QString::fromLatin1(Name), Type, Size, true);
        if (field && !AlienData())
            field->SetDisplayLabel(QString::fromLatin1(Label));
        return field;
    };
    FfieldXPSubject = add("XPSubject", ftWideString, 255, "Subject");
    FfieldXPTitle = add("XPTitle", ftWideString, 255, "Title");
    ffieldXPKeywords = add("XPKeywords", ftWideString, 255, "Keywords");
    ffieldXPAuthor = add("XPAuthor", ftWideString, 255, "Author");
    ffieldXPComment = add("XPComment", ftWideString, 255, "Comment");
    ffieldXPPageCount = add("XPPageCount", ftInteger, 0, "Number of Pages");
}

std::shared_ptr<IStoreInfoBuilder> TUniFileStore::CreateInfoBuilder(int) const
{
    return std::make_shared<TUniFileInfoBuilder>();
}

void TUniFileStore::ApplyInfo(TObject *Info, int)
{
    // The cast gives null for a missing object or one of another class, and the record's fields
    // then stay untouched.
    const auto *info = dynamic_cast<const TFileInfo *>(Info);
    if (!info)
        return;
    FfieldXPSubject->SetAsString(info->FXPSubject);
    FfieldXPTitle->SetAsString(info->FXPTitle);
    ffieldXPKeywords->SetAsString(info->FXPKeywords);
    ffieldXPAuthor->SetAsString(info->FXPAuthor);
    ffieldXPComment->SetAsString(info->FXPComment);
    // Zero means no page count was read, so the field is left unset instead of reporting 0 pages.
    if (info->FXPPageCount > 0)
        ffieldXPPageCount->SetAsInteger(info->FXPPageCount);
}

void registerUniFileStore()
{
    // Affects stores made through the factory from now on; an existing store keeps its class.
    FileStoreClass() = [](const QString &Name) -> std::unique_ptr<TFileStore> {
        return TDataStore::New<TUniFileStore>(Name);
    };
}
