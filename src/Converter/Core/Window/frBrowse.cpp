#include "Converter/Core/Window/frBrowse.h"

#include "Common/MessageBusIntf.h"
#include "Common/TimersIntf.h"
#include "Common/cmProp.h"
#include "Common/xXML.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/xInfiniteProgress.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QToolBar>
#include <chrono>

namespace {

const QString kFileChecked = QStringLiteral("file.checked");
const QString kBusyTimer = QStringLiteral("BrowseProcess");

// Sets a flag for the lifetime of the scope and clears it again, also when an exception passes.
class TFlagScope
{
public:
    explicit TFlagScope(bool &Flag) : FFlag(Flag) { FFlag = true; }
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &FFlag;
};

bool endsWithDelimiter(const QString &Name)
{
    return Name.endsWith(u'/');
}

} // namespace

TCheckFileData::TCheckFileData(int iType, const QString &FileName, const QString &UID,
                               std::unique_ptr<TFilterProperties> Data, bool Checked)
    : FType(iType), FFileName(FileName), FData(std::move(Data)), FChecked(Checked), FUID(UID)
{
}

TCheckFileData::~TCheckFileData() = default;

void DisposeCheckFileData(void *Data)
{
    delete static_cast<TCheckFileData *>(Data);
}

TBrowseFrame::TBrowseFrame(QWidget *AOwner) : TCommonFrame(AOwner)
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Subscribe(
            kFileChecked, this,
            [this](IMessageBus *, const QString &, void *Data) { CheckFileRequest(Data); },
            DisposeCheckFileData);
    QFont f = font();
    f.setPointSize(DefaultFontSize);
    setFont(f);
}

TBrowseFrame::~TBrowseFrame() = default;

ITimers *TBrowseFrame::Timers()
{
    return CountdownTimers(FOwnTimers);
}

qint64 TBrowseFrame::Now() const
{
    if (FClock)
        return FClock();
    using namespace std::chrono;
    return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString TBrowseFrame::TimerName(const QString &Prefix) const
{
    // Named after the frame's identity, so that two frames never share a timer.
    return Prefix + QString::number(quintptr(this));
}

void TBrowseFrame::ActiveChanged(bool Active)
{
    FActive = Active;
}

void TBrowseFrame::PopulateListEx(TCustomProperties *Properties)
{
    PopulateList(*Properties->List());
}

void TBrowseFrame::Save(const IXMLIniPtr &) {}

void TBrowseFrame::Load(const IXMLIniPtr &) {}

void TBrowseFrame::FilterChanged(TFilterProperties *Filter)
{
    FFilterProperties = Filter;
}

void TBrowseFrame::CheckFile(const QString &, bool) {}

void TBrowseFrame::Init(TxmlNode *Node)
{
    if (!Node)
        return;
    FOptions =
        TBrowseOptions::fromInt(int(Node->GetEnumValue("options", QStringLiteral("order,nocheck"), 0)));
}

void TBrowseFrame::Close() {}

// --- Focused file

void TBrowseFrame::SetFocusedFile(const QString &FileName, bool Immediate)
{
    FFileName = FileName;
    const QString name = TimerName(QStringLiteral("tmFocus_"));
    Timers()->DelTimer(name);
    if (Immediate)
        tmFocusTimer();
    else
        Timers()->AddTimer(
            FocusDelay, this, [this] { tmFocusTimer(); }, name, toReset);
}

void TBrowseFrame::tmFocusTimer()
{
    Timers()->DelTimer(TimerName(QStringLiteral("tmFocus_")));
    if (OnFileChange)
        OnFileChange(this, FFileName);
}

// --- Folder change

void TBrowseFrame::DoFolderChange(const QString &Path)
{
    if (!OnFolderChange)
        return;
    QCoreApplication::postEvent(this, new TFrameMessage<QString>(FolderChangeMessage, Path));
}

bool TBrowseFrame::event(QEvent *Event)
{
    if (Event->type() == QEvent::Type(FolderChangeMessage)) {
        const QString path = static_cast<TFrameMessage<QString> *>(Event)->Value;
        if (OnFolderChange)
            OnFolderChange(this, path);
        return true;
    }
    return TCommonFrame::event(Event);
}

// --- Check changes

void TBrowseFrame::DoFileCheckChanged(const QString &FileName, const QString &UID, bool Checked)
{
    if (FIgnoreCheck)
        return;
    if (OnFileCheckChanged)
        OnFileCheckChanged(this, FileName, Checked);
    IMessageBusEx *bus = GlobalMessageBus();
    if (!bus)
        return;
    const int kind = endsWithDelimiter(FileName) ? cfFolder : cfFile;
    std::unique_ptr<TFilterProperties> filter;
    if (kind == cfFolder && FFilterProperties) {
        filter = std::make_unique<TFilterProperties>();
        filter->Assign(FFilterProperties);
    }
    auto *data = new TCheckFileData(kind, FileName, UID, std::move(filter), Checked);
    // The bus releases the record after delivery, subscribers or none.
    bus->Inscribe(kFileChecked, DisposeCheckFileData);
    const TFlagScope ignore(FIgnoreCheck);
    bus->Publish(kFileChecked, data, true);
}

void TBrowseFrame::CheckFileRequest(void *Data)
{
    if (FIgnoreCheck || !Data)
        return;
    const auto *rec = static_cast<const TCheckFileData *>(Data);
    if (rec->FType != cfFile && rec->FType != cfFolder)
        return;
    const TFlagScope ignore(FIgnoreCheck);
    CheckFile(rec->FFileName, rec->FChecked);
}

void TBrowseFrame::RequestCheckedFiles(const QString &Folder)
{
    IMessageBusEx *bus = GlobalMessageBus();
    if (!bus)
        return;
    TCheckListData data(Folder);
    bus->Publish(QStringLiteral("file.check.request"), &data, false);
    if (!data.List)
        return;
    const TFlagScope ignore(FIgnoreCheck);
    for (const TCheckedFileEntry &entry : *data.List)
        if (entry.Kind == cfFile || entry.Kind == cfFolder)
            CheckFile(entry.FileName, true);
}

void TBrowseFrame::BeginCheck()
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(QStringLiteral("file.check.start"));
}

