// The main window's convert road and its entries: the converter buttons, paused work,
// automation, printing, reports, and drops on the window, the tree, the page or a button.
#include "Converter/Core/Window/MainForm.h"

#include "Common/FileEnum.h"
#include "Common/FileList.h"
#include "Common/MessageBusIntf.h"
#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xAbort.h"
#include "Common/xFileUtil.h"
#include "Common/xLogFile.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Formats/AutomateEntry.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Formats/PrintProp.h"
#include "Converter/Core/Formats/PrinterBackEnd.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/AdvFilterDlg.h"
#include "Converter/Core/Window/InvalidProductDlg.h"
#include "Converter/Core/Window/LogDlg.h"
#include "Converter/Core/Window/MainFormShared.h"
#include "Converter/Core/Window/OptionsDlg.h"
#include "Converter/Core/Window/PrintHook.h"
#include "Converter/Core/Window/ShellTree.h"
#include "Converter/Core/Window/TarvunoToolbar.h"
#include "Converter/Core/Window/frBrowse.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmPausedWork.h"
#include "Converter/Core/cmTaskController.h"
#include "Converter/Core/dmProject.h"
#include "Converter/Core/frInfo.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <QWidgetAction>

using namespace MainFormShared;

// --- Convert road

void TSubMainForm::RunRoad(const std::function<void()> &Road, bool Held)
{
    if (FRoadRunning && !Held)
        return; // one road at a time: a second request while one runs is refused
    FRoadRunning = true;
    setEnabled(false);
    // GuardAction swallows whatever the road throws, so the two lines below run after a failed
    // road too; otherwise the window would stay disabled and later roads would be refused.
    GuardAction(Road);
    setEnabled(true);
    FRoadRunning = false;
}

