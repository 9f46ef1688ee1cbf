/*
 * Registers the wizard pages for destinations, paper, PDF options and the finish by calling each
 * page's own register function in turn; a new page needs its header included here and one more
 * call.
 */
#include "Converter/Core/Formats/WizardPages.h"

#include "Converter/Core/Formats/frPDFCompression.h"
#include "Converter/Core/Formats/frPDFEncryption.h"
#include "Converter/Core/Formats/frWizardFile.h"
#include "Converter/Core/Formats/frWizardFinish.h"
#include "Converter/Core/Formats/frWizardFolder.h"
#include "Converter/Core/Formats/frWizardPDFDocInfo.h"
#include "Converter/Core/Formats/frWizardPDFSign.h"
#include "Converter/Core/Formats/frWizardPaperMargin.h"
#include "Converter/Core/Formats/frWizardPaperSize.h"

void registerWizardPages()
{
    registerWizardFile();
    registerWizardFolder();
    registerWizardPaperSize();
    registerWizardPaperMargin();
    registerWizardPDFDocInfo();
    registerPDFCompression();
    registerPDFEncryption();
    registerWizardPDFSign();
    registerWizardFinish();
}
