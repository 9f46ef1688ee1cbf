// The browser's file filter: an extension list and the optional name, size and date conditions.
#pragma once
#include "Common/xRtti.h"
#include "Common/xXMLIni.h"

#include <QString>

class TAdvancedFileFilter;

class TFilterProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString Extensions READ Extensions WRITE SetExtensions)
    Q_PROPERTY(QString SizeLessThan READ SizeLessThan WRITE SetSizeLessThan)
    Q_PROPERTY(QString SizeMoreThan READ SizeMoreThan WRITE SetSizeMoreThan)
    Q_PROPERTY(double DateNewerThan READ DateNewerThan WRITE SetDateNewerThan)
    Q_PROPERTY(double DateOlderThan READ DateOlderThan WRITE SetDateOlderThan)
    Q_PROPERTY(QString NameContains READ NameContains WRITE SetNameContains)
    Q_PROPERTY(QString NameNotContains READ NameNotContains WRITE SetNameNotContains)
public:
    explicit TFilterProperties(const QString &Extensions = QString(), QObject *Parent = nullptr);

    QString Extensions() const { return FExtensions; }
    void SetExtensions(const QString &Value) { FExtensions = Value; }
    QString SizeLessThan() const { return FSizeLessThan; }
    void SetSizeLessThan(const QString &Value) { FSizeLessThan = Value; }
    QString SizeMoreThan() const { return FSizeMoreThan; }
    void SetSizeMoreThan(const QString &Value) { FSizeMoreThan = Value; }
    // Days since 1899-12-30; 0 means no condition.
    double DateNewerThan() const { return FDateNewerThan; }
    void SetDateNewerThan(double Value) { FDateNewerThan = Value; }
    double DateOlderThan() const { return FDateOlderThan; }
    void SetDateOlderThan(double Value) { FDateOlderThan = Value; }
    QString NameContains() const { return FNameContains; }
    void SetNameContains(const QString &Value) { FNameContains = Value; }
    QString NameNotContains() const { return FNameNotContains; }
    void SetNameNotContains(const QString &Value) { FNameNotContains = Value; }

    // From another filter all seven values; other sources follow the inherited rule.
    void Assign(TPersistent *Source) override;
    using TPersistent::AssignTo;
    // Sets every condition of Filter, empty ones included, so nothing of an earlier filter stays.
    void AssignTo(TAdvancedFileFilter &Filter) const;

    // A name or size text is set, or a date.
    bool AdvancedUsed() const;
    // "(" + Extensions + ")"; empty for a list that admits every file ("", "*", "*.*").
    QString Caption() const;

    // The seven values at the store's current key, which the caller opens.
    void SaveToIni(const IXMLIniPtr &Ini) const;
    void LoadFromIni(const IXMLIniPtr &Ini);

private:
    QString FExtensions;
    QString FSizeLessThan;
    QString FSizeMoreThan;
    double FDateNewerThan = 0;
    double FDateOlderThan = 0;
    QString FNameContains;
    QString FNameNotContains;
};
