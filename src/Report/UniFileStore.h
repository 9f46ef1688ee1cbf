// The file store of the whole program: every file record gets the document's summary
// properties (subject, title, keywords, author, comment, number of pages), read on the
// information thread.
#pragma once
#include "Converter/Core/Window/Stores/FileStore.h"

class TUniFileStore : public TFileStore
{
public:
    // The information of one file.
    class TFileInfo : public TObject
    {
    public:
        // Reads the properties; never throws, and a file it cannot read gives empty values.
        static std::unique_ptr<TFileInfo> Create(const QString &FileName);
        QString FXPTitle;
        QString FXPSubject;
        QString FXPAuthor;
        QString FXPKeywords;
        QString FXPComment;
        int FXPPageCount = 0;
    };

    explicit TUniFileStore(const QString &AName) : TFileStore(AName) {}

    TMemField *fieldXPTitle() const { return FfieldXPTitle; }
    TMemField *fieldXPSubject() const { return FfieldXPSubject; }
    TMemField *fieldXPKeywords() const { return ffieldXPKeywords; }
    TMemField *fieldXPComment() const { return ffieldXPComment; }
    TMemField *fieldXPAuthor() const { return ffieldXPAuthor; }
    TMemField *fieldXPPageCount() const { return ffieldXPPageCount; }

protected:
    void CreateFields() override;
    std::shared_ptr<IStoreInfoBuilder> CreateInfoBuilder(int Level) const override;
    void ApplyInfo(TObject *Info, int Level) override;

private:
    TMemField *FfieldXPSubject = nullptr;
    TMemField *FfieldXPTitle = nullptr;
    TMemField *ffieldXPKeywords = nullptr;
    TMemField *ffieldXPAuthor = nullptr;
    TMemField *ffieldXPComment = nullptr;
    TMemField *ffieldXPPageCount = nullptr;
};

// Makes TUniFileStore the class of every file store (FileStoreClass).
void registerUniFileStore();
