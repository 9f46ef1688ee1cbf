// The report task: asks the source of the current report mode for the records of the folder it is
// given, copies them with the hidden fields of the report tree, writes the report through the
// writer of the report type (beside the destination, renamed into place when complete) and opens
// it. Report tasks alive at the same time share one scratch database in the run's private folder.
#pragma once
#include "Converter/Core/cmTask.h"
#include "Report/Output/ReportOutput.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TAdvancedFileFilter;
class TFileStore;
class TFilterProperties;
class TMemData;
class TPMReportProperties;
class TxSQLiteDatabase;
class TxSQLiteQuery;

// What a source hands over: its in-memory table, or the name of a table of the report database;
// empty when the source was cancelled.
struct TReportSourceData
{
    TMemData *Table = nullptr;
    QString SQLiteTable;
    bool IsEmpty() const { return !Table && SQLiteTable.isEmpty(); }
};

class TReportSource
{
public:
    TReportSource(TPMReportProperties *Properties, const QString &Source);
    virtual ~TReportSource();
    TReportSource(const TReportSource &) = delete;
    TReportSource &operator=(const TReportSource &) = delete;

    // The records; empty when cancelled.
    virtual TReportSourceData Data() = 0;
    void DoProgress(int Percent, bool &Cancel);

    TPMReportProperties *Properties() const { return FProperties; }
    QString Source() const { return FSource; }
    TReportProgressEvent OnProgress;
    int RecordCount = -1;
    quint8 ReportType = 0;

protected:
    TPMReportProperties *FProperties;
    QString FSource;
};

using TReportSourceClass =
    std::function<std::unique_ptr<TReportSource>(TPMReportProperties *Properties, const QString &Source)>;

// Source classes by report mode.
class TReportSourceManager
{
public:
    // TaskException "ReportSource class not defined" for a mode without a source.
    const TReportSourceClass &GetSource(int Mode) const;
    bool HasSource(int Mode) const;
    void SetSource(int Mode, TReportSourceClass Value);

private:
    std::vector<TReportSourceClass> FSources;
};
TReportSourceManager &ReportSourceManager();

// Copies the window's filter options (the answer to "filter.request") into the file filter of a
// folder report; main installs the options' own copy. Without it the folder's files all count.
using TReportFilterAssign = std::function<void(const TFilterProperties &Options, TAdvancedFileFilter &Filter)>;
TReportFilterAssign &ReportFilterAssign();

// Report mode 0: the files of a folder in the file store "Report", with their details and document
// properties read here, one record at a time.
class TReportFileStoreSource : public TReportSource
{
public:
    using TReportSource::TReportSource;
    // Releases the store.
    ~TReportFileStoreSource() override;
    TReportSourceData Data() override;

private:
    TFileStore *FStore = nullptr;
};

// The style file beside the program that the PDF writer reads.
class TReportStyle
{
public:
    explicit TReportStyle(const QString &AFileName) : FileName(AFileName) {}
    QString FileName;
};

// Names of the hidden fields of the copy, in order.
extern const char *const ReportHiddenFields[8];

class TReportDatabaseHolder;

class TReportTask : public TCustomTask
{
    Q_OBJECT
public:
    // Joins the report database, making it when no report task holds one.
    explicit TReportTask(TCustomProperties *Properties);
    ~TReportTask() override;

    // Source is the folder; the report goes to Dest. A cancel leaves no report; an existing file is
    // replaced only by a complete one. The task says where the report was saved, and warns when
    // it lists no files.
    TConvertResult DoConvert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;

    TPMReportProperties *ReportProperties() const;
    // The copy handed to the writer; null before the first report.
    TMemData *Data() const { return FData.get(); }
    // This task made the report database.
    bool SelfDB() const { return FSelfDB; }
    void SourceProgress(QObject *Sender, int Percent, bool &Cancel);

private:
    void PrepareReportData(const TReportSourceData &Data);
    // Opens the report and says where it was saved, after Note when there is one.
    void openReport(const QString &Dest, const QString &Note);

    std::shared_ptr<TReportDatabaseHolder> FDatabase;
    bool FSelfDB = false;
    std::unique_ptr<TMemData> FData;
};

// The report database while a report task lives; null otherwise.
TxSQLiteDatabase *ReportDatabase();
// A query on the report database (see OpenQueryOn).
std::unique_ptr<TxSQLiteQuery> OpenQuery(const QString &SQL, const QString &Params = QString());

// Registers the task for the report types and the folder source for report mode 0.
void registerReportTask();
