// How a helper HTML task reads its document from the task that made it, instead of from a file.
#pragma once
#include <QString>
#include <functional>
#include <memory>

class QIODevice;

// Asked for the HTML of FileName (empty: the owner's current document); the handler sets Stream,
// positioned at 0, or leaves it null. The task owns the stream it gets and frees it after reading.
using TGetStreamEvent = std::function<void(const QString &FileName, std::unique_ptr<QIODevice> &Stream)>;

// Implemented by the HTML tasks that can be a child of the highlight tasks (PDF, images).
class IHTMLStreamTask
{
public:
    virtual ~IHTMLStreamTask() = default;
    virtual void SetOnGetStream(TGetStreamEvent Handler) = 0;
};
