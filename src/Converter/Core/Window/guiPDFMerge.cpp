/*
 * Reduces the report of a PDF join to the inputs that finally failed and shows them in one
 * warning. PDFMergeFailures does the selection without any window, and Execute opens the dialog
 * only when its list is not empty.
 */
#include "Converter/Core/Window/guiPDFMerge.h"

#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/xTaskDialog.h"
#include "Platform/GetText.h"

#include <QHash>

// If "a" fails in the first chunk and succeeds in the second, it is left out; if "b" fails in
// both, it appears once with the second reason.
QStringList PDFMergeFailures(const TGUIPDFMergeData &Data)
{
    // A report holds a line per input for every merge attempt: the last line of a name says how
    // it ended.
    QStringList order;
    // A hash has no stable order, so the list beside it records where each name first appeared.
    QHash<QString, QString> last;
    for (const TGUIPDFMergeChunk &chunk : Data.Data) {
        // Files and Status are parallel lists: line i of one belongs to line i of the other.
        const QStringList files = chunk.Files.split(u'\n');
        const QStringList status = chunk.Status.split(u'\n');
        for (qsizetype i = 0; i < files.size(); ++i) {
            // A trailing line break yields an empty last piece, which is no file.
            if (files.at(i).isEmpty())
                continue;
            if (!last.contains(files.at(i)))
                order << files.at(i);
            // Overwrites the earlier status. If Status has fewer lines than Files, value() gives
            // an empty string instead of reading out of range.
            last.insert(files.at(i), status.value(i));
        }
    }
    QStringList failures;
    for (const QString &name : std::as_const(order))
        if (!IsMergeSuccess(last.value(name)))
            failures << name + QStringLiteral(": ") + last.value(name);
    return failures;
}

int TGUIPDFMerge::Execute(QObject *, void *Data)
{
    const auto *report = static_cast<const TGUIPDFMergeData *>(Data);
    if (!report)
        return crOK;
    const QStringList failures = PDFMergeFailures(*report);
    // Every input made it in the end, so the user is not interrupted.
    if (failures.isEmpty())
        return crOK;
    TTaskDialog dialog;
    dialog.Inst = _(QStringLiteral("These files could not be joined into one PDF:"));
    dialog.Content = failures.join(u'\n');
    if (!report->Info.isEmpty())
        dialog.Info = report->Info;
    dialog.Execute(TCommonButtons(cbOK), mrOk, TTaskDialogFlag::tdfAllowDialogCancellation, tiWarning);
    return crOK;
}

void registerGUIPDFMerge()
{
    GUIObjectManager().RegisterGUI(guiPDFMerge, GUIClassOf<TGUIPDFMerge>(QStringLiteral("TGUIPDFMerge")));
}
