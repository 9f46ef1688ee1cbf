/*
 * Delivers published messages to the subscribers of a subject, in the order they subscribed.
 * Subscriptions come in three kinds: client objects and event handlers receive a Variant through
 * DeliverVariant, while data-event handlers receive a raw pointer from their own Publish overload,
 * so a message of one form does not reach subscribers of the other. Both paths walk a snapshot and
 * check the Removed flag that RemoveOne sets on the shared subscription. Disposers for raw data
 * are kept apart from the subscriptions and outlive them.
 */
#include "Common/MessageBus.h"

#include <cstdlib>
#include <exception>

TMessageBus::TMessageBus() = default;

TMessageBus::~TMessageBus()
{
    // Subscriptions first, taken out of the bus before they are released: a client destroyed here may
    // still unsubscribe from this bus.
    QHash<QString, TSubscriberList> events;
    // From here FEvents is empty, so an unsubscribe from a client's destructor finds nothing
    // instead of changing the table being cleared.
    events.swap(FEvents);
    events.clear();
    QHash<QString, TDisposeRecordRef> disposers;
    disposers.swap(FInscribeData);
    disposers.clear();
}

// The subject's list is created on first use. Repeated subscriptions are not merged: a client
// added twice is called twice.
void TMessageBus::AddSubscriber(const QString &Subject, TSubscriberPtr Subscriber)
{
    FEvents[Subject].push_back(std::move(Subscriber));
}

// Takes out at most one subscription, the oldest match, so two equal subscriptions need two calls.
// Callers pass either Client or Owner and null for the other; a null argument matches nothing.
void TMessageBus::RemoveOne(const QString &Subject, const IMessageBusClient *Client, const void *Owner)
{
    auto it = FEvents.find(Subject);
    if (it == FEvents.end())
        return;
    TSubscriberList &list = it.value();
    for (auto s = list.begin(); s != list.end(); ++s) {
        const TSubscriber &sub = **s;
        const bool match = (Client && sub.Client.get() == Client) ||
                           (Owner && sub.ClientType != ctClient && sub.Owner == Owner);
        // The flag must be set before the erase: a running delivery holds the same subscription
        // object in its snapshot and learns of the removal only through it.
        if (match) {
            (*s)->Removed = true;
            list.erase(s);
            break;
        }
    }
    // Subjects without subscriptions are dropped, so the table does not grow with names no longer
    // in use.
    if (list.empty())
        FEvents.erase(it);
}

// Copies the pointers, not the subscriptions, so the entries stay alive for the whole delivery
// even when a handler removes them.
TMessageBus::TSubscriberList TMessageBus::Snapshot(const QString &Subject) const
{
    const auto it = FEvents.constFind(Subject);
    return it == FEvents.constEnd() ? TSubscriberList() : it.value();
}

void TMessageBus::DeliverVariant(const QString &Subject, Variant &Data)
{
    const TSubscriberList subscribers = Snapshot(Subject);
    for (const TSubscriberPtr &sub : subscribers) {
        // An earlier handler of this same delivery may have removed it.
        if (sub->Removed)
            continue;
        switch (sub->ClientType) {
        case ctClient: {
            // Each client gets its own copy, so that it cannot change what later subscribers see.
            const IMessageBusClientPtr client = sub->Client;
            const Variant copy = Data;
            client->Receive(Subject, copy);
            break;
        }
        case ctEvent:
            sub->ClientEvent(this, Subject, Data);
            break;
        // These expect a raw pointer, which only the Publish overload with a void pointer can give
        // them.
        case ctDataEvent:
            break;
        }
    }
}

// Works on a local copy, because event handlers are passed the delivered Variant itself and the
// caller's value is const.
void TMessageBus::Publish(const QString &Subject, const Variant &Data)
{
    Variant data = Data;
    DeliverVariant(Subject, data);
}

void TMessageBus::Publish(const QString &Subject)
{
    Publish(Subject, Variant::null());
}

void TMessageBus::Publish(const QString &Subject, const std::vector<Variant> &Data)
{
    // The array lives in this call only: it is released when the delivery ends or throws, unless a
    // subscriber kept a copy.
    Variant array(Data);
    DeliverVariant(Subject, array);
}