// Runs Action and turns an exception into one logged message box. EAbort passes in silence, so
// code that has already told the user can end a road by throwing it.
void TSubMainForm::GuardAction(const std::function<void()> &Action)
{
    QString error;
    try {
        Action();
        return;
    } catch (const EAbort &) {
        return; // the user cancelled, or was told already
    } catch (const std::exception &E) {
        // what() is read as UTF-8, which matches the toStdString() used where this unit builds its
        // own exception texts.
        error = QString::fromUtf8(E.what());
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    // An unknown target, a failed check or a broken writer: tell the user rather than end the
    // program.
    qCWarning(lcMainForm) << error;
    ShowPrompt(error, mtError);
}

// The null class makes StartConvert fall back to the default properties class, the one whose files
// come from PrepareFileList.
void TSubMainForm::ConvertItemClick(TxmlNode *Node)
{
    RunRoad([this, Node] { StartConvert(Node, nullptr); });
}

// Takes one road from settings to result: load options, make the log, collect files, check them,
// run the wizard, convert. Returns false where the road stops without an error; other failures
// leave as exceptions for GuardAction to show.
bool TSubMainForm::StartConvert(TxmlNode *Node, TPropertiesClass PropertiesClass)
{
    if (!PropertiesClass)
        PropertiesClass = DefaultPropertiesClass();
    if (!PropertiesClass)
        throw EAssertionFailed("PropertiesClass not defined");
    // Compared after the fallback above, so a null class and an explicitly passed default class
    // take the same branches below.
    const bool defaultClass = PropertiesClass == DefaultPropertiesClass();
    const QString key = settingsKeyOf(PropertiesClass);
    // newInstance() gives a plain QObject; the cast yields null when the class is not a
    // TCustomProperties, and the road stops there.
    std::unique_ptr<TCustomProperties> props(
        qobject_cast<TCustomProperties *>(PropertiesClass->newInstance()));
    if (!props)
        throw EAssertionFailed("PropertiesClass not defined");
    TProjectData *p = project();
    IXMLIniPtr ini = p ? p->DesktopIni() : IXMLIniPtr();
    // Saved settings are loaded before the log name and the convert type are set, so this run's
    // own values win over stored ones.
    if (ini) {
        TXMLIniKeyGuard guard(ini);
        if (ini->OpenKey(key, false))
            props->LoadFromIni(ini);
    }

    // The log: the first free number in the log folder, the file made at once so that a second
    // road cannot take the same name.
    const QString logFolder =
        p && p->GlobalOptions() ? p->GlobalOptions()->LogPath() : IncludeTrailingDelimiter(GetTempFolder());
    ForceFolder(logFolder);
    QString logName;
    // NewOnly makes open() fail when the file already exists, so a name taken between the lookup
    // and the open costs one attempt and the next number is tried. After 100 failures, for example
    // in a folder that cannot be written, the road gives up.
    for (int attempt = 0; attempt < 100 && logName.isEmpty(); ++attempt) {
        const QString candidate =
            GetUniqueNumberedName(logFolder + ProductId() + QStringLiteral(" ????.log"));
        QFile f(candidate);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            logName = candidate;
    }
    if (logName.isEmpty())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\"").arg(logFolder + ProductId()).toStdString());
    props->SetLogFileName(logName);
    props->SetLogVerbosity(lvDetail);
    // A road that converts nothing (no files, a refused file, a cancelled wizard or collection,
    // an error) leaves no log behind, log folder or not.
    bool started = false;
    // The log is let go before its file is removed, because some platforms refuse to delete a file
    // that is still open.
    const auto dropLog = [&] {
        props->SetLog(nullptr);
        QFile::remove(logName);
    };
    // A scope guard built from unique_ptr: "this" is merely a non-null pointer that makes the
    // deleter run, and the window is not deleted. Declared after props, it is destroyed first, so
    // dropLog still finds the properties alive. It reads started at the moment of leaving.
    const std::unique_ptr<void, std::function<void(void *)>> logGuard(this, [&](void *) {
        if (!started)
            dropLog();
    });

    // An empty value is still passed on for the default class. Another class keeps its own convert
    // type then, as with the node from BuildReport, which carries no value.
    const QString value = attr(Node, "value");
    if (!value.isEmpty() || defaultClass)
        props->SetConvertTypeStr(value);

    bool ok = false;
    try {
        ok = defaultClass ? PrepareFileList(props.get(), Node) : PrepareReport(props.get(), Node);
    } catch (const EReadError &E) {
        // A source that cannot be read is told as information here and ends the road quietly,
        // instead of reaching GuardAction and its error box.
        showInfo(QString::fromUtf8(E.what()));
        ok = false;
    }
    if (!ok)
        return false;
    const QString wizardName = p && Node ? p->FindWizard(Node) : QString();
    TxmlNode *extWizard = Node ? Node->Find("wizard") : nullptr;
    // A substring test without regard to case: a node whose options contain "nofiles" may go on
    // with an empty list, and both empty-list checks below are skipped for it.
    const bool noFiles = attr(Node, "options").contains(QLatin1String("nofiles"), Qt::CaseInsensitive);
    // The browse frame is asked only when preparation left the list empty, so dropped or checked
    // files take precedence over the page's selection.
    if (props->List()->Count() == 0 && !noFiles)
        if (TBrowseFrame *frame = BrowseFrame())
            frame->PopulateListEx(props.get());
    // Called before the count is taken again, so a list changed in this step is judged by its
    // final content.
    FileListReady(props.get());
    if (props->List()->Count() == 0 && !noFiles) {
        showInfo(_(QStringLiteral("No files selected")));
        return false;
    }

    if (defaultClass) {
        QString invalid;
        // The order matters: the destination is set up only after the project has accepted the
        // files, and invalid receives the name the dialog below shows.
        bool go = p && p->CanConvertFiles(props->List(), invalid) && props->InitDestination();
        if (!go && props->List()->Count() > 0) {
            if (invalid.isEmpty())
                invalid = props->List()->GetFile(0);
            if (ShowInvalidProductDialog(invalid, IsPrimaryFilter()) == 5) {
                // Refiltering may leave nothing to convert, so the count is checked again before
                // the destination is set up for the remaining files.
                p->RefilterList(props->List());
                go = props->List()->Count() > 0 && props->InitDestination();
            }
        }
        if (!go)
            return false;
        // Published once files and destination are settled but before the wizard opens, so
        // subscribers meet the option set ahead of the user's last choices.
        if (IMessageBusEx *bus = GlobalMessageBus()) {
            Variant v;
            ObjectToVariant(props.get(), v);
            bus->Publish(QStringLiteral("properties.init"), v);
        }
    } else if (!CheckProperties(props.get())) {
        return false;
    }

    bool result = true;
    // Each start notice needs its stop notice: the catch below sends it before rethrowing, and the
    // normal way sends it after the block.
    NotifyFrames(cnStartConvert);
    try {
        if (RunWizard(wizardName, props.get(), extWizard)) {
            // From here the guard leaves the log file alone; ExecuteConversion decides whether it
            // stays.
            started = true;
            // Saved before the conversion starts, so the choices made in the wizard are kept even
            // if the run then fails.
            if (ini) {
                TXMLIniKeyGuard guard(ini);
                if (ini->OpenKey(key, true)) {
                    props->SaveToIni(ini);
                    ini->Flush();
                }
            }
            // A wizard that describes an automation project writes it instead of converting.
            if (::CreateAutomationProject(props.get(), ReportSource())) {
                // Nothing was converted: clearing started lets the guard remove the log, and the
                // false result skips ConversionDone.
                started = false;
                result = false;
            } else
                result = ExecuteConversion(Node, props.get());
        }
    } catch (...) {
        NotifyFrames(cnStopConvert);
        throw;
    }
    NotifyFrames(cnStopConvert);
    if (result)
        ConversionDone(props.get());
    return result;
}

