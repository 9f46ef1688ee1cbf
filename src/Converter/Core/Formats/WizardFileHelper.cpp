/*
 * Checks the output names and folders typed into wizard pages, proposes default names and builds
 * the small controls that go with them. CheckPath holds the rules common to both kinds of target;
 * CheckFileName and CheckFolder run it first and then add their own. ValidateFileName fills in a
 * name and calls CheckFileName to steer round clashes. Error texts come back already translated,
 * and an empty one means success.
 */
#include "Converter/Core/Formats/WizardFileHelper.h"

#include "Common/FileList.h"
#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/cmDestination.h"
#include "Platform/GetText.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStorageInfo>
#include <QToolButton>

namespace {

bool isOpticalFileSystem(const QByteArray &Type)
{
    return Type == "iso9660" || Type == "udf";
}

// The nearest folder of Path (itself or an ancestor) that exists.
QString nearestExistingFolder(const QString &Path)
{
    QString folder = ExtractPathPart(Path);
    // Climbs one level at a time: for "/mnt/cd/new/a.pdf" without a "new" folder it ends at
    // "/mnt/cd/". The trailing slash is dropped first so that the next cut removes a folder name,
    // and the size test stops the climb at the root.
    while (folder.size() > 1 && !QFileInfo(folder).isDir())
        folder = ExtractPathPart(ExcludeTrailingDelimiter(folder));
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

// The option set of the wizard page an edit sits on.
TCustomProperties *pagePropertiesOf(QWidget *Edit)
{
    for (QWidget *w = Edit; w; w = w->parentWidget())
        if (auto *page = qobject_cast<TCommonWizardFrame *>(w))
            return page->Properties();
    return nullptr;
}

// Unlike ListFolder, falls back to the default folder and not to that of the first file. The
// result ends with a delimiter so that a name can be appended.
QString folderForButton(TCustomProperties *Properties)
{
    if (!Properties)
        return QString();
    QString folder = Properties->List()->BasePath();
    if (folder.isEmpty())
        folder = Properties->GetDefaultFolder();
    return IncludeTrailingDelimiter(folder);
}

// A folder that does not exist is not reported, since an output folder may be created later.
bool existingFolderReadOnly(const QString &Folder)
{
    return !Folder.isEmpty() && QFileInfo(Folder).isDir() && IsFolderReadOnly(Folder);
}

} // namespace

// Hands out a reference to one shared function, so assigning to it changes the lookup for every
// later CheckPath call.
TFileSystemTypeProbe &FileSystemTypeProbe()
{
    static TFileSystemTypeProbe probe = [](const QString &Folder) {
        return QStorageInfo(Folder).fileSystemType();
    };
    return probe;
}

QString ListFolder(TCustomProperties *Properties)
{
    if (!Properties)
        return QString();
    TFileList *list = Properties->List();
    QString folder = list->BasePath();
    if (folder.isEmpty() && list->Count() > 0)
        folder = ExtractPathPart(list->GetPath(0));
    return folder;
}

// --- TWizardPathHelper

bool TWizardPathHelper::CheckPath(const QString &Text, QString &Error)
{
    Error.clear();
    if (Text.trimmed().isEmpty())
        Error = QStringLiteral("File name can not be empty");
    else if (std::any_of(Text.begin(), Text.end(), [](QChar c) {
                 return c.unicode() < 32 || c == u'"' || c == u'<' || c == u'>' || c == u'|';
             }))
        Error = QStringLiteral("Invalid characters in the path");
    else if (!Text.startsWith(u'/'))
        Error = QStringLiteral("Invalid path");
    else {
        // The top-level folder stands for the drive.
        const qsizetype second = Text.indexOf(u'/', 1);
        // "/mnt/out/a.pdf" needs "/mnt/" to exist, while deeper folders may be missing. "/a.pdf"
        // has no second slash and skips this test.
        if (second > 1 && !QFileInfo(Text.left(second + 1)).isDir())
            Error = QStringLiteral("Invalid drive");
        else if (isOpticalFileSystem(FileSystemTypeProbe()(nearestExistingFolder(Text))))
            Error = QStringLiteral("Can not write files to CD-ROM");
    }
    if (!Error.isEmpty())
        Error = _(Error);
    return Error.isEmpty();
}

// --- TWizardFileHelper

bool TWizardFileHelper::CheckFileName(const QString &Text, TCustomProperties *Properties, QString &Error)
{
    // Returned as it is, because CheckPath has already translated its message.
    if (!CheckPath(Text, Error))
        return false;
    if (Text.endsWith(u'/'))
        Error = QStringLiteral("Please, point out the file name");
    else if (existingFolderReadOnly(ExtractPathPart(Text)))
        Error = QStringLiteral("Can not create files in this folder");
    else if (QFileInfo(Text).isDir())
        Error = QStringLiteral("The folder with such name already exists");
    else if (Properties) {
        TFileList *list = Properties->List();
        // The whole list is compared, since the output could otherwise replace a source further
        // down.
        for (int i = 0; i < list->Count(); ++i)
            if (IsSameFile(Text, list->GetPath(i))) {
                Error = QStringLiteral("Can not convert file to itself");
                break;
            }
    }
    if (!Error.isEmpty())
        Error = _(Error);
    return Error.isEmpty();
}

QString TWizardFileHelper::PrepareName(const QString &Name)
{
    // "/out/b.pdf" becomes "/out/b (converted).pdf". The extension is taken as whatever follows
    // noExt, so noExt must be a prefix of Name. A second call adds the suffix again.
    const QString noExt = ExtractFileNameNoExt(Name, true);
    return noExt + QStringLiteral(" (") + _(QStringLiteral("converted")) + u')' + Name.mid(noExt.size());
}

void TWizardFileHelper::ExecuteFileDialog(TButtonEdit *Edit, TCustomProperties *Properties)
{
    if (!Edit || !Properties)
        return;
    // The dot is removed because the filter adds its own: "pdf" gives "pdf files (*.pdf);;Any file
    // (*)" when untranslated.
    QString ext = Properties->DefaultExt();
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    const QString filter = _(QStringLiteral("%s files")).replace(QStringLiteral("%s"), ext) +
                           QStringLiteral(" (*.") + ext + QStringLiteral(");;") +
                           _(QStringLiteral("Any file")) + QStringLiteral(" (*)");
    QString name = Edit->text();
    if (!GlobalFilePicker()->SaveFileName(Edit, QString(), filter, ext, name))
        return;
    Edit->setText(ext.isEmpty() ? name : AddDefaultExt(name, ext));
}

void TWizardFileHelper::ValidateFileName(TButtonEdit *Edit, TCustomProperties *Properties,
                                         const QString &Folder)
{
    if (!Edit || !Properties)
        return;
    // A text that already names a file is left alone, valid or not; only an empty one or one that
    // names a folder gets a default.
    const QString current = Edit->text();
    if (!current.isEmpty() && !current.endsWith(u'/') && !current.endsWith(u':') &&
        !QFileInfo(current).isDir())
        return;
    TFileList *list = Properties->List();
    QString name;
    if (list->Count() > 0) {
        // A list that starts with "/home/docs/a.tif" suggests "docs". A file directly under the
        // root has no folder name to offer, so its own name is used.
        name = ExtractNamePart(ExcludeTrailingDelimiter(ExtractPathPart(list->GetPath(0))));
        if (name.isEmpty() || name == QStringLiteral("/"))
            name = ExtractNamePart(list->GetPath(0));
    }
    QString ext = Properties->DefaultExt();
    if (!ext.isEmpty() && !ext.startsWith(u'.'))
        ext.prepend(u'.');
    name = ChangeFileExt(name, ext);
    const QString base = Folder.isEmpty() ? Properties->GetDefaultFolder() : Folder;
    QString text = IncludeTrailingDelimiter(base) + name;
    const QString toItself = _(QStringLiteral("Can not convert file to itself"));
    const QString folderExists = _(QStringLiteral("The folder with such name already exists"));
    QString error;
    // Only these two errors can be cured by another name. On others, such as a read-only folder,
    // the loop ends and the text is set anyway. The comparison works because both sides went
    // through the same translation.
    while (!CheckFileName(text, Properties, error) && (error == toItself || error == folderExists))
        text = PrepareName(text);
    Edit->setText(text);
}

void TWizardFileHelper::AddCurrentFolderButton(TButtonEdit *Edit)
{
    QToolButton *button = Edit->addButton(QStringLiteral("."));
    button->setObjectName(QStringLiteral("bnCurrentFolder"));
    // Edit is also the connection's context, so the captured pointer is not used once Edit is
    // destroyed. The page is looked up at the click, so Edit may be placed on its page after this
    // call.
    QObject::connect(button, &QToolButton::clicked, Edit, [Edit] {
        TCustomProperties *props = pagePropertiesOf(Edit);
        if (!props)
            return;
        Edit->setText(folderForButton(props) + ExtractNamePart(Edit->text()));
    });
}

// --- TWizardFolderHelper

bool TWizardFolderHelper::CheckFolder(const QString &Text, TCustomProperties *Properties, QString &Error)
{
    (void)Properties;
    // A blank text stays blank: with a "/" added it would pass for a path.
    const QString folder = Text.trimmed().isEmpty() ? Text : IncludeTrailingDelimiter(Text);
    // With the slash added the folder itself is tested: "/out" becomes "/out/" and fails if no
    // such top-level folder exists, while a missing "/mnt/new" passes the drive test as long as
    // "/mnt" exists.
    if (!CheckPath(folder, Error))
        return false;
    if (existingFolderReadOnly(folder))
        Error = _(QStringLiteral("Can not create files in this folder"));
    return Error.isEmpty();
}

void TWizardFolderHelper::AddCurrentFolderButton(TButtonEdit *Edit)
{
    QToolButton *button = Edit->addButton(QStringLiteral("."));
    button->setObjectName(QStringLiteral("bnCurrentFolder"));
    QObject::connect(button, &QToolButton::clicked, Edit, [Edit] {
        if (TCustomProperties *props = pagePropertiesOf(Edit))
            Edit->setText(folderForButton(props));
    });
}

bool OffersCopyDateStamps(const TCustomProperties *Properties)
{
    // testFlags wants both options set, not just one of them.
    return Properties && Properties->PropertyOptions().testFlags(potFiles | potFileDestination);
}

QLabel *NewErrorLabel(QWidget *Parent)
{
    auto *label = new QLabel(Parent);
    label->setObjectName(QStringLiteral("lbError"));
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(pal);
    return label;
}

QLabel *NewNoteLabel(QWidget *Parent)
{
    auto *label = new QLabel(Parent);
    label->setObjectName(QStringLiteral("lbNote"));
    label->setWordWrap(true);
    // Stays hidden until ShowFolderNote has something to say.
    label->hide();
    return label;
}

void ShowFolderNote(QLabel *Note, const QString &Folder)
{
    const QString folder = Folder.trimmed();
    // A blank folder does not count as missing; its note is emptied and hidden.
    const bool missing = !folder.isEmpty() && !QFileInfo(folder).isDir();
    Note->setText(missing ? _(QStringLiteral("The folder does not exist yet; it will be created."))
                          : QString());
    Note->setVisible(missing);
}
