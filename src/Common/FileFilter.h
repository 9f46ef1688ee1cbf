// Filters that decide whether a file takes part in a listing or a conversion.
#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <memory>

// May change the verdict of the extension test for one file.
using TCustomFilterEvent = std::function<void(const QString &FileName, bool &bAccept)>;

class TFileFilter
{
public:
    explicit TFileFilter(const QString &Ext = QString());
    virtual ~TFileFilter();

    QString Ext() const { return FExt; }
    // Items separated by ";"; each item is trimmed and gets a leading "." when it has none.
    // Empty or "*" admits every extension.
    void SetExt(const QString &Value);
    // Ext with its dot; the comparison ignores case.
    bool IsValidExt(const QString &Ext) const;
    virtual bool IsValidFile(const QString &FileName);

    TCustomFilterEvent OnCustomFilter;

protected:
    QString FExt;
    QSet<QString> FHash; // lower-case extensions with their dot

private:
    TFileFilter(const TFileFilter &) = delete;
    TFileFilter &operator=(const TFileFilter &) = delete;
};

class TAdvancedFilterCondition
{
public:
    virtual ~TAdvancedFilterCondition() = default;
    virtual bool Allow(const QString &FileName) const = 0;
    virtual bool IsNull() const = 0;
};

// Substring tests on the text given (the enumeration passes the full path), ignoring case.
class TAdvancedFilterName : public TAdvancedFilterCondition
{
public:
    bool Allow(const QString &FileName) const override;
    bool IsNull() const override;
    QString Contains() const { return FContains; }
    void SetContains(const QString &Value);
    QString NotContains() const { return FNotContains; }
    void SetNotContains(const QString &Value);

private:
    QString FContainsLower, FNotContainsLower, FContains, FNotContains;
};

// Strict bounds on the file size in bytes; 0 means unset.
class TAdvancedFilterSize : public TAdvancedFilterCondition
{
public:
    bool Allow(const QString &FileName) const override;
    bool IsNull() const override;
    // Texts such as "1.5K", "10 MB"; empty when unset.
    QString LessThan() const;
    void SetLessThan(const QString &Value);
    QString MoreThan() const;
    void SetMoreThan(const QString &Value);
    qint64 LessThanBytes() const { return FLessThan; }
    qint64 MoreThanBytes() const { return FMoreThan; }

    static qint64 ParseSize(const QString &Text);
    static QString FormatSize(qint64 Size);

private:
    qint64 FLessThan = 0;
    qint64 FMoreThan = 0;
};

// Strict bounds on the last-write time (local, days since 1899-12-30); 0 means unset.
class TAdvancedFilterDate : public TAdvancedFilterCondition
{
public:
    bool Allow(const QString &FileName) const override;
    bool IsNull() const override;
    double NewerThan() const { return FNewerThan; }
    void SetNewerThan(double Value) { FNewerThan = Value; }
    double OlderThan() const { return FOlderThan; }
    void SetOlderThan(double Value) { FOlderThan = Value; }

    // Last-write time of a file as a local date value; 0 when it cannot be read.
    static double FileDate(const QString &FileName);

private:
    double FOlderThan = 0;
    double FNewerThan = 0;
};

class TAdvancedFilterConditions
{
public:
    TAdvancedFilterName &FileName() { return FFileName; }
    TAdvancedFilterDate &Date() { return FDate; }
    TAdvancedFilterSize &Size() { return FSize; }
    const TAdvancedFilterName &FileName() const { return FFileName; }
    const TAdvancedFilterDate &Date() const { return FDate; }
    const TAdvancedFilterSize &Size() const { return FSize; }

private:
    TAdvancedFilterName FFileName;
    TAdvancedFilterDate FDate;
    TAdvancedFilterSize FSize;
};

class TAdvancedFileFilter : public TFileFilter
{
public:
    explicit TAdvancedFileFilter(const QString &Ext = QString());
    ~TAdvancedFileFilter() override;
    bool IsValidFile(const QString &FileName) override;
    TAdvancedFilterConditions &Advanced() { return *FAdvanced; }

private:
    std::unique_ptr<TAdvancedFilterConditions> FAdvanced;
};