// Runs the converter on this thread of control and deals with what follows: gone sources, the
// destination, the log. Returns false after a create or read error it has shown itself; other
// exceptions go on to the caller.
bool TSubMainForm::ExecuteConversion(TxmlNode *, TCustomProperties *Properties)
{
    // A registered converter class builds the converter; without one the plain TCustomConverter
    // does the work.
    std::unique_ptr<TCustomConverter> converter =
        ConverterClass() ? ConverterClass()(Properties) : std::make_unique<TCustomConverter>(Properties);
    converter->SetController(std::make_shared<TGUITaskController>(converter.get(), Properties));
    converter->Progress()->Load(Properties->GetConvertTypeCmd());
    // The tray icon tells of a long run where the desktop has a tray; it goes with the run,
    // however the run ends.
    if (FTrayInfo)
        FTrayInfo->show();
    try {
        {
            // The inner block ends the guard right after Execute, so the icon is already hidden
            // while the log dialog and other messages below are open.
            const auto trayOff = qScopeGuard([this] {
                if (FTrayInfo)
                    FTrayInfo->hide();
            });
            converter->Execute();
        }
        if (converter->SourcesGone() > 0)
            SourcesGone();
        // The destination is opened only if it is a file destination, the user asked for it and at
        // least one file came out; a run where all files failed opens nothing.
        if (Properties->PropertyOptions().testFlag(potFileDestination) && Properties->OpenDestination &&
            converter->ConvertedCount() > 0)
            OpenDestination(Properties->Destination());
        ShowLogDialog(Properties->Log());
        TProjectData *p = project();
        // Without a log path from the command line the log file served just the dialog above. Its
        // name is read before the log is let go, and the file is removed last.
        if (!p || !p->GlobalOptions() || p->GlobalOptions()->LogPathCmd().isEmpty()) {
            const QString log = Properties->LogFileName();
            Properties->SetLog(nullptr);
            if (!log.isEmpty())
                QFile::remove(log);
        }
        return true;
    } catch (const EFCreateError &E) {
        // Told here as information; the false returned below keeps StartConvert from calling
        // ConversionDone.
        showInfo(QString::fromUtf8(E.what()));
    } catch (const EReadError &E) {
        showInfo(QString::fromUtf8(E.what()));
    } catch (...) {
        if (FTrayInfo)
            FTrayInfo->hide();
        throw;
    }
    return false;
}

// Shows a finished file in its folder, or opens a folder. A path that does not exist falls back to
// its parent: with "/out/a.pdf" missing, "/out" is opened.
void TSubMainForm::OpenDestination(const QString &FileName)
{
    const QFileInfo fi(FileName);
    bool ok = false;
    QString error;
    try {
        if (fi.isFile())
            ok = ShowFileInExplorer(FileName);
        else {
            // OpenFolder reports its own failure, so returning here avoids a second message.
            OpenFolder(fi.isDir() ? FileName : fi.absolutePath());
            return;
        }
    } catch (const std::exception &E) {
        // Kept inside this method: the conversion is done by now, and a desktop that cannot show
        // the file must not turn it into a failed one.
        error = QString::fromUtf8(E.what());
    }
    if (!ok)
        ShowPrompt(error.isEmpty() ? QStringLiteral("Cannot open \"%1\"").arg(FileName) : error, mtWarning);
}

