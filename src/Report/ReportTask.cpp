#include "Report/ReportTask.h"

#include "Common/FileEnum.h"
#include "Common/FileFilter.h"
#include "Common/MessageBusIntf.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "Converter/Core/Window/Stores/MemData.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/cmTaskController.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"
#include "Report/Output/ReportOutput.h"
#include "Report/pmReportProp.h"
#include "Report/xSQLite.h"

#include <QFile>
#include <QUrl>

const char *const ReportHiddenFields[8] = {"id",        "name", "path",  "owner_id",
                                           "order_str", "line", "level", "is_folder"};

namespace {

const TFieldType KHiddenTypes[8] = {ftInteger,    ftWideString, ftWideString, ftInteger,
                                    ftWideString, ftInteger,    ftInteger,    ftInteger};
const int KHiddenSizes[8] = {0, 255, 255, 0, 255, 0, 0, 0};

} // namespace

// The scratch database shared by the report tasks alive: made by the first, closed and deleted when
// the last lets go.
class TReportDatabaseHolder
{
public:
    TReportDatabaseHolder()
    {
        // The name comes reserved as an empty file in the run's private folder; the database,
        // which never takes an existing file, is made in its place.
        const QString file = GetTempFileNameWithExt(QStringLiteral("sqb"));
        QFile::remove(file);
        Database.SetDatabaseName(file);
        Database.CreateDatabase();
    }
    ~TReportDatabaseHolder()
    {
        const QString file = Database.DatabaseName();
        Database.Close();
        QFile::remove(file);
    }
    TxSQLiteDatabase Database;
};

namespace {

std::weak_ptr<TReportDatabaseHolder> &sharedDatabase()
{
    static std::weak_ptr<TReportDatabaseHolder> database;
    return database;
}

} // namespace

TxSQLiteDatabase *ReportDatabase()
{
    const std::shared_ptr<TReportDatabaseHolder> holder = sharedDatabase().lock();
    return holder ? &holder->Database : nullptr;
}

std::unique_ptr<TxSQLiteQuery> OpenQuery(const QString &SQL, const QString &Params)
{
    TxSQLiteDatabase *database = ReportDatabase();
    if (!database)
        throw ESQLiteError("No report database");
    return OpenQueryOn(database, SQL, Params);
}

// --- Sources

TReportSource::TReportSource(TPMReportProperties *Properties, const QString &Source)
    : FProperties(Properties), FSource(Source)
{
}

TReportSource::~TReportSource() = default;

void TReportSource::DoProgress(int Percent, bool &Cancel)
{
    if (OnProgress)
        OnProgress(nullptr, Percent, Cancel);
}

const TReportSourceClass &TReportSourceManager::GetSource(int Mode) const
{
    if (!HasSource(Mode))
        throw TaskException("ReportSource class not defined");
    return FSources[size_t(Mode)];
}

bool TReportSourceManager::HasSource(int Mode) const
{
    return Mode >= 0 && size_t(Mode) < FSources.size() && FSources[size_t(Mode)];
}

void TReportSourceManager::SetSource(int Mode, TReportSourceClass Value)
{
    if (Mode < 0)
        return;
    if (size_t(Mode) >= FSources.size())
        FSources.resize(size_t(Mode) + 1);
    FSources[size_t(Mode)] = std::move(Value);
}

TReportSourceManager &ReportSourceManager()
{
    static TReportSourceManager manager;
    return manager;
}

TReportFilterAssign &ReportFilterAssign()
{
    static TReportFilterAssign assign;
    return assign;
}

TReportFileStoreSource::~TReportFileStoreSource()
{
    if (FStore)
        DataStoreManager().ReleaseStore(FStore);
}

TReportSourceData TReportFileStoreSource::Data()
{
    if (!FStore) {
        TDataStore *store =
            DataStoreManager().RequestStore(QStringLiteral("Report"), [](const QString &Name) {
                if (!FileStoreClass())
                    throw std::runtime_error("No file store class");
                return std::unique_ptr<TDataStore>(FileStoreClass()(Name));
            });
        FStore = dynamic_cast<TFileStore *>(store);
        if (!FStore) {
            DataStoreManager().ReleaseStore(store);
            throw std::runtime_error("The store Report is no file store");
        }
    }
    FStore->BeginUpdate();
    FStore->Clear();
    FStore->SetAllowFolders(false);

    // The window's filter, when it answers.
    std::unique_ptr<TAdvancedFileFilter> filter;
    {
        const std::unique_ptr<TFilterRequest> request(NewFilterRequest());
        if (IMessageBusEx *bus = GlobalMessageBus())
            bus->Publish(QStringLiteral("filter.request"), request.get(), false);
        if (request->Filter && ReportFilterAssign()) {
            filter = std::make_unique<TAdvancedFileFilter>();
            ReportFilterAssign()(*request->Filter, *filter);
        }
    }
    FProperties->InitStore(FStore);
    CreateFileEnum(FStore->EnumClient(), filter.get())->EnumFiles(Source());
    filter.reset();
    FStore->EndUpdate(false);

    bool cancel = false;
    const int count = FStore->Data()->RecordCount();
    for (int recNo = 1; recNo <= count; ++recNo) {
        FStore->Locate(recNo);
        DoProgress(int(MulDiv64(100, recNo, count)), cancel);
        if (cancel)
            return {};
        FStore->EnsureData();
    }
    RecordCount = count;
    FStore->Data()->First();
    return {FStore->Data(), QString()};
}

