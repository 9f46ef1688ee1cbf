// Summary properties of documents (title, subject, author, keywords, comment, pages), read by
// small readers chosen by the file's content: PDF, Office Open XML, OpenDocument and OLE2
// compound documents. Documents are outside input: every reader works within a size and time
// budget, and any failure gives empty values.
#pragma once
#include <QString>

struct TDocProps
{
    QString Title;
    QString Subject;
    QString Author;
    QString Keywords;
    QString Comment;
    int PageCount = 0; // 0 when unknown
};

// Limits on what one document may cost.
struct TDocPropsLimits
{
    qint64 MaxXmlMember = qint64(1) << 20;    // inflated bytes of one XML member
    qint64 MaxSummaryStream = 256 * 1024;     // bytes of an OLE2 summary-information stream
    int MaxZipEntries = 10000;                // headers looked at in a zip container
    qint64 MaxPdfRecovery = qint64(64) << 20; // larger damaged PDFs are not reconstructed
    int TimeBudgetMs = 5000;
};

// Whether a file of this name is of a type that can hold summary properties (documents, PDF,
// installer packages), told by its extension as the desktop tells a file's type; other files
// are not opened for them.
bool CanHoldDocProps(const QString &FileName);

// Properties of a file; a file of another kind, or one that cannot be read within the limits,
// gives empty values and a page count of 0.
TDocProps ReadDocProps(const QString &FileName, const TDocPropsLimits &Limits = TDocPropsLimits());