// A refusal and an exception end in the same warning; the exception's own text is preferred when
// there is one.
void TSubMainForm::OpenFolder(const QString &Path)
{
    QString error;
    bool ok = false;
    try {
        ok = DesktopOpener()->OpenUrl(QUrl::fromLocalFile(Path));
    } catch (const std::exception &E) {
        error = QString::fromUtf8(E.what());
    }
    if (!ok)
        ShowPrompt(error.isEmpty() ? QStringLiteral("Cannot open \"%1\"").arg(Path) : error, mtWarning);
}

// StartConvert saves the options before the run; this second save, made when SaveAfterConvert asks
// for it, also keeps what changed during the run. It writes to the shared properties key, without
// a class name appended.
void TSubMainForm::ConversionDone(TCustomProperties *Properties)
{
    if (!Properties->SaveAfterConvert())
        return;
    if (TProjectData *p = project()) {
        IXMLIniPtr ini = p->DesktopIni();
        TXMLIniKeyGuard guard(ini);
        if (ini->OpenKey(kPropertiesKey, true)) {
            Properties->SaveToIni(ini);
            ini->Flush();
        }
    }
}

// The base form has no files of its own to offer; the list stays empty and the callers turn to the
// browse frame.
bool TSubMainForm::PrepareFileList(TCustomProperties *, TxmlNode *)
{
    return true;
}

// Replaces the list with the single report source. With an empty source the list is left as it is,
// and StartConvert goes on to ask the browse frame for files.
bool TSubMainForm::PrepareReport(TCustomProperties *Properties, TxmlNode *)
{
    if (isReportProperties(Properties)) {
        const QString source = ReportSource();
        if (!source.isEmpty()) {
            Properties->List()->Clear();
            Properties->List()->Add(source);
            // Worked out after the source has been added, since the base path depends on what the
            // list holds.
            Properties->List()->FindBasePath();
            Properties->SetDestination(QStringLiteral("Report"));
        }
    }
    return true;
}

// Report properties pass without InitDestination, so the destination that PrepareReport set is not
// asked for again.
bool TSubMainForm::CheckProperties(TCustomProperties *Properties)
{
    return isReportProperties(Properties) || Properties->InitDestination();
}

// Without a message bus the notice is simply dropped; callers need not check for one.
void TSubMainForm::NotifyFrames(int Value)
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(QStringLiteral("frame.notify"), Variant(Value));
}

// --- Paused work and automation

void TSubMainForm::ContinuePausedWork()
{
    // The leading :: picks the free function rather than this method. Its callback goes straight
    // to ExecuteConversion: resumed work does not pass through StartConvert's file collection,
    // wizard or log creation.
    RunRoad([this] {
        ::ContinuePausedWork([this](TxmlNode *Node, TCustomProperties *Properties) {
            NotifyFrames(cnStartConvert);
            try {
                ExecuteConversion(Node, Properties);
            } catch (...) {
                // As in StartConvert, the frames must hear of the stop before the exception
                // travels on.
                NotifyFrames(cnStopConvert);
                throw;
            }
            NotifyFrames(cnStopConvert);
        });
    });
}

void TSubMainForm::MakeAutomation()
{
    RunRoad([this] { ::MakeAutomation(ReportSource()); });
}

void TSubMainForm::GetAutomationCommandLine(TCustomProperties *Properties, QString &CommandLine)
{
    CommandLine = ::GetAutomationCommandLine(Properties, ReportSource());
}

// --- Print and report