// --- TReportTask

TReportTask::TReportTask(TCustomProperties *Properties) : TCustomTask(Properties)
{
    FDatabase = sharedDatabase().lock();
    FSelfDB = !FDatabase;
    if (FSelfDB) {
        try {
            FDatabase = std::make_shared<TReportDatabaseHolder>();
        } catch (const ESQLiteError &e) {
            throw EInOutError(e.what());
        }
        sharedDatabase() = FDatabase;
    }
}

TReportTask::~TReportTask()
{
    FData.reset();
    FDatabase.reset();
}

TPMReportProperties *TReportTask::ReportProperties() const
{
    return qobject_cast<TPMReportProperties *>(FProperties);
}

void TReportTask::SourceProgress(QObject *, int Percent, bool &Cancel)
{
    DoProgress(Percent, Cancel);
}

TConvertResult TReportTask::Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo)
{
    return DoConvert(Source, Dest, CustomInfo);
}

TConvertResult TReportTask::DoConvert(const QString &Source, const QString &Dest, PCustomInfo)
{
    TPMReportProperties *props = ReportProperties();
    if (!props)
        throw TaskException("A report needs a report option set");
    FSource = Source;
    FDestination = Dest;
    const int type = props->ConvertType();
    // A format without a writer fails before anything is read or written.
    const TReportOutputClass *outputClass = ReportOutputClass(type);
    if (!outputClass)
        throw EInOutError(("Reports as " + ReportDefaultExt(type).toUpper() + " (report type " +
                           QString::number(type) + ") are not available")
                              .toStdString());

    TProjectData *project = ProjectData();
    const TReportSourceClass &sourceClass =
        ReportSourceManager().GetSource(project ? project->ReportMode() : 0);
    const std::unique_ptr<TReportSource> source = sourceClass(props, Source);
    source->OnProgress = [this](QObject *Sender, int Percent, bool &Cancel) {
        SourceProgress(Sender, Percent, Cancel);
    };
    source->ReportType = quint8(type & 0xFF);
    const TReportSourceData data = source->Data();
    if (data.IsEmpty())
        return crCancel;
    PrepareReportData(data);

    // A reported folder that cannot be written gives way to another folder, where the name
    // Report.<ext> was the program's choice, not the user's: a file of that name there is the
    // user's own and stays; the report takes a free name beside it. A name the user gave is the
    // user's choice to replace.
    QStringList notes;
    QString dest = Dest;
    if (ExtractNamePart(Dest) == ReportDefaultName(type) &&
        ExtractPathPart(Dest) != IncludeTrailingDelimiter(Source) && IsFolderReadOnly(Source)) {
        notes << _(QStringLiteral("The report cannot be saved in the folder %1, which cannot be written to."))
                     .arg(VisibleControls(Source, false));
        if (NameExists(Dest)) {
            dest = AutoRenameFileName(Dest);
            notes << _(QStringLiteral("%1 is there already and was kept.")).arg(VisibleControls(Dest, false));
        }
        FDestination = dest;
    }

    // "[folder]" in the header and footer texts prints the reported folder.
    props->Vars()->Values.insert(QStringLiteral("RootFolder"), Variant(Source));
    TReportStyle style(GetExeFolder() + QStringLiteral("XML/Styles/Third.fs3"));
    const std::unique_ptr<TReportOutput> writer = (*outputClass)();
    writer->RecordCount = source->RecordCount;
    writer->DestFileName = dest;
    writer->OnProgress = [this](QObject *Sender, int Percent, bool &Cancel) {
        SourceProgress(Sender, Percent, Cancel);
    };

    // Written by the one writer of outputs: it replaces the destination only when complete, says
    // the system's reason when a write fails, and leaves nothing behind otherwise. A name taken in
    // place of the user's file replaces nothing, not even another report that took it meanwhile.
    TAtomicFile output(dest, QString(), dest == Dest ? TPlacing::ReplaceTarget : TPlacing::FreeName);
    if (!output.open(QIODevice::WriteOnly))
        throw EInOutError(("Cannot create file " + dest + ": " + output.errorString()).toStdString());
    FData->First();
    writer->Process(output, props, &style, FData.get(), data);
    if (IsCanceled())
        return crCancel;
    if (!output.Commit())
        throw EInOutError(("Cannot write file " + dest + ": " + output.errorString()).toStdString());
    if (output.Target() != dest)
        FDestination = dest = output.Target();
    if (!FDestinations.contains(dest))
        FDestinations.append(dest);
    for (const QString &note : std::as_const(notes))
        FProperties->AddLog(liWarning, dest, note);
    // A report without rows is no success to pass over in silence.
    if (FData->RecordCount() == 0) {
        notes << _(QStringLiteral("The report lists no files: the folder %1 holds no files that the filter "
                                  "lets through; files in its sub-folders are not listed."))
                     .arg(VisibleControls(Source, false));
        FProperties->AddLog(liWarning, Source, notes.last());
    }
    openReport(dest, notes.join(u'\n'));
    return crOK;
}

