#include "ShellTree.h"

#include "Common/xFileUtil.h"
#include "Common/xNaturalSort.h"
#include "Converter/Core/Window/FileIcons.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"
#include "Platform/ShellItem.h"
#include "Platform/ShellLink.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QScopedValueRollback>
#include <QSet>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 RecentWriteMSecs = qint64(3) * 24 * 60 * 60 * 1000;
const QColor RecentUnfocusedColor(75, 113, 166);

enum TRootKind { rkNone, rkHome, rkFileSystem, rkVolume };

struct TTreeNode
{
    TTreeNode *Parent = nullptr;
    QString Path;     // parsing name
    QString FileName; // name in its folder (what BrowseTo matches)
    QString Caption;
    TRootKind Root = rkNone;
    bool IsLink = false;
    bool Forced = false; // a hidden folder added by BrowseTo; kept while it exists
    bool Listed = false;
    bool Busy = false; // a listing runs off the interface thread, or its rows go in by slices
    quint64 Id = 0;    // names the node to a listing that runs elsewhere
    QDateTime Written;
    std::vector<std::unique_ptr<TTreeNode>> Children;

    int Row = 0; // position among its siblings, kept by Renumber
};

// Views ask for parents constantly: rows are stored, and renumbered from a change on.
void Renumber(TTreeNode *Parent, size_t From)
{
    for (size_t i = From; i < Parent->Children.size(); ++i)
        Parent->Children[i]->Row = int(i);
}

// What one listing found of a child.
struct TFoundChild
{
    QString FileName;
    QString Caption;
    bool IsLink = false;
    QDateTime Written;
};

bool CaptionLess(const QString &A, const QString &B)
{
    return NaturalCompare(A, B) < 0;
}

QString JoinPath(const QString &Folder, const QString &Name)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder + Name : Folder + QLatin1Char('/') + Name;
}

bool IsLnkName(const QString &Name)
{
    return Name.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive);
}

// In UTC: comparing times of a level of many thousand folders then needs no time zone work.
QDateTime WrittenOf(const struct stat &St)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(St.st_mtim.tv_sec) * 1000 + St.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

// One level: folders, and links whose target is a folder; hidden entries left out; in caption
// order. Touches nothing shared, so it runs on any thread. With MaxNames > 0 it gives up
// (Complete false) on a folder holding more names than that.
bool ListLevel(const QString &Folder, std::vector<TFoundChild> &Found, qsizetype MaxNames, bool &Complete)
{
    Complete = true;
    if (Folder.isEmpty())
        return false;
    const QByteArray Native = QFile::encodeName(Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + u'/');
    DIR *D = ::opendir(Native.constData());
    if (!D)
        return false;
    qsizetype Names = 0;
    QByteArray Full = Native;
    while (const dirent *E = ::readdir(D)) {
        const char *Name = E->d_name;
        if (Name[0] == '.')
            continue; // hidden, "." and ".."
        if (MaxNames > 0 && ++Names > MaxNames) {
            Complete = false;
            break;
        }
        const size_t Length = std::strlen(Name);
        const bool Lnk = Length > 4 && ::strcasecmp(Name + Length - 4, ".lnk") == 0;
        // Plain files are what big folders hold: their kind is known without a look at each.
        if (!Lnk && E->d_type != DT_DIR && E->d_type != DT_LNK && E->d_type != DT_UNKNOWN)
            continue;
        Full.truncate(Native.size());
        Full.append(Name, qsizetype(Length));
        struct stat St;
        if (::stat(Full.constData(), &St) != 0)
            continue; // a broken link
        TFoundChild F;
        F.FileName = QFile::decodeName(QByteArray(Name, qsizetype(Length)));
        F.Caption = F.FileName;
        if (S_ISDIR(St.st_mode)) {
            struct stat Lst;
            F.IsLink = ::lstat(Full.constData(), &Lst) == 0 && S_ISLNK(Lst.st_mode);
            F.Written = WrittenOf(St);
        } else if (Lnk) {
            const QFileInfo Target(QDir::cleanPath(ShellLinkTarget(QFile::decodeName(Full))));
            if (Target.filePath().isEmpty() || !Target.isDir())
                continue;
            F.IsLink = true;
            F.Caption = F.FileName.chopped(4);
            F.Written = Target.lastModified();
        } else {
            continue;
        }
        Found.push_back(std::move(F));
    }
    ::closedir(D);
    if (Complete)
        std::sort(Found.begin(), Found.end(), [](const TFoundChild &A, const TFoundChild &B) {
            return CaptionLess(A.Caption, B.Caption);
        });
    return true;
}

