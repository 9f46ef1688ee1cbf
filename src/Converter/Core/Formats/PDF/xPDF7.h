// PDF document helpers shared by the PDF options and the PDF routines: the PDF/A levels
// and the document-information options.
#pragma once
#include "Common/xRtti.h"

#include <QObject>
#include <QString>

namespace PDFDocTypes {
Q_NAMESPACE

enum TPDFA_Ver { pdfa_none, pdfa_1b, pdfa_2b, pdfa_2u, pdfa_3b, pdfa_3u };
Q_ENUM_NS(TPDFA_Ver)

enum TPageUnits { dpuMM, dpuInch };
Q_ENUM_NS(TPageUnits)

} // namespace PDFDocTypes

using PDFDocTypes::TPageUnits;
using PDFDocTypes::TPDFA_Ver;
using enum PDFDocTypes::TPDFA_Ver;
using enum PDFDocTypes::TPageUnits;

// Written into the documents as author, creator and producer when nothing else is given.
extern const char *const PDFCompanyName;

// Document information written into PDF outputs.
class TPDFInfoProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString Author MEMBER Author)
    Q_PROPERTY(QString Creator MEMBER Creator)
    Q_PROPERTY(QString Keywords MEMBER Keywords)
    Q_PROPERTY(QString Subject MEMBER Subject)
    Q_PROPERTY(QString Title READ GetTitle WRITE SetTitle)
    Q_PROPERTY(QString Producer MEMBER Producer)
    Q_PROPERTY(bool SaveDocInfo MEMBER SaveDocInfo)

public:
    // Author, creator and producer are one blank with IsNull, else the company name.
    explicit TPDFInfoProperties(bool IsNull, QObject *Parent = nullptr);

    // Anything set beyond what the program fills in itself.
    bool IsInfo() const;

    QString GetTitle() const { return FTitle; }
    void SetTitle(const QString &Value) { FTitle = Value; }

    QString Author;
    QString Creator;
    QString Keywords;
    QString Subject;
    QString Producer;
    bool SaveDocInfo = true;

private:
    QString FTitle;
};
