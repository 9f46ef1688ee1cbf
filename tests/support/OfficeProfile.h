#pragma once
// Tests that start the word processor share one profile folder in the build tree: a new profile
// costs the program most of its first start. The lock lets one such test at a time use it while
// ctest runs tests side by side.

#include "Converter/HTML/xWordUtils.h"

#include <QLockFile>
#include <QString>

class TSharedOfficeProfile
{
public:
    TSharedOfficeProfile()
        : saved_(WordProcessorProfile()), lock_(QStringLiteral(KOVELTA_BINARY_DIR "/office-profile.lock"))
    {
        lock_.setStaleLockTime(0); // a crashed holder's lock is taken over by its dead process id
        lock_.lock();
        WordProcessorProfile() = QStringLiteral(KOVELTA_BINARY_DIR "/office-profile");
    }
    ~TSharedOfficeProfile()
    {
        WordProcessorProfile() = saved_;
        lock_.unlock();
    }
    TSharedOfficeProfile(const TSharedOfficeProfile &) = delete;
    TSharedOfficeProfile &operator=(const TSharedOfficeProfile &) = delete;

private:
    QString saved_;
    QLockFile lock_;
};
