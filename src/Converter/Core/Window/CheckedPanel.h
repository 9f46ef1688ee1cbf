// The checked-files panel a scheme's layout may place beside the pages: the main window hands it
// the files the user checks and restores the checks from it. The panel is a widget registered in
// the class registry; the window asks it for these interfaces (each optional).
#pragma once
#include "Common/xXMLIni.h"

#include <QString>

class TFileList;
class TInfoFrame;

enum TCheckedListAlign { clsRight, clsBottom };

// The window's side, given to the panel.
class ICheckedSite
{
public:
    virtual ~ICheckedSite() = default;
    // Checks or unchecks the file in the page without the change coming back to the panel.
    virtual void CheckFile(const QString &FileName, bool bCheck) = 0;
    virtual void SetListAlign(TCheckedListAlign Align) = 0;
    // Shows or hides the panel with its splitter.
    virtual void SetListVisible(bool Visible) = 0;
};

// The files the panel holds.
class ICheckedList
{
public:
    virtual ~ICheckedList() = default;
    virtual void AddFile(const QString &FileName) = 0;
    virtual void RemoveFile(const QString &FileName) = 0;
    virtual void SetCheckedSite(ICheckedSite *Site) = 0;
    virtual int Count() const = 0;
    virtual QString GetFile(int Index) const = 0;
};

// The panel's own values under the window's "Desktop\Checked" key, which is open during the call.
class ICheckedPanelSettings
{
public:
    virtual ~ICheckedPanelSettings() = default;
    virtual void Load(const IXMLIniPtr &Ini) = 0;
    virtual void Save(const IXMLIniPtr &Ini) = 0;
};

// Fills the list of files to convert itself.
class ICheckedFileProvider
{
public:
    virtual ~ICheckedFileProvider() = default;
    virtual void FillFileList(TFileList &List) = 0;
};

// A panel that hosts the preview pane the window uses when the layout gives none.
class ICheckedInfoHost
{
public:
    virtual ~ICheckedInfoHost() = default;
    virtual TInfoFrame *HostedInfoFrame() = 0;
};
