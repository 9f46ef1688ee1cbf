// A hook consulted per rendered file: whether to take it, whether enough pages were rendered,
// and each page rendered. The process-wide filter is the empty one (takes everything, never has
// enough) until a unit installs another.
#pragma once
#include <QString>
#include <memory>

class TFilterFileInfo
{
public:
    TFilterFileInfo(const QString &FileName, bool AutoFree) : FFileName(FileName), FAutoFree(AutoFree) {}
    QString FileName() const { return FFileName; }
    bool AutoFree() const { return FAutoFree; }

private:
    QString FFileName;
    bool FAutoFree;
};

class IGlobalFilter
{
public:
    virtual ~IGlobalFilter() = default;
    virtual bool Accept(const TFilterFileInfo &FileInfo, const QString &AttachFileName) = 0;
    virtual bool Enough(const TFilterFileInfo &FileInfo, int Pages) = 0;
    virtual void Rendered(const TFilterFileInfo &FileInfo, int Page) = 0;
};

class TEmptyGlobalFilter : public IGlobalFilter
{
public:
    bool Accept(const TFilterFileInfo &, const QString &) override { return true; }
    bool Enough(const TFilterFileInfo &, int) override { return false; }
    void Rendered(const TFilterFileInfo &, int) override {}
};

// The process-wide filter; never null.
IGlobalFilter &GlobalFilter();
// Installs Filter (null: the empty one again).
void SetGlobalFilter(std::shared_ptr<IGlobalFilter> Filter);
