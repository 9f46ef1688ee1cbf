// Interfaces of the message bus: subjects are case-sensitive texts; a publication is delivered
// synchronously, in the publishing thread, to the subscribers of its subject in subscription order.
#pragma once
#include "Common/xVariant.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class IMessageBus;

enum TClientType { ctClient, ctEvent, ctDataEvent };

// A subscriber object; receives Variant publications of the subjects it subscribed to.
class IMessageBusClient
{
public:
    virtual ~IMessageBusClient() = default;
    virtual void Receive(const QString &Subject, const Variant &Data) = 0;
};
using IMessageBusClientPtr = std::shared_ptr<IMessageBusClient>;

// Handlers bound to an owner object. The owner is only a key: Unsubscribe(Owner) removes them, and an
// owner removes its subscriptions in its destructor.
using TMessageBusClientEvent =
    std::function<void(IMessageBus *Sender, const QString &Subject, Variant &Data)>;
using TMessageBusClientDataEvent =
    std::function<void(IMessageBus *Sender, const QString &Subject, void *Data)>;
// Releases a data record published by pointer on one subject.
using TDisposeRecordRef = std::function<void(void *Data)>;

// A reply box: a request publishes it as Variant data, subscribers write the answer into it.
class IOutputValue : public IInterface
{
public:
    virtual Variant GetValue() const = 0;
    virtual void SetValue(const Variant &Value) = 0;
};
using IOutputValuePtr = std::shared_ptr<IOutputValue>;

class IMessageBus
{
public:
    virtual ~IMessageBus() = default;
    // Variant publication; delivered to client and Variant-event subscribers.
    virtual void Publish(const QString &Subject, const Variant &Data) = 0;
    virtual void Subscribe(const QStringList &Subjects, const IMessageBusClientPtr &Client) = 0;
    // One subscription of Client per listed subject is removed.
    virtual void Unsubscribe(const QStringList &Subjects, const IMessageBusClientPtr &Client) = 0;
    // One subscription of Client is removed from every subject.
    virtual void Unsubscribe(const IMessageBusClientPtr &Client) = 0;
};

class IMessageBusEx : public IMessageBus
{
public:
    using IMessageBus::Publish;
    using IMessageBus::Subscribe;
    using IMessageBus::Unsubscribe;

    // Registers how pointer data of Subject (letter case ignored) is released; the first
    // registration of a subject stays.
    virtual void Inscribe(const QString &Subject, const TDisposeRecordRef &Dispose) = 0;
    // Pointer publication; delivered to data-event subscribers only. With bFreeData the data is
    // released afterwards (also when a subscriber throws or nobody subscribed) by the subject's
    // disposer, else with std::free, so such data without a disposer must come from malloc.
    virtual void Publish(const QString &Subject, void *Data, bool bFreeData) = 0;
    virtual void Subscribe(const QString &Subject, const void *Owner,
                           const TMessageBusClientDataEvent &ClientEvent,
                           const TDisposeRecordRef &Dispose) = 0;
    // Publication of Null.
    virtual void Publish(const QString &Subject) = 0;
    // Publication of a Variant array of the elements (lower bound 0).
    virtual void Publish(const QString &Subject, const std::vector<Variant> &Data) = 0;
    virtual void Subscribe(const QStringList &Subjects, const void *Owner,
                           const TMessageBusClientEvent &ClientEvent) = 0;
    virtual void Subscribe(const QString &Subject, const void *Owner,
                           const TMessageBusClientEvent &ClientEvent) = 0;
    // Remove one event subscription of Owner per listed subject, of Subject, or of every subject.
    virtual void Unsubscribe(const QStringList &Subjects, const void *Owner) = 0;
    virtual void Unsubscribe(const QString &Subject, const void *Owner) = 0;
    virtual void Unsubscribe(const void *Owner) = 0;
    virtual IOutputValuePtr CreateOutputValue() = 0;
    virtual IOutputValuePtr CreateOutputValue(const Variant &Default) = 0;

    void Subscribe(const QString &Subject, const void *Owner, const TMessageBusClientDataEvent &ClientEvent)
    {
        Subscribe(Subject, Owner, ClientEvent, TDisposeRecordRef());
    }
};

// Part Index (counted from 1) of a subject split at "."; "" when out of range.
QString GetSubjectPart(const QString &Subject, int Index);
// The reply box held by V; raises EIntfCastError when V holds none.
void VarToOutputValue(const Variant &V, IOutputValuePtr &Value);
// An object travels as Variant data as a pointer-sized integer.
void ObjectToVariant(const void *Obj, Variant &V);
void *VariantToObject(const Variant &V);
template <class T> T *VariantToObject(const Variant &V)
{
    return static_cast<T *>(VariantToObject(V));
}

// The program-wide bus, set by the application object while it owns one; null otherwise. Objects that
// unsubscribe in their destructors check it first.
IMessageBusEx *GlobalMessageBus();
void SetGlobalMessageBus(IMessageBusEx *Bus);
