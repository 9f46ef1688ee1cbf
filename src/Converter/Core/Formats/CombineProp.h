// How a batch is grouped into combined outputs: all into one file, one per folder, per common
// part of the names, per common words, or split at blank pages.
#pragma once
#include "Common/xRtti.h"

#include <QString>

class TCustomProperties;

namespace CombineTypes {
Q_NAMESPACE

enum TCombineByType { byNone, byOneFile, byFolder, byNamePart, byWords, byBlankPage };
Q_ENUM_NS(TCombineByType)

enum TDetectBlankMode { dbmFileSize, dbmAnalyse };
Q_ENUM_NS(TDetectBlankMode)

} // namespace CombineTypes

using CombineTypes::TCombineByType;
using CombineTypes::TDetectBlankMode;
using enum CombineTypes::TCombineByType;
using enum CombineTypes::TDetectBlankMode;

// First (X) and last (Y) character of the compared part of the names; 0 and 0: the whole name.
struct TNamePartInterval
{
    int X = 0;
    int Y = 0;
};

class TCombineProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(CombineTypes::TCombineByType CombineBy READ CombineBy WRITE SetCombineBy)
    Q_PROPERTY(CombineTypes::TDetectBlankMode DetectBlankMode MEMBER FDetectBlankMode)
    Q_PROPERTY(int BlankFileSizeLimit MEMBER FBlankFileSizeLimit)
    Q_PROPERTY(QString NamePartIntervalStr READ NamePartIntervalStr WRITE SetNamePartIntervalStr)
    Q_PROPERTY(QString CompareWords MEMBER FCompareWords)
    Q_PROPERTY(QString WordDelimiters MEMBER FWordDelimiters)
    Q_PROPERTY(int Pages MEMBER FPages)
public:
    // AOwner: the option set whose CombineFiles follows CombineBy (may be null).
    explicit TCombineProperties(TCustomProperties *AOwner);

    TCombineByType CombineBy() const { return FCombineBy; }
    // Also sets the owner's CombineFiles flag to whether the value is byOneFile.
    void SetCombineBy(TCombineByType Value);
    TDetectBlankMode DetectBlankMode() const { return FDetectBlankMode; }
    void SetDetectBlankMode(TDetectBlankMode Value) { FDetectBlankMode = Value; }
    int BlankFileSizeLimit() const { return FBlankFileSizeLimit; }
    void SetBlankFileSizeLimit(int Value) { FBlankFileSizeLimit = Value; }
    // "X,Y" while grouping by name part with a range set; else empty.
    QString NamePartIntervalStr() const;
    // Splits at "," or "-"; a missing or wrong number reads 0. Both set: grouping by name part.
    void SetNamePartIntervalStr(const QString &Value);
    QString CompareWords() const { return FCompareWords; }
    void SetCompareWords(const QString &Value) { FCompareWords = Value; }
    QString WordDelimiters() const { return FWordDelimiters; }
    void SetWordDelimiters(const QString &Value) { FWordDelimiters = Value; }
    int Pages() const { return FPages; }
    void SetPages(int Value) { FPages = Value; }

    TNamePartInterval NamePartInterval() const { return FNamePartInterval; }
    void SetNamePartInterval(const TNamePartInterval &Value) { FNamePartInterval = Value; }
    // The characters 1 to 121 that are neither letters nor digits.
    QString NonAlphaNumeric() const { return FNonAlphaNumeric; }
    TCustomProperties *Owner() const { return FOwner; }

private:
    TCustomProperties *FOwner;
    TCombineByType FCombineBy = byNone;
    TDetectBlankMode FDetectBlankMode = dbmFileSize;
    int FBlankFileSizeLimit = 1000;
    QString FCompareWords;
    QString FWordDelimiters = QStringLiteral(",.; -_");
    int FPages = 0;
    TNamePartInterval FNamePartInterval;
    QString FNonAlphaNumeric;
};
