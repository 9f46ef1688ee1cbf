#include "Converter/Core/frInfo.h"

#include "Platform/ShellItem.h"

#include <QFileInfo>
#include <QResizeEvent>
#include <stdexcept>

TInfoFrame::TInfoFrame(QWidget *AOwner) : TCommonFrame(AOwner), pnToolbar(new QFrame(this))
{
    pnToolbar->setObjectName(QStringLiteral("pnToolbar"));
    pnToolbar->setFrameShape(QFrame::NoFrame);
    pnToolbar->resize(68, 34);
    pnToolbar->hide();
}

TInfoFrame::~TInfoFrame() = default;

void TInfoFrame::FileChanged(const QString &FileName)
{
    FFileName = FileName;
}

void TInfoFrame::FolderChanged() {}

void TInfoFrame::Save(const IXMLIniPtr &) {}

void TInfoFrame::Load(const IXMLIniPtr &) {}

void TInfoFrame::PIDLChanged(const TShellItem *PIDL)
{
    if (!PIDL || PIDL->IsEmpty()) {
        FTempFile.reset();
        FileChanged(QString());
        return;
    }
    auto copy = std::make_shared<TTempFile>(*PIDL, false, MaxPreviewCopySize);
    if (copy->FileName().isEmpty() || !QFileInfo(copy->FileName()).isFile())
        throw std::runtime_error(("Cannot make a temporary copy of \"" + PIDL->ParsingName() + "\"" +
                                  (copy->Error().isEmpty() ? QString() : ": " + copy->Error()))
                                     .toStdString());
    // The previous copy goes only now, after the new one exists.
    FTempFile = std::move(copy);
    FileChanged(FTempFile->FileName());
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