bool TSubMainForm::CanPrint()
{
    // Decides whether the toolbar gets a Print button, using a throwaway option set: printing
    // needs the hook, a default class, and a registered task for the PDF type.
    if (!HasShowPrintFormHook() || !DefaultPropertiesClass())
        return false;
    std::unique_ptr<TCustomProperties> props(
        qobject_cast<TCustomProperties *>(DefaultPropertiesClass()->newInstance()));
    if (!props)
        return false;
    try {
        // A converter that does not know PDF answers with EConvertMethod, which here means no
        // printing rather than an error.
        props->SetConvertTypeStr(QStringLiteral("PDF"));
    } catch (const EConvertMethod &) {
        return false;
    }
    // A negative ordinal counts as 0 before the origin is added: with origin 10, ordinal 3 looks
    // up task 13 and ordinal -1 looks up task 10.
    const int ordinal = props->ConvertTypeOrdinal();
    return ConverterManager().GetTask((ordinal < 0 ? 0 : ordinal) + props->ConvertTypeOrigin()) != nullptr;
}

// Collects in the same order as StartConvert, prepared files first and the browse frame if there
// are none, and returns the count so that the caller can stop at 0.
int TSubMainForm::FillPrintList(TCustomProperties *Properties)
{
    PrepareFileList(Properties, nullptr);
    if (Properties->List()->Count() == 0)
        if (TBrowseFrame *frame = BrowseFrame())
            frame->PopulateListEx(Properties);
    return Properties->List()->Count();
}

void TSubMainForm::Print()
{
    // A road like the others: the window is disabled while the files are collected.
    RunRoad([this] { PrintSelected(DefaultPropertiesClass()); });
    // RunRoad returns when the road is over, so the window comes back to the front after the print
    // form has been dealt with.
    raise();
    activateWindow();
}

void TSubMainForm::PrintSelected(TPropertiesClass PropertiesClass)
{
    // Before the files are collected: a long walk would be wasted without a printer.
    if (!TPrintProperties::PrinterAvailable()) {
        ShowPrompt(NoPrinterMessage(QStringLiteral("No printers found")), mtInformation);
        return;
    }
    // Owned here until the hook below returns. A null result ends the road without a message.
    const std::unique_ptr<TCustomProperties> props = NewPrintProperties(PropertiesClass);
    if (!props)
        return;
    if (FillPrintList(props.get()) == 0) {
        ShowPrompt(QStringLiteral("Nothing to print"), mtInformation);
        return;
    }
    // The option set goes whole: each entry keeps what the page attached to it, so a file inside
    // a browsed archive prints too.
    ShowPrintFormHook(props.get());
}

// A scheme without a report node, or with no wizard named on it, gives "Report"; attr() accepts
// the null node.
QString TSubMainForm::ReportWizardName()
{
    const QString name = attr(SchemeNode("report"), "wizard");
    return name.isEmpty() ? QStringLiteral("Report") : name;
}

// Builds a convert node by hand in place of one from the scheme. It lives on the stack, which
// works because RunRoad finishes the road before this method returns.
void TSubMainForm::BuildReport()
{
    TxmlNode node;
    node.SetName("convert");
    node.SetValues("wizard", ReportWizardName());
    node.SetValues("progresstype", QStringLiteral("single"));
    node.SetValues("progress", QStringLiteral("Build report"));
    if (TProjectData *p = project())
        p->SetReportMode(ReportMode());
    RunRoad([this, &node] { StartConvert(&node, ReportPropertiesClass()); });
}

// --- Drops

bool TMainForm::PrepareFileList(TCustomProperties *Properties, TxmlNode *Node)
{
    TSubMainForm::PrepareFileList(Properties, Node);
    // A drop's list is used once: it is copied and then released, so a later button click does not
    // convert the dropped files again. Without a drop, the checked panel fills the list.
    if (FCurrentDropFileList) {
        Properties->List()->Assign(FCurrentDropFileList.get());
        FCurrentDropFileList.reset();
        return true;
    }
    FillFromCheckedPanel(*Properties->List());
    return true;
}

