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
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <fcntl.h>
#include <set>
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
    QDateTime Written;
    std::vector<std::unique_ptr<TTreeNode>> Children;

    int Row() const
    {
        const auto &Siblings = Parent->Children;
        for (size_t i = 0; i < Siblings.size(); ++i)
            if (Siblings[i].get() == this)
                return int(i);
        return -1;
    }
};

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
    explicit TShellTreeModel(QObject *Parent) : QAbstractItemModel(Parent)
    {
        FNow = [] { return QDateTime::currentDateTime(); };
        FInvisibleRoot.Listed = true;
        ReconcileRoots();
    }
    ~TShellTreeModel() override { FreeChildren(FInvisibleRoot); }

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
    bool canFetchMore(const QModelIndex &Parent) const override { return !Node(Parent)->Listed; }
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
        return createIndex(N->Row(), 0, const_cast<TTreeNode *>(N));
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
            List(N);
            auto It = std::find_if(N->Children.begin(), N->Children.end(),
                                   [&](const auto &C) { return C->FileName == Part; });
            if (It != N->Children.end()) {
                N = It->get();
                continue;
            }
            // Hidden folders are not listed; one named explicitly is added to its level.
            const QString ChildPath = JoinPath(ListPath(N), Part);
            const QFileInfo Info(ChildPath);
            if (!Part.startsWith(QLatin1Char('.')) || !Info.isDir())
                return nullptr;
            TFoundChild Found{Part, Part, Info.isSymLink(), Info.lastModified()};
            TTreeNode *Added = Insert(N, Found, ChildPath);
            Added->Forced = true;
            N = Added;
        }
        return N;
    }

    // Lists a node's children once (nothing when they are listed already).
    void List(TTreeNode *N)
    {
        if (N->Listed)
            return;
        N->Listed = true;
        std::vector<TFoundChild> Found;
        if (!Enumerate(N, Found)) {
            const QModelIndex I = IndexOf(N);
            emit dataChanged(I, I); // the expand mark goes
            return;
        }
        if (Found.empty())
            return;
        const QString Base = ListPath(N);
        beginInsertRows(IndexOf(N), 0, int(Found.size()) - 1);
        for (const TFoundChild &F : Found)
            N->Children.push_back(MakeNode(N, F, JoinPath(Base, F.FileName)));
        endInsertRows();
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
            if (!N->Listed)
                continue;
            std::vector<TFoundChild> Found;
            if (Enumerate(N, Found))
                Reconcile(N, Found);
            for (const auto &C : N->Children)
                Stack.push_back(C.get());
        }
    }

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
        for (const QString &Point : VolumeMountPoints(ReadMountTable()))
            if (QFileInfo(Point).isDir())
                AddRoot(Point, QFileInfo(Point).fileName(), rkVolume);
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
            beginInsertRows({}, int(i), int(i));
            auto Node = MakeNode(R, Roots[i], Roots[i].FileName);
            Node->Root = Kinds[i];
            R->Children.insert(R->Children.begin() + qsizetype(std::min(i, R->Children.size())),
                               std::move(Node));
            endInsertRows();
        }
    }

    TNamespaceHash &ShortcutHash() { return FShortcutHash; }

private:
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
        endInsertRows();
        return Added;
    }

    void Remove(TTreeNode *Parent, int Row)
    {
        beginRemoveRows(IndexOf(Parent), Row, Row);
        std::unique_ptr<TTreeNode> Gone = std::move(Parent->Children[size_t(Row)]);
        Parent->Children.erase(Parent->Children.begin() + Row);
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

    // A link's namespace leaves the shortcut hash with its node.
    void FreeNode(const TTreeNode *N)
    {
        if (N->IsLink)
            FShortcutHash.Remove(TShellItem::FromPath(N->Path));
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

    // Brings a listed level in line with a new listing, keeping the nodes (and their subtrees)
    // that still exist.
    void Reconcile(TTreeNode *N, std::vector<TFoundChild> &Found)
    {
        for (const auto &C : N->Children)
            if (C->Forced && QFileInfo(C->Path).isDir() &&
                std::none_of(Found.begin(), Found.end(),
                             [&](const TFoundChild &F) { return F.FileName == C->FileName; }))
                Found.push_back({C->FileName, C->Caption, C->IsLink, QFileInfo(C->Path).lastModified()});
        std::stable_sort(Found.begin(), Found.end(), [](const TFoundChild &A, const TFoundChild &B) {
            return CaptionLess(A.Caption, B.Caption);
        });
        for (int i = int(N->Children.size()) - 1; i >= 0; --i) {
            const TTreeNode &C = *N->Children[size_t(i)];
            const bool Stays = std::any_of(Found.begin(), Found.end(), [&](const TFoundChild &F) {
                return F.FileName == C.FileName && F.IsLink == C.IsLink;
            });
            if (!Stays)
                Remove(N, i);
        }
        const QString Base = ListPath(N);
        for (const TFoundChild &F : Found) {
            auto It = std::find_if(N->Children.begin(), N->Children.end(),
                                   [&](const auto &C) { return C->FileName == F.FileName; });
            if (It == N->Children.end()) {
                Insert(N, F, JoinPath(Base, F.FileName));
            } else if ((*It)->Written != F.Written) {
                (*It)->Written = F.Written;
                const QModelIndex I = IndexOf(It->get());
                emit dataChanged(I, I, {Qt::FontRole, Qt::ForegroundRole});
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

    // One level: folders, and links whose target is a folder; hidden entries left out.
    bool Enumerate(TTreeNode *N, std::vector<TFoundChild> &Found)
    {
        const QString Folder = ListPath(N);
        if (Folder.isEmpty())
            return false;
        QDir Dir(Folder);
        if (!Dir.isReadable())
            return false;
        Dir.setNameFilters({QStringLiteral("*.lnk")});
        Dir.setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
        Dir.setSorting(QDir::NoSort);
        for (const QFileInfo &Info : Dir.entryInfoList()) {
            TFoundChild F;
            F.FileName = Info.fileName();
            F.Caption = F.FileName;
            if (Info.isDir()) {
                F.IsLink = Info.isSymLink();
                F.Written = Info.lastModified();
            } else {
                const QFileInfo Target(QDir::cleanPath(ShellLinkTarget(Info.filePath())));
                if (Target.filePath().isEmpty() || !Target.isDir())
                    continue;
                F.IsLink = true;
                F.Caption = F.FileName.chopped(4);
                F.Written = Target.lastModified();
            }
            Found.push_back(std::move(F));
        }
        std::sort(Found.begin(), Found.end(), [](const TFoundChild &A, const TFoundChild &B) {
            return CaptionLess(A.Caption, B.Caption);
        });
        return true;
    }

    // Written less than 3 days ago; roots and "/" never count.
    bool IsRecent(const TTreeNode *N) const
    {
        if (N->Root != rkNone || N->Path == QLatin1String("/") || !N->Written.isValid())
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
    TNamespaceHash FShortcutHash;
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
    if (!N)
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