void TReportTask::openReport(const QString &Dest, const QString &Note)
{
    bool opened = false;
    try {
        opened = DesktopOpener()->OpenUrl(QUrl::fromLocalFile(Dest));
    } catch (const std::exception &) {
        opened = false;
    }
    // Where the report went is always said: it may not be the reported folder (one that cannot be
    // written to gives way to the default folder).
    QString text = Note.isEmpty() ? QString() : Note + QStringLiteral("\n");
    text += opened ? _(QStringLiteral("The report was saved to:"))
                   : _(QStringLiteral("The report was saved, but no application could open it:"));
    text += QStringLiteral("\n") + Dest;
    ShowMessage(text, opened && Note.isEmpty() ? mtInformation : mtWarning);
}

void TReportTask::PrepareReportData(const TReportSourceData &Data)
{
    FData.reset();
    if (!Data.Table) {
        if (!IsPlainSQLIdentifier(Data.SQLiteTable))
            throw ESQLiteError(("Invalid table name: " + Data.SQLiteTable).toStdString());
        const std::unique_ptr<TxSQLiteQuery> query =
            OpenQuery(QStringLiteral("select 0 as id, null as name, null as path, 0 as owner_id, null as "
                                     "order_str, 0 as line, 0 as level, 0 as is_folder, * from ") +
                      Data.SQLiteTable);
        FData = query->ToMemData();
        for (const char *name : ReportHiddenFields)
            if (TMemField *field = FData->FindField(QLatin1String(name)))
                field->SetVisible(false);
        return;
    }

    const TMemData *source = Data.Table;
    auto copy = std::make_unique<TMemData>();
    for (int i = 0; i < 8; ++i)
        copy->AddField(QLatin1String(ReportHiddenFields[i]), KHiddenTypes[i], KHiddenSizes[i])
            ->SetVisible(false);
    // A source field whose name is taken already (case ignored) is not added again.
    for (int i = 0; i < source->FieldCount(); ++i) {
        const TMemField *from = source->Field(i);
        if (copy->FindField(from->FieldName()))
            continue;
        TMemField *to = copy->AddField(from->FieldName(), from->DataType(), from->Size());
        to->SetDisplayLabel(from->DisplayLabel());
        to->SetVisible(from->Visible());
        to->SetTag(from->Tag());
    }
    // Values go between fields of the same name (case ignored), and so do the display texts (the
    // file-size text, say); the copy's own record identifier is its own. The copy shares the
    // source's stored values instead of copying them.
    for (int i = 1; i < copy->FieldCount(); ++i) {
        TMemField *to = copy->Field(i);
        if (const TMemField *from = source->FindField(to->FieldName()); from && from->OnGetText)
            to->OnGetText = from->OnGetText;
    }
    copy->Open();
    copy->ShareRecords(*source);
    copy->First();
    FData = std::move(copy);
}

void registerReportTask()
{
    ConverterManager().RegisterTaskForce({100, 101, 102, 103, 104},
                                         TaskClassOf<TReportTask>(QStringLiteral("TReportTask")));
    ReportSourceManager().SetSource(0, [](TPMReportProperties *Properties, const QString &Source) {
        return std::unique_ptr<TReportSource>(std::make_unique<TReportFileStoreSource>(Properties, Source));
    });
}