void TBrowseFrame::EndCheck()
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(QStringLiteral("file.check.finish"));
}

// --- Busy state

void TBrowseFrame::BeginProcess()
{
    if (++FProcessCounter != 1)
        return;
    Timers()->AddTimer(
        BusyDelay, this, [this] { ShowBusyIndicator(); }, kBusyTimer, toReset);
    FProcessTick = Now();
}

void TBrowseFrame::EndProcess()
{
    if (FProcessCounter == 0 || --FProcessCounter != 0)
        return;
    Timers()->DelTimer(kBusyTimer);
    delete FProcess;
    FProcess = nullptr;
}

void TBrowseFrame::ShowBusyIndicator()
{
    if (FProcess || !InProcess())
        return;
    FProcess = new TxInfiniteProgress(this);
    FProcess->SetInterval(32);
    FProcess->setGeometry((width() - BusySize) / 2, (height() - BusySize) / 2, BusySize, BusySize);
    // The wave runs toward the style's accent colour, on white.
    FProcess->Colors().SetActiveFinish(palette().color(QPalette::Active, QPalette::Highlight).rgb() |
                                       0xFF000000u);
    FProcess->SetColor(Qt::white);
    FProcess->SetActive(true);
    FProcess->show();
    FProcess->raise();
}

void TBrowseFrame::ProcessMessagesThrottled()
{
    const qint64 now = Now();
    if (now - FProcessTick <= PumpInterval)
        return;
    // The interval counts from the start of a run: a long one (the first layout of a large list,
    // say) does not put the next one further off, and the calls its events make run nothing.
    FProcessTick = now;
    if (FEventPump)
        FEventPump();
    else
        QCoreApplication::processEvents();
}

// --- Edit menu

QMenu *TBrowseFrame::CloneEditItems(QToolBar *Toolbar)
{
    if (FEditItems)
        return FEditItems;
    FEditItems = new QMenu(this);
    if (!Toolbar)
        return FEditItems;
    for (QAction *source : Toolbar->actions()) {
        if (source->isSeparator()) {
            FEditItems->addSeparator();
            continue;
        }
        if (!source->isVisible() || source->text().isEmpty())
            continue;
        QAction *clone = FEditItems->addAction(source->text());
        clone->setShortcut(source->shortcut());
        // The toolbar's action owns the key; the menu only shows it, so the two never compete.
        clone->setShortcutContext(Qt::WidgetShortcut);
        clone->setCheckable(source->isCheckable());
        clone->setChecked(source->isChecked());
        clone->setEnabled(source->isEnabled());
        if (!source->icon().isNull())
            clone->setIcon(source->icon());
        QPointer<QAction> guard(source);
        connect(clone, &QAction::triggered, source, [guard] {
            if (guard)
                guard->trigger();
        });
        FEditSources.emplace_back(clone, guard);
    }
    return FEditItems;
}

void TBrowseFrame::UpdateEditItems()
{
    for (const auto &[clone, source] : FEditSources) {
        if (!source)
            continue;
        clone->setEnabled(source->isEnabled());
        clone->setChecked(source->isChecked());
        clone->setIcon(source->icon());
    }
}
