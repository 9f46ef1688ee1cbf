// Opening files and links with the desktop's handlers, behind an interface that tests replace.
#pragma once
#include <QUrl>
#include <memory>

class IDesktopOpener
{
public:
    virtual ~IDesktopOpener() = default;
    // Opens a local file or a link with the handler the desktop associates with it; false when the
    // desktop reports that it could not. Throws std::exception when the desktop service itself fails.
    virtual bool OpenUrl(const QUrl &Url) = 0;
    // Opens a link in the user's web browser; throws std::exception when no browser can be started.
    virtual bool OpenInBrowser(const QUrl &Url) = 0;
};

// The opener in use: the desktop's own unless a replacement was set.
std::shared_ptr<IDesktopOpener> DesktopOpener();
// Replaces the opener; null restores the desktop's own.
void SetDesktopOpener(std::shared_ptr<IDesktopOpener> Opener);