// Calls the data-event handlers in turn. With bFreeData the bus takes over Data and releases it on
// leaving, even when nobody subscribed or a handler throws; without a disposer for the subject it
// uses std::free, so Data must then come from malloc. Otherwise Data stays with the caller.
void TMessageBus::Publish(const QString &Subject, void *Data, bool bFreeData)
{
    struct Release
    {
        TMessageBus *bus;
        const QString &subject;
        void *data;
        bool enabled;
        // Counted at the start, because Publish may itself run while an older exception unwinds: 1
        // before and 1 after means no handler failed, 1 and then 2 means one did.
        int unwinding = std::uncaught_exceptions();
        // A failing disposer reaches the publisher like a failing subscriber; while a subscriber's
        // failure unwinds, that one is kept (a second one would end the program).
        ~Release() noexcept(false)
        {
            if (!enabled || !data)
                return;
            // Looked up after the delivery, so a disposer inscribed by one of the handlers is
            // already used for this message.
            const auto it = bus->FInscribeData.constFind(subject.toCaseFolded());
            if (it != bus->FInscribeData.constEnd() && it.value()) {
                // A copy keeps the disposer alive even if it is replaced while running.
                const TDisposeRecordRef dispose = it.value();
                if (std::uncaught_exceptions() > unwinding) {
                    try {
                        dispose(data);
                    } catch (...) {
                    }
                } else {
                    dispose(data);
                }
            } else {
                std::free(data);
            }
        }
    } release{this, Subject, Data, bFreeData};

    // The guard above already exists, so Data is released even if taking the snapshot throws.
    const TSubscriberList subscribers = Snapshot(Subject);
    for (const TSubscriberPtr &sub : subscribers) {
        if (!sub->Removed && sub->ClientType == ctDataEvent)
            sub->ClientDataEvent(this, Subject, Data);
    }
}

void TMessageBus::Subscribe(const QStringList &Subjects, const IMessageBusClientPtr &Client)
{
    if (!Client)
        return;
    for (const QString &subject : Subjects) {
        auto sub = std::make_shared<TSubscriber>();
        sub->Client = Client;
        sub->ClientType = ctClient;
        AddSubscriber(subject, std::move(sub));
    }
}

// The disposer is registered even when ClientEvent is empty, so a publisher can use this call to
// set only the disposal.
void TMessageBus::Subscribe(const QString &Subject, const void *Owner,
                            const TMessageBusClientDataEvent &ClientEvent, const TDisposeRecordRef &Dispose)
{
    if (ClientEvent) {
        auto sub = std::make_shared<TSubscriber>();
        sub->ClientType = ctDataEvent;
        sub->Owner = Owner;
        sub->ClientDataEvent = ClientEvent;
        AddSubscriber(Subject, std::move(sub));
    }
    if (Dispose)
        Inscribe(Subject, Dispose);
}

void TMessageBus::Subscribe(const QStringList &Subjects, const void *Owner,
                            const TMessageBusClientEvent &ClientEvent)
{
    for (const QString &subject : Subjects)
        Subscribe(subject, Owner, ClientEvent);
}

void TMessageBus::Subscribe(const QString &Subject, const void *Owner,
                            const TMessageBusClientEvent &ClientEvent)
{
    if (!ClientEvent)
        return;
    auto sub = std::make_shared<TSubscriber>();
    sub->ClientType = ctEvent;
    sub->Owner = Owner;
    sub->ClientEvent = ClientEvent;
    AddSubscriber(Subject, std::move(sub));
}

// The first disposer of a subject wins and later ones are ignored. Unsubscribing does not remove
// it. The key is case-folded, so "App.Open" and "app.open" share a disposer although their
// subscriptions are separate.
void TMessageBus::Inscribe(const QString &Subject, const TDisposeRecordRef &Dispose)
{
    const QString key = Subject.toCaseFolded();
    if (!FInscribeData.contains(key))
        FInscribeData.insert(key, Dispose);
}

void TMessageBus::Unsubscribe(const QStringList &Subjects, const IMessageBusClientPtr &Client)
{
    if (!Client)
        return;
    for (const QString &subject : Subjects)
        RemoveOne(subject, Client.get(), nullptr);
}

void TMessageBus::Unsubscribe(const IMessageBusClientPtr &Client)
{
    if (!Client)
        return;
    // Iterates over a copy of the keys, because RemoveOne erases a subject whose list becomes
    // empty.
    const QStringList subjects = FEvents.keys();
    for (const QString &subject : subjects)
        RemoveOne(subject, Client.get(), nullptr);
}

void TMessageBus::Unsubscribe(const QStringList &Subjects, const void *Owner)
{
    for (const QString &subject : Subjects)
        RemoveOne(subject, nullptr, Owner);
}

void TMessageBus::Unsubscribe(const QString &Subject, const void *Owner)
{
    RemoveOne(Subject, nullptr, Owner);
}

// A null Owner removes nothing, so a handler subscribed without an owner stays until the bus is
// destroyed.
void TMessageBus::Unsubscribe(const void *Owner)
{
    const QStringList subjects = FEvents.keys();
    for (const QString &subject : subjects)
        RemoveOne(subject, nullptr, Owner);
}

IOutputValuePtr TMessageBus::CreateOutputValue()
{
    return std::make_shared<TOutputValue>();
}

IOutputValuePtr TMessageBus::CreateOutputValue(const Variant &Default)
{
    return std::make_shared<TOutputValue>(Default);
}

int TMessageBus::SubscriberCount(const QString &Subject) const
{
    const auto it = FEvents.constFind(Subject);
    return it == FEvents.constEnd() ? 0 : static_cast<int>(it.value().size());
}
