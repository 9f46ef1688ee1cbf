// The message bus of the application object, and the reply box of its requests.
#pragma once
#include "Common/MessageBusIntf.h"
#include <QHash>
#include <memory>
#include <vector>

class TOutputValue : public IOutputValue
{
public:
    explicit TOutputValue(const Variant &Default = Variant::null()) : FValue(Default) {}
    Variant GetValue() const override { return FValue; }
    void SetValue(const Variant &Value) override { FValue = Value; }

private:
    Variant FValue;
};

// No lock: every publisher and subscriber runs in the user-interface thread. A delivery walks a
// snapshot of the subject's subscribers, so handlers may subscribe and unsubscribe freely: a
// subscription added during a delivery is not called by it, one removed is not called after its
// removal.
class TMessageBus : public IMessageBusEx
{
public:
    TMessageBus();
    ~TMessageBus() override;
    TMessageBus(const TMessageBus &) = delete;
    TMessageBus &operator=(const TMessageBus &) = delete;

    using IMessageBusEx::Publish;
    using IMessageBusEx::Subscribe;
    using IMessageBusEx::Unsubscribe;

    void Publish(const QString &Subject, const Variant &Data) override;
    void Subscribe(const QStringList &Subjects, const IMessageBusClientPtr &Client) override;
    void Unsubscribe(const QStringList &Subjects, const IMessageBusClientPtr &Client) override;
    void Unsubscribe(const IMessageBusClientPtr &Client) override;

    void Inscribe(const QString &Subject, const TDisposeRecordRef &Dispose) override;
    void Publish(const QString &Subject, void *Data, bool bFreeData) override;
    void Subscribe(const QString &Subject, const void *Owner, const TMessageBusClientDataEvent &ClientEvent,
                   const TDisposeRecordRef &Dispose) override;
    void Publish(const QString &Subject) override;
    void Publish(const QString &Subject, const std::vector<Variant> &Data) override;
    void Subscribe(const QStringList &Subjects, const void *Owner,
                   const TMessageBusClientEvent &ClientEvent) override;
    void Subscribe(const QString &Subject, const void *Owner,
                   const TMessageBusClientEvent &ClientEvent) override;
    void Unsubscribe(const QStringList &Subjects, const void *Owner) override;
    void Unsubscribe(const QString &Subject, const void *Owner) override;
    void Unsubscribe(const void *Owner) override;
    IOutputValuePtr CreateOutputValue() override;
    IOutputValuePtr CreateOutputValue(const Variant &Default) override;

    // Number of subscriptions of a subject (exact letter case); 0 when it has none.
    int SubscriberCount(const QString &Subject) const;

private:
    struct TSubscriber
    {
        IMessageBusClientPtr Client;
        TClientType ClientType = ctClient;
        const void *Owner = nullptr;
        TMessageBusClientEvent ClientEvent;
        TMessageBusClientDataEvent ClientDataEvent;
        bool Removed = false; // set on removal, so that a running delivery skips it
    };
    using TSubscriberPtr = std::shared_ptr<TSubscriber>;
    using TSubscriberList = std::vector<TSubscriberPtr>;

    void AddSubscriber(const QString &Subject, TSubscriberPtr Subscriber);
    void RemoveOne(const QString &Subject, const IMessageBusClient *Client, const void *Owner);
    TSubscriberList Snapshot(const QString &Subject) const;
    void DeliverVariant(const QString &Subject, Variant &Data);

    QHash<QString, TSubscriberList> FEvents;         // subject (case-sensitive) to its subscriptions
    QHash<QString, TDisposeRecordRef> FInscribeData; // case-folded subject to its disposer
};
