/*
 * Routes two bus subjects to virtual methods that do nothing here, until the destructor
 * unsubscribes.
 */
#include "Converter/Core/cmFrame.h"

#include "Common/MessageBusIntf.h"
#include "Common/TimersIntf.h"

TCommonFrame::TCommonFrame(QWidget *AOwner) : QFrame(AOwner)
{
    // If no bus exists yet, the frame stays unsubscribed; nothing here retries later.
    if (IMessageBusEx *bus = GlobalMessageBus()) {
        bus->Subscribe(QStringLiteral("language.change"), this,
                       [this](IMessageBus *, const QString &, Variant &) { Translate(); });
        bus->Subscribe(QStringLiteral("frame.notify"), this,
                       [this](IMessageBus *, const QString &, Variant &Data) {
                           // The integer is cast unchecked, so publishers must send 0 or 1.
                           Notify(static_cast<TConverterNotify>(Data.toInt()));
                       });
    }
}

// The handlers capture this, so they must not outlive the frame.
TCommonFrame::~TCommonFrame()
{
    // Either service may be gone already at program end.
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Unsubscribe(static_cast<const void *>(this));
    if (ITimers *timers = GlobalTimers())
        timers->DelTimers(this);
}

void TCommonFrame::Notify(TConverterNotify) {}

void TCommonFrame::Translate() {}
