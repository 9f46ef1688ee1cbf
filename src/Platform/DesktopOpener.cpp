/*
 * Keeps one shared opener behind a mutex and builds the desktop-backed one lazily, at the first
 * request that finds none set.
 */
#include "Platform/DesktopOpener.h"
#include <QDesktopServices>
#include <QProcess>
#include <mutex>
#include <stdexcept>

namespace {

class TDesktopOpener : public IDesktopOpener
{
public:
    bool OpenUrl(const QUrl &Url) override { return QDesktopServices::openUrl(Url); }

    bool OpenInBrowser(const QUrl &Url) override
    {
        // The link is one argument of the program, never a shell command line.
        if (!QProcess::startDetached(QStringLiteral("sensible-browser"),
                                     {QString::fromLatin1(Url.toEncoded())}))
            throw std::runtime_error("No web browser could be started");
        return true;
    }
};

std::mutex g_lock;
std::shared_ptr<IDesktopOpener> g_opener;

} // namespace

std::shared_ptr<IDesktopOpener> DesktopOpener()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_opener)
        g_opener = std::make_shared<TDesktopOpener>();
    // The caller gets its own share, so an opener replaced meanwhile lives until that caller is
    // done.
    return g_opener;
}

void SetDesktopOpener(std::shared_ptr<IDesktopOpener> Opener)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Null is stored as it is; the next DesktopOpener() call then builds the desktop's own.
    g_opener = std::move(Opener);
}
