/*
 * Asks for a new file name after a failed rename and reports the choice in two ways: a result
 * code, and fields written back into the request. The constructor lays out the dialog and gives
 * each button its modal result. Run fills the controls from the request, waits for the user and
 * translates that modal result.
 */
#include "Converter/Core/Window/guiRename.h"

#include "Converter/Core/Window/DialogUtil.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {

// Skip All has no standard modal result of its own.
constexpr int mrSkipAll = 12;

} // namespace

TGUIRenameDialog::TGUIRenameDialog(QWidget *Parent) : TCustomGUIDialog(Parent)
{
    setObjectName(QStringLiteral("GUIRenameDialog"));
    setWindowTitle(QStringLiteral("Rename file"));
    setFixedSize(341, 140);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(12, 4, 48, 48);
    Image1->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));

    Label1 = new QLabel(QStringLiteral("Can not rename file"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(PixelFont(QStringLiteral("Tahoma"), 16, true));
    Label1->move(112, 6);
    Label1->adjustSize();

    lbError = new QLabel(this);
    lbError->setObjectName(QStringLiteral("lbError"));
    // Error text may contain characters such as "<", which automatic format detection could take
    // for markup.
    lbError->setTextFormat(Qt::PlainText);
    lbError->setFont(PixelFont(QStringLiteral("Tahoma"), 11));
    lbError->setAlignment(Qt::AlignCenter);
    lbError->setWordWrap(true);
    lbError->setGeometry(68, 29, 265, 26);
    QPalette red = lbError->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbError->setPalette(red);

    edFileName = new QLineEdit(this);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setGeometry(16, 64, 317, 21);

    // The modal result given here is what exec() returns in Run, so the values must match the
    // cases there.
    auto button = [this](const char *Name, const char *Caption, int Left, int Result) {
        auto *b = new QPushButton(QString::fromLatin1(Caption), this);
        b->setObjectName(QString::fromLatin1(Name));
        b->setGeometry(Left, 104, 75, 25);
        // Dialog buttons are auto-default unless told otherwise, and a focused one would then take
        // over Enter from Retry.
        b->setAutoDefault(false);
        SetModalResult(this, b, Result);
        return b;
    };
    bnRetry = button("bnRetry", "&Retry", 16, mrRetry);
    bnSkip = button("bnSkip", "&Skip", 97, mrIgnore);
    btnSkipAll = button("btnSkipAll", "Skip &All", 177, mrSkipAll);
    bnCancel = button("bnCancel", "&Cancel", 258, mrCancel);
    // Enter in the name field therefore retries with the edited name.
    bnRetry->setDefault(true);
    // Esc closes through reject(), which answers Cancel as the Cancel button does.

    FormCreate();
}

int TGUIRenameDialog::Run(QObject *, void *Data)
{
    // Not const, because the answer is written back into the caller's request. It may be null; the
    // dialog then still runs and only the code is returned.
    auto *request = static_cast<TGUIRenameData *>(Data);
    if (request) {
        lbError->setText(request->ErrorText);
        edFileName->setText(request->FileName);
        // Cleared before the dialog opens, so a request used a second time does not carry an old
        // Skip All.
        request->ApplyToAll = false;
    }
    edFileName->setFocus();
    switch (exec()) {
    case mrRetry:
        // The name is written back only on Retry and is not checked here; even an empty text is
        // passed on.
        if (request)
            request->FileName = edFileName->text();
        return crOK;
    case mrIgnore:
        return crSkip;
    case mrSkipAll:
        // Skip and Skip All return the same code, so this flag is the only thing that tells them
        // apart.
        if (request)
            request->ApplyToAll = true;
        return crSkip;
    default:
        return crCancel;
    }
}

void registerGUIRename()
{
    GUIObjectManager().RegisterGUI(guiRenameDialog,
                                   GUIClassOf<TGUIRenameDialog>(QStringLiteral("TGUIRenameDialog")));
}