// Where listings made off the interface thread are handed in; the model leaves it when it goes.
struct TListingInbox
{
    std::mutex Lock;
    QObject *Model = nullptr;
};

// The mount-table text's escapes (\040 for a space ...) decoded.
QString DecodeMountField(const QByteArray &Field)
{
    QByteArray Out;
    Out.reserve(Field.size());
    for (qsizetype i = 0; i < Field.size(); ++i) {
        if (Field[i] == '\\' && i + 3 < Field.size()) {
            const QByteArray Oct = Field.mid(i + 1, 3);
            bool Ok = Oct.size() == 3;
            for (char c : Oct)
                Ok = Ok && c >= '0' && c <= '7';
            if (Ok) {
                Out.append(char(Oct.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        Out.append(Field[i]);
    }
    return QString::fromUtf8(Out);
}

QByteArray ReadMountTable()
{
    QFile F(QStringLiteral("/proc/self/mountinfo"));
    if (!F.open(QIODevice::ReadOnly))
        return {};
    return F.readAll();
}

} // namespace

QStringList VolumeMountPoints(const QByteArray &MountInfo)
{
    static const QString Prefixes[] = {QStringLiteral("/media/"), QStringLiteral("/run/media/"),
                                       QStringLiteral("/mnt/")};
    QStringList Result;
    for (const QByteArray &Line : MountInfo.split('\n')) {
        const QList<QByteArray> Fields = Line.split(' ');
        if (Fields.size() < 5)
            continue;
        const QString Point = DecodeMountField(Fields[4]);
        const bool Volume = std::any_of(std::begin(Prefixes), std::end(Prefixes), [&](const QString &P) {
            return Point.size() > P.size() && Point.startsWith(P);
        });
        if (Volume && !Result.contains(Point))
            Result.append(Point);
    }
    std::sort(Result.begin(), Result.end(), CaptionLess);
    return Result;
}

// --- mount-table monitor

namespace {

// The kernel flags the mount table with POLLPRI when it changes; the table is read again then.
class TMountTableMonitor : public IVolumeMonitor
{
public:
    explicit TMountTableMonitor(QObject *Parent) : IVolumeMonitor(Parent)
    {
        FFile = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (FFile < 0)
            return;
        FPoints = ReadPoints();
        FNotifier = new QSocketNotifier(FFile, QSocketNotifier::Exception, this);
        connect(FNotifier, &QSocketNotifier::activated, this, &TMountTableMonitor::TableChanged);
    }
    ~TMountTableMonitor() override
    {
        delete FNotifier;
        if (FFile >= 0)
            ::close(FFile);
    }

private:
    std::set<QByteArray> ReadPoints()
    {
        std::set<QByteArray> Points;
        QByteArray Text;
        char Buffer[16384];
        if (::lseek(FFile, 0, SEEK_SET) < 0)
            return Points;
        for (;;) {
            const ssize_t n = ::read(FFile, Buffer, sizeof Buffer);
            if (n <= 0)
                break;
            Text.append(Buffer, n);
        }
        for (const QByteArray &Line : Text.split('\n')) {
            const QList<QByteArray> Fields = Line.split(' ');
            if (Fields.size() >= 5)
                Points.insert(Fields[4]);
        }
        return Points;
    }

    void TableChanged()
    {
        std::set<QByteArray> Points = ReadPoints();
        const bool Arrived =
            std::any_of(Points.begin(), Points.end(), [&](const QByteArray &P) { return !FPoints.count(P); });
        FPoints = std::move(Points);
        if (Arrived)
            emit VolumeArrived();
    }

    int FFile = -1;
    QSocketNotifier *FNotifier = nullptr;
    std::set<QByteArray> FPoints;
};

} // namespace

std::unique_ptr<IVolumeMonitor> CreateMountTableMonitor(QObject *parent)
{
    return std::make_unique<TMountTableMonitor>(parent);
}

// --- model

class TShellTreeModel : public QAbstractItemModel
{
public:
    // A level of more names than this is listed off the interface thread.
    static constexpr qsizetype SyncNames = 4096;
    // Rows go into the tree by slices of at most this many milliseconds.
    static constexpr qint64 SliceMSecs = 15;

    explicit TShellTreeModel(QObject *Parent)
        : QAbstractItemModel(Parent), FInbox(std::make_shared<TListingInbox>())
    {
        FInbox->Model = this;
        FNow = [] { return QDateTime::currentDateTime(); };
        FInvisibleRoot.Listed = true;
        ReconcileRoots();
    }
    ~TShellTreeModel() override
    {
        {
            const std::lock_guard<std::mutex> Guard(FInbox->Lock);
            FInbox->Model = nullptr;
        }
        FreeChildren(FInvisibleRoot);
    }

    QModelIndex index(int Row, int Column, const QModelIndex &Parent) const override
    {
        const TTreeNode *P = Node(Parent);
        if (Column != 0 || Row < 0 || size_t(Row) >= P->Children.size())
            return {};
        return createIndex(Row, 0, P->Children[size_t(Row)].get());
    }
    QModelIndex parent(const QModelIndex &Child) const override
    {
        if (!Child.isValid())
            return {};
        return IndexOf(Node(Child)->Parent);
    }
    int rowCount(const QModelIndex &Parent) const override
    {
        if (Parent.column() > 0)
            return 0;
        return int(Node(Parent)->Children.size());
    }
    int columnCount(const QModelIndex &) const override { return 1; }
    bool hasChildren(const QModelIndex &Parent) const override
    {
        const TTreeNode *N = Node(Parent);
        return !N->Listed || !N->Children.empty();
    }
    bool canFetchMore(const QModelIndex &Parent) const override
    {
        const TTreeNode *N = Node(Parent);
        return !N->Listed && !N->Busy;
    }
    void fetchMore(const QModelIndex &Parent) override { List(Node(Parent)); }
    Qt::ItemFlags flags(const QModelIndex &Index) const override
    {
        return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex &Index, int Role) const override
    {
        if (!Index.isValid())
            return {};
        const TTreeNode *N = Node(Index);
        switch (Role) {
        case Qt::DisplayRole:
            return N->Caption;
        case Qt::ToolTipRole:
            return N->Path;
        case Qt::DecorationRole:
            return Icon(N);
        case Qt::FontRole:
            if (IsRecent(N)) {
                QFont F = FFont;
                F.setBold(true);
                return F;
            }
            return {};
        case Qt::ForegroundRole:
            if (N != FFocused && IsRecent(N))
                return RecentUnfocusedColor;
            return {};
        default:
            return {};
        }
    }

    TTreeNode *Node(const QModelIndex &Index) const
    {
        return Index.isValid() ? static_cast<TTreeNode *>(Index.internalPointer())
                               : const_cast<TTreeNode *>(&FInvisibleRoot);
    }
    QModelIndex IndexOf(const TTreeNode *N) const
    {
        if (!N || N == &FInvisibleRoot)
            return {};
        return createIndex(N->Row, 0, const_cast<TTreeNode *>(N));
    }

    void SetClock(std::function<QDateTime()> Now) { FNow = std::move(Now); }
    void SetFont(const QFont &Font) { FFont = Font; }

    void SetFocused(const TTreeNode *N)
    {
        const TTreeNode *Old = FFocused;
        FFocused = N;
        for (const TTreeNode *Changed : {Old, N})
            if (Changed) {
                const QModelIndex I = IndexOf(Changed);
                emit dataChanged(I, I, {Qt::ForegroundRole});
            }
    }

    // The node of the folder, listing the levels down to it; null when it cannot be reached.
    TTreeNode *Reach(const QString &Path)
    {
        TTreeNode *Best = nullptr;
        for (const auto &R : FInvisibleRoot.Children) {
            const bool Under =
                Path == R->Path ||
                Path.startsWith(R->Path.endsWith(QLatin1Char('/')) ? R->Path : R->Path + QLatin1Char('/'));
            if (Under && (!Best || R->Path.size() > Best->Path.size()))
                Best = R.get();
        }
        if (!Best)
            return nullptr;
        TTreeNode *N = Best;
        const QStringList Parts = Path.mid(Best->Path.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &Part : Parts) {
            // A level too big to list at once is listed elsewhere meanwhile: only the folder on
            // the way is needed now.
            List(N);
            auto It = std::find_if(N->Children.begin(), N->Children.end(),
                                   [&](const auto &C) { return C->FileName == Part; });
            if (It != N->Children.end()) {
                N = It->get();
                continue;
            }
            // The disk answers for a folder the level does not know: hidden ones are not listed,
            // the listing may not have brought it yet, or it was made after the level was listed.
            // One named explicitly is added to its level.
            const QString ChildPath = JoinPath(ListPath(N), Part);
            const QFileInfo Info(ChildPath);
            const bool Hidden = Part.startsWith(QLatin1Char('.'));
            if (!Info.isDir())
                return nullptr;
            TFoundChild Found{Part, Part, Info.isSymLink(), Info.lastModified()};
            TTreeNode *Added = Insert(N, Found, ChildPath);
            Added->Forced = Hidden;
            N = Added;
        }
        return N;
    }

    // Lists a node's children once (nothing when they are listed already or being listed). A
    // small level is listed at once; a big one off the interface thread, its rows put in by slices.
    void List(TTreeNode *N)
    {
        if (N->Listed || N->Busy)
            return;
        Relist(N);
    }

    // Re-lists the roots and every listed level. Unreadable folders stay as they were.
    void Refresh()
    {
        ReconcileRoots();
        std::vector<TTreeNode *> Stack;
        for (const auto &R : FInvisibleRoot.Children)
            Stack.push_back(R.get());
        while (!Stack.empty()) {
            TTreeNode *N = Stack.back();
            Stack.pop_back();
            if (N->Listed && !N->Busy)
                Relist(N);
            for (const auto &C : N->Children)
                Stack.push_back(C.get());
        }
    }

    // True while a level is listed elsewhere or its rows still go in.
    bool Busy() const { return !FPending.isEmpty(); }
    // The node's folder (a link's target) is there on disk.
    bool Exists(TTreeNode *N) { return QFileInfo(ListPath(N)).isDir(); }

    void ReconcileRoots()
    {
        std::vector<TFoundChild> Roots;
        std::vector<TRootKind> Kinds;
        auto AddRoot = [&](const QString &Path, const QString &Caption, TRootKind Kind) {
            if (std::any_of(Roots.begin(), Roots.end(),
                            [&](const TFoundChild &R) { return R.FileName == Path; }))
                return;
            Roots.push_back({Path, Caption, false, QFileInfo(Path).lastModified()});
            Kinds.push_back(Kind);
        };
        AddRoot(QDir::cleanPath(QDir::homePath()), _("Home"), rkHome);
        AddRoot(QStringLiteral("/"), QStringLiteral("/"), rkFileSystem);
        FVolumes.clear();
        for (const QString &Point : VolumeMountPoints(ReadMountTable()))
            if (QFileInfo(Point).isDir()) {
                AddRoot(Point, QFileInfo(Point).fileName(), rkVolume);
                FVolumes.insert(Point);
            }
        TTreeNode *R = &FInvisibleRoot;
        // Roots keep their order: home, the file system, then the volumes.
        for (int i = int(R->Children.size()) - 1; i >= 0; --i) {
            const QString &Path = R->Children[size_t(i)]->Path;
            if (std::none_of(Roots.begin(), Roots.end(),
                             [&](const TFoundChild &F) { return F.FileName == Path; }))
                Remove(R, i);
        }
        for (size_t i = 0; i < Roots.size(); ++i) {
            if (i < R->Children.size() && R->Children[i]->Path == Roots[i].FileName)
                continue;
            auto It = std::find_if(R->Children.begin(), R->Children.end(),
                                   [&](const auto &C) { return C->Path == Roots[i].FileName; });
            if (It != R->Children.end())
                continue; // a moved root is left where it stands
            const size_t Pos = std::min(i, R->Children.size());
            beginInsertRows({}, int(Pos), int(Pos));
            auto Node = MakeNode(R, Roots[i], Roots[i].FileName);
            Node->Root = Kinds[i];
            R->Children.insert(R->Children.begin() + qsizetype(Pos), std::move(Node));
            Renumber(R, Pos);
            endInsertRows();
        }
    }

private:
    // A listing of a level that has still to reach the tree: the found children in caption order
    // and how far the merge got.
    struct TMergeJob
    {
        std::vector<TFoundChild> Found;
        size_t Pos = 0;
        QHash<QString, TTreeNode *> Rows; // the level's rows by name
    };

    void Relist(TTreeNode *N)
    {
        const QString Folder = ListPath(N);
        std::vector<TFoundChild> Found;
        bool Complete = true;
        if (!ListLevel(Folder, Found, SyncNames, Complete)) {
            if (!N->Listed) {
                N->Listed = true;
                const QModelIndex I = IndexOf(N);
                emit dataChanged(I, I); // the expand mark goes
            }
            return;
        }
        if (Complete) {
            N->Listed = true;
            TMergeJob Job;
            Job.Found = std::move(Found);
            Merge(N, Job, 0);
            return;
        }
        N->Busy = true;
        if (!N->Id)
            N->Id = ++FLastId;
        FPending.insert(N->Id, N);
        const quint64 Id = N->Id;
        std::shared_ptr<TListingInbox> Inbox = FInbox;
        QThreadPool::globalInstance()->start([Inbox, Id, Folder] {
            auto Found = std::make_shared<std::vector<TFoundChild>>();
            bool Complete = true;
            const bool Ok = ListLevel(Folder, *Found, 0, Complete);
            const std::lock_guard<std::mutex> Guard(Inbox->Lock);
            if (auto *Model = static_cast<TShellTreeModel *>(Inbox->Model))
                QMetaObject::invokeMethod(
                    Model, [Model, Id, Ok, Found] { Model->Listed(Id, Ok, std::move(*Found)); },
                    Qt::QueuedConnection);
        });
    }

    // A listing made elsewhere arrives: rows that went are removed, new ones go in by slices.
    void Listed(quint64 Id, bool Ok, std::vector<TFoundChild> Found)
    {
        TTreeNode *N = FPending.value(Id);
        if (!N)
            return; // the node went meanwhile
        if (!Ok) {
            FPending.remove(Id);
            N->Busy = false;
            N->Listed = true;
            const QModelIndex I = IndexOf(N);
            emit dataChanged(I, I);
            return;
        }
        auto Job = std::make_shared<TMergeJob>();
        Job->Found = std::move(Found);
        FJobs.insert(Id, Job);
        Continue(Id);
    }

    void Continue(quint64 Id)
    {
        TTreeNode *N = FPending.value(Id);
        const std::shared_ptr<TMergeJob> Job = FJobs.value(Id);
        if (!N || !Job)
            return;
        if (!Merge(N, *Job, SliceMSecs)) {
            QTimer::singleShot(0, this, [this, Id] { Continue(Id); });
            return;
        }
        FJobs.remove(Id);
        FPending.remove(Id);
        N->Busy = false;
        N->Listed = true;
        if (N->Children.empty()) {
            const QModelIndex I = IndexOf(N);
            emit dataChanged(I, I);
        }
    }

    // Brings a level in line with a listing, keeping the nodes (and their subtrees) that still
    // exist; new rows go in in caption order, runs of them at once. With a budget it stops after
    // that many milliseconds and is called again; false while not done.
    bool Merge(TTreeNode *N, TMergeJob &Job, qint64 BudgetMSecs)
    {
        QElapsedTimer Clock;
        Clock.start();
        std::vector<TFoundChild> &Found = Job.Found;
        if (Job.Pos == 0) {
            // Forced folders are kept while they exist; rows the listing no longer has go.
            QHash<QString, bool> Names; // name -> is a link
            Names.reserve(qsizetype(Found.size()));
            for (const TFoundChild &F : Found)
                Names.insert(F.FileName, F.IsLink);
            for (int i = int(N->Children.size()) - 1; i >= 0; --i) {
                const TTreeNode &C = *N->Children[size_t(i)];
                const auto It = Names.constFind(C.FileName);
                const bool Stays =
                    It != Names.cend() ? It.value() == C.IsLink : C.Forced && QFileInfo(C.Path).isDir();
                if (!Stays)
                    Remove(N, i);
            }
            Job.Rows.clear();
            Job.Rows.reserve(qsizetype(N->Children.size()));
            for (const auto &C : N->Children)
                Job.Rows.insert(C->FileName, C.get());
        }
        const QString Base = ListPath(N);
        auto &C = N->Children;
        while (Job.Pos < Found.size()) {
            const TFoundChild &F = Found[Job.Pos];
            if (TTreeNode *Row = Job.Rows.value(F.FileName)) {
                if (Row->Written != F.Written) {
                    Row->Written = F.Written;
                    const QModelIndex I = IndexOf(Row);
                    emit dataChanged(I, I, {Qt::FontRole, Qt::ForegroundRole});
                }
                ++Job.Pos;
                if (BudgetMSecs > 0 && Job.Pos % 512 == 0 && Clock.elapsed() >= BudgetMSecs)
                    return false;
                continue;
            }
            const auto At =
                std::lower_bound(C.begin(), C.end(), F.Caption, [](const auto &Node, const QString &Caption) {
                    return CaptionLess(Node->Caption, Caption);
                });
            const size_t Row = size_t(At - C.begin());
            // The run: the next found children that are new and sort before the row found.
            size_t End = Job.Pos + 1;
            while (End < Found.size() && End - Job.Pos < 4096 && !Job.Rows.contains(Found[End].FileName) &&
                   (Row == C.size() || CaptionLess(Found[End].Caption, C[Row]->Caption)))
                ++End;
            std::vector<std::unique_ptr<TTreeNode>> Run;
            Run.reserve(End - Job.Pos);
            for (size_t k = Job.Pos; k < End; ++k) {
                Run.push_back(MakeNode(N, Found[k], JoinPath(Base, Found[k].FileName)));
                Job.Rows.insert(Found[k].FileName, Run.back().get());
            }
            beginInsertRows(IndexOf(N), int(Row), int(Row + Run.size()) - 1);
            C.insert(C.begin() + qsizetype(Row), std::make_move_iterator(Run.begin()),
                     std::make_move_iterator(Run.end()));
            Renumber(N, Row);
            endInsertRows();
            Job.Pos = End;
            if (BudgetMSecs > 0 && Clock.elapsed() >= BudgetMSecs && Job.Pos < Found.size())
                return false;
        }
        return true;
    }

    std::unique_ptr<TTreeNode> MakeNode(TTreeNode *Parent, const TFoundChild &F, const QString &Path)
    {
        auto N = std::make_unique<TTreeNode>();
        N->Parent = Parent;
        N->Path = Path;
        N->FileName = F.FileName;
        N->Caption = F.Caption;
        N->IsLink = F.IsLink;
        N->Written = F.Written;
        return N;
    }

    // Inserts a node at its place in the natural order.
    TTreeNode *Insert(TTreeNode *Parent, const TFoundChild &F, const QString &Path)
    {
        auto &C = Parent->Children;
        const auto It =
            std::lower_bound(C.begin(), C.end(), F.Caption, [](const auto &Node, const QString &Caption) {
                return CaptionLess(Node->Caption, Caption);
            });
        const int Row = int(It - C.begin());
        beginInsertRows(IndexOf(Parent), Row, Row);
        TTreeNode *Added = C.insert(It, MakeNode(Parent, F, Path))->get();
        Renumber(Parent, size_t(Row));
        endInsertRows();
        // A listing still going in must not add it a second time.
        if (const std::shared_ptr<TMergeJob> Job = FJobs.value(Parent->Id))
            Job->Rows.insert(F.FileName, Added);
        return Added;
    }

    void Remove(TTreeNode *Parent, int Row)
    {
        beginRemoveRows(IndexOf(Parent), Row, Row);
        std::unique_ptr<TTreeNode> Gone = std::move(Parent->Children[size_t(Row)]);
        Parent->Children.erase(Parent->Children.begin() + Row);
        Renumber(Parent, size_t(Row));
        if (FFocused && IsWithin(FFocused, Gone.get()))
            FFocused = nullptr;
        FreeChildren(*Gone);
        FreeNode(Gone.get());
        endRemoveRows();
    }

    static bool IsWithin(const TTreeNode *N, const TTreeNode *Ancestor)
    {
        for (; N; N = N->Parent)
            if (N == Ancestor)
                return true;
        return false;
    }

    // A link's namespace leaves the shortcut hash with its node, and a listing for it is dropped.
    void FreeNode(const TTreeNode *N)
    {
        if (N->IsLink)
            FShortcutHash.Remove(TShellItem::FromPath(N->Path));
        if (N->Id) {
            FPending.remove(N->Id);
            FJobs.remove(N->Id);
        }
    }
    void FreeChildren(TTreeNode &N)
    {
        std::vector<TTreeNode *> Stack{&N};
        while (!Stack.empty()) {
            TTreeNode *Cur = Stack.back();
            Stack.pop_back();
            for (const auto &C : Cur->Children) {
                FreeNode(C.get());
                Stack.push_back(C.get());
            }
        }
    }

    // The folder a node's children are listed from: a link's target, through the shortcut hash.
    QString ListPath(TTreeNode *N)
    {
        if (!N->IsLink)
            return N->Path;
        const TShellItem Item = TShellItem::FromPath(N->Path);
        TShellItem Target;
        if (!FShortcutHash.Get(Item, Target)) {
            Target = TShellItem::FromPath(LinkTarget(N->Path));
            FShortcutHash.Put(Item, Target);
        }
        return Target.Path();
    }

    static QString LinkTarget(const QString &Path)
    {
        if (IsLnkName(Path) && !QFileInfo(Path).isDir())
            return QDir::cleanPath(ShellLinkTarget(Path));
        return QFileInfo(Path).canonicalFilePath();
    }

    // Written less than 3 days ago; roots, "/" and volume mount points never count.
    bool IsRecent(const TTreeNode *N) const
    {
        if (N->Root != rkNone || N->Path == QLatin1String("/") || FVolumes.contains(N->Path) ||
            !N->Written.isValid())
            return false;
        return N->Written.msecsTo(FNow()) < RecentWriteMSecs;
    }

    QIcon Icon(const TTreeNode *N) const
    {
        QStyle *S = QApplication::style();
        switch (N->Root) {
        case rkHome:
            return S->standardIcon(QStyle::SP_DirHomeIcon);
        case rkFileSystem:
            return S->standardIcon(QStyle::SP_DriveHDIcon);
        case rkVolume:
            return S->standardIcon(QStyle::SP_DriveHDIcon);
        case rkNone:
            break;
        }
        return S->standardIcon(N->IsLink ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon);
    }

    TTreeNode FInvisibleRoot;
    const TTreeNode *FFocused = nullptr;
    std::shared_ptr<TListingInbox> FInbox;
    QHash<quint64, TTreeNode *> FPending; // levels listed elsewhere, by node identifier
    QHash<quint64, std::shared_ptr<TMergeJob>> FJobs;
    quint64 FLastId = 0;
    TNamespaceHash FShortcutHash;
    QSet<QString> FVolumes;
    std::function<QDateTime()> FNow;
    QFont FFont;
};

// --- view

namespace {

// Rows are the text height of "Aq" + 6 high.
class TShellTreeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int RowHeight = 0;
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QSize S = QStyledItemDelegate::sizeHint(Option, Index);
        if (RowHeight > 0)
            S.setHeight(RowHeight);
        return S;
    }
};

} // namespace

TShellTree::TShellTree(QWidget *parent) : QTreeView(parent), FModel(new TShellTreeModel(this))
{
    setModel(FModel);
    setItemDelegate(new TShellTreeDelegate(this));
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setDragEnabled(false);
    setAcceptDrops(false);
    setAnimated(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    QPalette P = palette();
    for (QPalette::ColorGroup G : {QPalette::Active, QPalette::Inactive}) {
        P.setColor(G, QPalette::Highlight,
                   ThemeColors().Selection.isValid() ? ThemeColors().Selection : QColor(204, 230, 255));
        P.setColor(G, QPalette::HighlightedText, P.color(G, QPalette::Text));
    }
    setPalette(P);
    UpdateRowHeight();
}

TShellTree::~TShellTree() = default;

bool TShellTree::BrowseTo(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    TTreeNode *N = FModel->Reach(QDir::cleanPath(path));
    // The tree may still hold a folder deleted since it was listed: the disk answers last.
    if (!N || !FModel->Exists(N))
        return false;
    const QModelIndex I = FModel->IndexOf(N);
    for (QModelIndex P = I.parent(); P.isValid(); P = P.parent())
        expand(P);
    setCurrentIndex(I);
    scrollTo(I);
    return true;
}

QString TShellTree::FocusedPath() const
{
    const QModelIndex I = currentIndex();
    return I.isValid() ? FModel->Node(I)->Path : QString();
}

bool TShellTree::Listing() const
{
    return FModel->Busy();
}

void TShellTree::FocusFirst()
{
    const QModelIndex I = FModel->index(0, 0, {});
    if (I.isValid())
        setCurrentIndex(I);
}

void TShellTree::RefreshTree()
{
    const QString Focused = FocusedPath();
    {
        // Rows removed under the focus move it on their own; only the final focus is announced.
        QScopedValueRollback Quiet(FQuiet, true);
        FModel->Refresh();
        if (!Focused.isEmpty() && FocusedPath() != Focused) {
            // The focused folder went: its nearest remaining ancestor takes the focus.
            bool Found = false;
            for (QString Path = Focused; !Found && Path != QLatin1String("/");) {
                Path = QFileInfo(Path).path();
                Found = BrowseTo(Path);
            }
            if (!Found)
                FocusFirst();
        }
    }
    if (FocusedPath() != Focused && currentIndex().isValid())
        emit FocusedFolderChanged(FocusedPath());
}

void TShellTree::SetVolumeMonitor(IVolumeMonitor *monitor)
{
    if (FMonitor)
        disconnect(FMonitor, nullptr, this, nullptr);
    FMonitor = monitor;
    if (FMonitor)
        connect(FMonitor, &IVolumeMonitor::VolumeArrived, this, &TShellTree::OnVolumeArrived);
}

void TShellTree::SetClock(std::function<QDateTime()> now)
{
    FModel->SetClock(std::move(now));
    viewport()->update();
}

void TShellTree::SetFontPointSize(int size)
{
    QFont F = font();
    F.setPointSize(size);
    setFont(F);
    UpdateRowHeight();
}

void TShellTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    FModel->SetFocused(current.isValid() ? FModel->Node(current) : nullptr);
    if (current.isValid() && !FQuiet)
        emit FocusedFolderChanged(FModel->Node(current)->Path);
}

void TShellTree::OnVolumeArrived()
{
    FModel->ReconcileRoots();
    emit VolumeArrived();
}

void TShellTree::UpdateRowHeight()
{
    FModel->SetFont(font());
    auto *D = static_cast<TShellTreeDelegate *>(itemDelegate());
    D->RowHeight = QFontMetrics(font()).height() + 6;
    // Uniform rows are measured again only when the layout is rebuilt.
    scheduleDelayedItemsLayout();
}

int ZoomFontSize(int initFontSize, int percent)
{
    return MulDiv(initFontSize, percent, 100);
}

int WheelFontSize(int currentSize, int wheelDelta)
{
    const int Step = wheelDelta > 0 ? 1 : wheelDelta < 0 ? -1 : 0;
    return std::clamp(currentSize + Step, 8, 24);
}
