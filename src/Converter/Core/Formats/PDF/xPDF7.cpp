#include "Converter/Core/Formats/PDF/xPDF7.h"

const char *const PDFCompanyName = "Brevandi";

TPDFInfoProperties::TPDFInfoProperties(bool IsNull, QObject *Parent) : TPersistent(Parent)
{
    const QString name = IsNull ? QStringLiteral(" ") : QString::fromLatin1(PDFCompanyName);
    Author = name;
    Creator = name;
    Producer = name;
}

bool TPDFInfoProperties::IsInfo() const
{
    const QString company = QString::fromLatin1(PDFCompanyName);
    return (!Author.isEmpty() && Author != company) || !FTitle.isEmpty() || !Subject.isEmpty() ||
           !Keywords.isEmpty() || (!Creator.isEmpty() && Creator != company);
}
