// An option set owning the paper and PDF options, and helpers that reach properties by
// their dotted key paths and store sets in a settings file.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/Core/Formats/PaperProp.h"

#include <QMap>
#include <QString>

class TFormatsTestOwner : public TCustomProperties
{
    Q_OBJECT
public:
    enum TTestConvertType { tctDOC, tctPDF, tctTIFF, tctJPG };
    Q_ENUM(TTestConvertType)

private:
    Q_PROPERTY(TTestConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TPaperProperties *Paper READ Paper)
    Q_PROPERTY(TPDFFileProperties *PDF READ PDF)

public:
    explicit TFormatsTestOwner(TPropertiesCreateMode Mode = pcmCreate)
        : TCustomProperties(Mode), FPaper(new TPaperProperties(this)), FPDF(new TPDFFileProperties(this))
    {
    }
    TTestConvertType ConvertType() const { return FConvertType; }
    void SetConvertType(TTestConvertType Value) { FConvertType = Value; }
    TPaperProperties *Paper() const { return FPaper; }
    TPDFFileProperties *PDF() const { return FPDF; }

private:
    TTestConvertType FConvertType = tctDOC;
    TPaperProperties *FPaper;
    TPDFFileProperties *FPDF;
};

namespace formatstest {

// The object and property a dotted path ends on; fails the test when it does not resolve.
struct PropRef
{
    QObject *Obj = nullptr;
    PPropInfo Prop = nullptr;
};
PropRef resolve(QObject *Root, const QString &Path);
void setByPath(QObject *Root, const QString &Path, const QString &Value);
QString getByPath(QObject *Root, const QString &Path);

// Every readable non-object property by dotted path, nested objects included.
QMap<QString, QString> snapshot(const QObject *Obj);

// Stores the set under "Options" in a new settings file, and loads one from it.
void saveToFile(TCustomProperties *Set, const QString &FileName);
void loadFromFile(TCustomProperties *Set, const QString &FileName);

} // namespace formatstest
