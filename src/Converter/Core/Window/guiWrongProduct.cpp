/*
 * Shows the unsupported-file dialog for a task and maps its Ignore result to skip and everything
 * else to cancel.
 */
#include "Converter/Core/Window/guiWrongProduct.h"

#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/InvalidProductDlg.h"

namespace gui {

int TGUIWrongProduct::Execute(QObject *, void *Data)
{
    // The leading :: is needed: inside this namespace the plain name means the handler class, not
    // the data record.
    const auto *record = static_cast<const ::TGUIWrongProduct *>(Data);
    // A missing record still shows the dialog, with an empty file name.
    const QString file = record ? record->FileName : QString();
    return ShowInvalidProductDialog(file, true) == mrIgnore ? crSkip : crCancel;
}

} // namespace gui

void registerGUIWrongProduct()
{
    GUIObjectManager().RegisterGUI(guiWrongProduct,
                                   GUIClassOf<gui::TGUIWrongProduct>(QStringLiteral("TGUIWrongProduct")));
}