void TMainForm::DropTargetDrop(const QMimeData &Data, TxmlNode *Converter)
{
    // The road is taken from the drop on: a second drop or a click while this one's files are
    // walked (the walk lets events run) is refused.
    if (FRoadRunning)
        return;
    GuardAction([&] {
        QStringList items;
        // This list only serves the single-item case below; RunConvert reads the dropped data
        // anew.
        for (const QUrl &url : Data.urls())
            if (url.isLocalFile())
                items << url.toLocalFile();
        // A single item gets special care: a shortcut is followed to its target, and a missing or
        // unreadable path is ignored without a message. Several items go straight on to
        // RunConvert.
        if (items.size() == 1) {
            QString path = items.front();
            const bool isUrl = path.endsWith(QLatin1String(".url"), Qt::CaseInsensitive);
            if (path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
                path = ResolveShortcutPath(path);
            const QFileInfo fi(path);
            if (path.isEmpty() || !fi.exists() || !fi.isReadable())
                return;
            // One dropped folder is a wish to browse, not to convert. It is converted only when
            // there is no tree or the tree cannot go there.
            if (FShellTree && !isUrl && fi.isDir() && FShellTree->BrowseTo(fi.absoluteFilePath()))
                return;
        }
        // Kept for WMRunDropConvert, which runs after this call has returned. Null stands for a
        // drop that named no converter, and the default one is looked up there.
        FCurrentConverter = Converter;
        RunConvert(Data);
    });
}

// Walks the dropped items into a list, then posts a message to convert them. It takes the road by
// hand instead of through RunRoad, because the road has to outlast this call.
void TMainForm::RunConvert(const QMimeData &Data)
{
    QString ext;
    const int index = edFilter->currentIndex();
    if (index >= 0)
        ext = FFilter->Extensions();
    // "*" is the entry for all files; the walk gets an empty extension list instead, while a list
    // such as "doc;docx" is passed unchanged.
    if (ext == QLatin1String("*"))
        ext.clear();
    FRoadRunning = true;
    setEnabled(false);
    bool posted = false;
    // Undoes the two steps above and forgets the converter. Once the message is posted it does
    // nothing, because WMRunDropConvert then ends the road.
    const auto endRoad = [&] {
        if (posted)
            return;
        FCurrentConverter = nullptr;
        setEnabled(true);
        FRoadRunning = false;
    };
    try {
        // The walk's own list: nothing else reaches it until the walk is over.
        auto list = std::make_unique<TFileList>();
        TFileList *target = list.get();
        TEnumerateFilesProgressDialog dialog;
        bool opened = false;
        const bool done = EnumDroppedByExt(
            Data,
            [target, &dialog, &opened](IFileEnum &Enum, const QString &Path, bool IsFolder) {
                // Opened from the first callback, since the enumerator the dialog needs is first
                // known there; a drop that matches nothing opens no dialog.
                if (!opened) {
                    opened = true;
                    dialog.Open(target, &Enum); // a long walk shows its progress and Cancel
                }
                if (IsFolder)
                    Enum.EnumFiles(Path); // the same enumerator: a folder met twice is walked once
                else if (QFileInfo(Path).isReadable())
                    target->Add(Path);
            },
            ext);
        if (!done) {
            endRoad(); // cancelled: silently, nothing converted
            return;
        }
        if (list->Count() == 0) {
            endRoad();
            showInfo(_(QStringLiteral("No files selected")));
            return;
        }
        list->FindBasePath();
        // Handed over before the message is posted, because WMRunDropConvert takes a missing list
        // to mean there is nothing to do.
        FCurrentDropFileList = std::move(list);
        // Posted rather than called, so the drop handler can return to the drag source before a
        // long conversion starts. The window stays disabled and FRoadRunning stays set meanwhile.
        PostMessage(WM_RUNDROPCONVERT);
        posted = true;
    } catch (...) {
        // The road is given back first; the exception then reaches GuardAction in DropTargetDrop,
        // which tells the user.
        endRoad();
        throw;
    }
}

void TMainForm::WMRunDropConvert()
{
    if (!FCurrentDropFileList)
        return; // not a drop's road
    TxmlNode *node = FCurrentConverter;
    // A drop outside the buttons uses the first convert element the lookup finds under the
    // scheme's converters.
    if (!node)
        if (TxmlNode *converters = SchemeNode("converters"))
            node = converters->Find("convert");
    if (node) {
        raise();
        activateWindow();
    }
    // The road the drop took goes on here and ends here.
    RunRoad(
        [this, node] {
            // Thrown inside the road, so that GuardAction shows it and RunRoad enables the window
            // again.
            if (!node)
                throw EAssertionFailed("Can not find default converter");
            StartConvert(node, nullptr);
        },
        true);
    // PrepareFileList normally takes the list, but a road that failed earlier leaves it behind;
    // without this the next button click would convert the old drop.
    FCurrentConverter = nullptr;
    FCurrentDropFileList.reset();
}
