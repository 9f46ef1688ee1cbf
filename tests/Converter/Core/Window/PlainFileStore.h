// A file store whose records get no background information, for tests of the pages over it.
#pragma once
#include "Converter/Core/Window/Stores/FileStore.h"

class TPlainFileStore : public TFileStore
{
public:
    using TFileStore::TFileStore;

protected:
    class TBuilder : public TFileInfoBuilder
    {
    public:
        std::unique_ptr<TObject> CreateFileInfo(const QString &, int) override { return nullptr; }
    };
    std::shared_ptr<IStoreInfoBuilder> CreateInfoBuilder(int) const override
    {
        return std::make_shared<TBuilder>();
    }
    void ApplyInfo(TObject *, int) override {}
};
