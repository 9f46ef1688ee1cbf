// Base of the information panes beside the file list: holds the file shown, turns a shell item
// without a file of its own into a temporary copy, and keeps a small toolbar panel in its top right
// corner.
#pragma once
#include "Common/TempFiles.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/cmFrame.h"

class TBrowseFrame;
class TShellItem;
struct TCopyInbox;

enum TFrameAlignment { faBottom, faRight };

// A pane shows only the head of a file above 100 MiB: no larger archive entry is copied for it.
constexpr qint64 MaxPreviewCopySize = 104857600;

class TInfoFrame : public TCommonFrame
{
    Q_OBJECT
public:
    explicit TInfoFrame(QWidget *AOwner = nullptr);
    ~TInfoFrame() override;

    // Stores the name; a pane shows the file (an empty name: nothing to show).
    virtual void FileChanged(const QString &FileName);
    virtual void FolderChanged();
    // Called with the settings key "Desktop\Info" open.
    virtual void Save(const IXMLIniPtr &Ini);
    virtual void Load(const IXMLIniPtr &Ini);

    // Shows a shell item: a file on disk in place, an entry inside an archive through a
    // temporary copy of at most MaxPreviewCopySize bytes, made off the interface thread (the
    // pane shows it when it is made; a later call supersedes a copy still running); null (or an
    // empty item) clears the pane. Raises std::runtime_error for a file on disk that is not
    // there; a copy that fails leaves its reason in CopyError. The shown file stays then.
    void PIDLChanged(const TShellItem *PIDL);
    bool CopyPending() const { return FCopyPending; }
    QString CopyError() const { return FCopyError; }

    QString FileName() const { return FFileName; }
    TBrowseFrame *BrowseFrame() const { return FBrowseFrame; }
    void SetBrowseFrame(TBrowseFrame *Value) { FBrowseFrame = Value; }
    TFrameAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TFrameAlignment Value) { FAlignment = Value; }

    // Holds the layout toolbar when the main window docks one; hidden until then.
    QFrame *pnToolbar;
    // The splitter between the pane and the list, owned by the main window; null when the pane
    // cannot be sized.
    QWidget *Splitter = nullptr;

protected:
    void resizeEvent(QResizeEvent *Event) override;
    void FrameResize();

    QString FFileName;

private:
    TBrowseFrame *FBrowseFrame = nullptr;
    TFrameAlignment FAlignment = faBottom;
    ITempFilePtr FTempFile;
    std::shared_ptr<TCopyInbox> FCopyInbox;
    quint64 FCopyRequest = 0;
    bool FCopyPending = false;
    QString FCopyError;
};
