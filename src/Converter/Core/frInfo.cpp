#include "Converter/Core/frInfo.h"

#include "Platform/ShellItem.h"

#include <QFileInfo>
#include <QResizeEvent>
#include <QThreadPool>
#include <mutex>
#include <stdexcept>

// Where copies made off the interface thread are handed in; the frame leaves it when it goes.
struct TCopyInbox
{
    std::mutex Lock;
    TInfoFrame *Frame = nullptr;
};

TInfoFrame::TInfoFrame(QWidget *AOwner)
    : TCommonFrame(AOwner), pnToolbar(new QFrame(this)), FCopyInbox(std::make_shared<TCopyInbox>())
{
    FCopyInbox->Frame = this;
    pnToolbar->setObjectName(QStringLiteral("pnToolbar"));
    pnToolbar->setFrameShape(QFrame::NoFrame);
    pnToolbar->resize(68, 34);
    pnToolbar->hide();
}

TInfoFrame::~TInfoFrame()
{
    const std::lock_guard<std::mutex> guard(FCopyInbox->Lock);
    FCopyInbox->Frame = nullptr;
}

void TInfoFrame::FileChanged(const QString &FileName)
{
    FFileName = FileName;
}

void TInfoFrame::FolderChanged() {}

void TInfoFrame::Save(const IXMLIniPtr &) {}

void TInfoFrame::Load(const IXMLIniPtr &) {}

void TInfoFrame::PIDLChanged(const TShellItem *PIDL)
{
    const quint64 request = ++FCopyRequest; // a copy still running is not shown any more
    FCopyPending = false;
    FCopyError.clear();
    if (!PIDL || PIDL->IsEmpty()) {
        FTempFile.reset();
        FileChanged(QString());
        return;
    }
    const auto failure = [](const TShellItem &Item, const TTempFile &Copy) {
        return "Cannot make a temporary copy of \"" + Item.ParsingName() + "\"" +
               (Copy.Error().isEmpty() ? QString() : ": " + Copy.Error());
    };
    // The previous copy goes only when the new one exists.
    const auto show = [this, failure](const TShellItem &Item, std::shared_ptr<TTempFile> Copy) {
        if (Copy->FileName().isEmpty() || !QFileInfo(Copy->FileName()).isFile()) {
            FCopyError = failure(Item, *Copy);
            return false;
        }
        FTempFile = std::move(Copy);
        FileChanged(FTempFile->FileName());
        return true;
    };
    if (!PIDL->InsideArchive()) {
        if (!show(*PIDL, std::make_shared<TTempFile>(*PIDL, false, MaxPreviewCopySize)))
            throw std::runtime_error(FCopyError.toStdString());
        return;
    }
    // Unpacking an entry of up to the cap takes a while: the window goes on meanwhile.
    FCopyPending = true;
    TempStoreFolder(); // made here, once, rather than by two threads at a time
    const TShellItem item = *PIDL;
    std::shared_ptr<TCopyInbox> inbox = FCopyInbox;
    QThreadPool::globalInstance()->start([inbox, item, request, show] {
        auto copy = std::make_shared<TTempFile>(item, false, MaxPreviewCopySize);
        const std::lock_guard<std::mutex> guard(inbox->Lock);
        if (TInfoFrame *frame = inbox->Frame)
            QMetaObject::invokeMethod(
                frame,
                [frame, item, request, show, copy]() mutable {
                    if (request != frame->FCopyRequest)
                        return; // superseded: the copy goes with the last reference
                    frame->FCopyPending = false;
                    show(item, std::move(copy));
                },
                Qt::QueuedConnection);
    });
}

void TInfoFrame::resizeEvent(QResizeEvent *Event)
{
    TCommonFrame::resizeEvent(Event);
    FrameResize();
}

void TInfoFrame::FrameResize()
{
    pnToolbar->move(width() - pnToolbar->width(), 0);
    pnToolbar->raise();
}
