/*
 * Looks the PDF options up again at every Prepare; a property of another type counts as absent.
 */
#include "Converter/Core/Formats/frCommonPDFFile.h"

#include "Common/cmProp.h"

void TCommonPDFFileWizardFrame::Prepare()
{
    TCommonWizardFrame::Prepare();
    TCustomProperties *props = Properties();
    FPDF = props ? qobject_cast<TPDFFileProperties *>(props->FindProperty(QStringLiteral("PDF"))) : nullptr;
}
