// Fixtures and readers for the joining tests: PDFs with outlines, the outline, page texts and
// link targets of a file as qpdf and pdftotext see them, and stand-in programs.
#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace pdfjoin {

struct TOutlineEntry
{
    const char *Title;
    int Page;
    int Level; // 0 top level; 1 under the last entry of level 0
};

// A text PDF of Pages pages with the given outline.
void makeOutlinedPdf(const QString &FileName, int Pages, const std::vector<TOutlineEntry> &Outline);
// The outline as "  title@page" lines (two blanks per level).
QStringList outlineLines(const QString &FileName, const QString &Password = QString());
// qpdf --show-object of a reference such as "4 0 R".
QString rawObjectText(const QString &FileName, const QString &Reference);
// qpdf --check finds nothing to report.
bool qpdfCheck(const QString &FileName, const QString &Password = QString());
// pdftotext's text of each page.
QStringList pageTexts(const QString &FileName, const QString &Password = QString());
// Pages (from 1) that the link annotations of page Page lead to, in order (0: nowhere); named
// destinations are looked up in the file's catalog.
std::vector<int> linkTargets(const QString &FileName, int Page);
// An executable shell script.
void writeScript(const QString &FileName, const QString &Body);
// Whether a killed process is gone (ended, or a zombie only its parent still has to collect);
// waits a little for the kernel to finish the kill.
bool processGone(qint64 Pid);

} // namespace pdfjoin
