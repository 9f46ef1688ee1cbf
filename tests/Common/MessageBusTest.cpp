/*
 * Checks TMessageBus, which passes a publication to the subscribers of a subject in the order they
 * subscribed. Client objects and Variant handlers receive Variant values, while data handlers
 * receive raw pointers. Handlers are registered under an owner address and removed by it; clients
 * are removed by their shared pointer. The tests let subscribers write to a journal or counter and
 * compare it after publishing, also when subscribers change the bus or throw during delivery. The
 * routines for subject parts, object pointers and the global bus follow at the end.
 */
#include "Common/MessageBus.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Records every delivery into a shared journal.
struct RecordingClient : IMessageBusClient
{
    // The journal is held by reference and must outlive the client. The bus shares ownership of
    // clients, so a client can live longer than the scope that made it.
    RecordingClient(QStringList &journal, QString name) : journal(journal), name(std::move(name)) {}
    void Receive(const QString &Subject, const Variant &Data) override
    {
        journal << name + QLatin1Char(':') + Subject + QLatin1Char('=') + VarToStr(Data);
    }
    QStringList &journal;
    QString name;
};

// Payload for pointer publications. Its default 0 differs from the values the tests publish.
struct Record
{
    int value = 0;
};

// A subscriber that removes its subscriptions when it dies.
struct Frame
{
    // Subscribes through three overloads, a list of subjects, a Variant handler and a data
    // handler, all under the key "this".
    Frame(IMessageBusEx &bus, int &calls) : bus(bus)
    {
        bus.Subscribe(QStringList{QStringLiteral("a"), QStringLiteral("b")}, this,
                      [&calls](IMessageBus *, const QString &, Variant &) { ++calls; });
        bus.Subscribe(QStringLiteral("c"), this,
                      [&calls](IMessageBus *, const QString &, Variant &) { ++calls; });
        bus.Subscribe(QStringLiteral("d"), this,
                      [&calls](IMessageBus *, const QString &, void *) { ++calls; });
    }
    // One call is enough because the frame has a single subscription per subject. The bus must
    // still exist at this point, so it has to outlive the frame.
    ~Frame() { bus.Unsubscribe(this); }
    IMessageBusEx &bus;
};

class MessageBusTest : public ::testing::Test
{
protected:
    TMessageBus bus;
    QStringList journal;
    int owner1 = 0, owner2 = 0; // addresses serve as owner keys

    // The returned handler outlives this call, so it holds its own copy of the name, but it
    // reaches the journal through the fixture.
    TMessageBusClientEvent recorder(const QString &name)
    {
        return [this, name](IMessageBus *, const QString &subject, Variant &data) {
            journal << name + QLatin1Char(':') + subject + QLatin1Char('=') + VarToStr(data);
        };
    }
};

} // namespace

TEST_F(MessageBusTest, DeliversInSubscriptionOrderAcrossKinds)
{
    auto client = std::make_shared<RecordingClient>(journal, QStringLiteral("c"));
    bus.Subscribe(QStringLiteral("frame.notify"), &owner1, recorder(QStringLiteral("e1")));
    bus.Subscribe(QStringList{QStringLiteral("frame.notify")}, client);
    bus.Subscribe(QStringLiteral("frame.notify"), &owner2, recorder(QStringLiteral("e2")));
    bus.Subscribe(QStringLiteral("frame.notify"), &owner2,
                  [this](IMessageBus *, const QString &, void *) { journal << QStringLiteral("data"); });

    // The fourth subscriber takes pointers and stays silent here, although it has the same owner
    // as "e2".
    bus.Publish(QStringLiteral("frame.notify"), Variant(1));
    EXPECT_EQ(journal, (QStringList{"e1:frame.notify=1", "c:frame.notify=1", "e2:frame.notify=1"}));

    // Letter case of subjects matters; pointer publications reach only data subscribers.
    journal.clear();
    bus.Publish(QStringLiteral("Frame.Notify"), Variant(2));
    EXPECT_TRUE(journal.isEmpty());
    // A null pointer is still a delivery. The last argument tells the bus not to release the data.
    bus.Publish(QStringLiteral("frame.notify"), nullptr, false);
    EXPECT_EQ(journal, QStringList{"data"});

    // Null, and a one-dimensional array of the elements.
    journal.clear();
    Variant seen;
    // The handler copies the value, because the test looks at it after the delivery has ended.
    bus.Subscribe(QStringLiteral("x"), &owner1,
                  [&seen](IMessageBus *, const QString &, Variant &d) { seen = d; });
    bus.Publish(QStringLiteral("x"));
    EXPECT_TRUE(seen.isNull());
    bus.Publish(QStringLiteral("x"), std::vector<Variant>{1, "two"});
    ASSERT_TRUE(seen.isArray());
    EXPECT_EQ(seen.toArray().size(), 2u);
    EXPECT_EQ(seen.toArray()[1].toString(), QStringLiteral("two"));
}

TEST_F(MessageBusTest, DuplicatesAndOneRemovalPerStep)
{
    auto client = std::make_shared<RecordingClient>(journal, QStringLiteral("c"));
    bus.Subscribe(QStringLiteral("s"), &owner1, recorder(QStringLiteral("e")));
    bus.Subscribe(QStringLiteral("s"), &owner1, recorder(QStringLiteral("e")));
    bus.Subscribe(QStringLiteral("t"), &owner1, recorder(QStringLiteral("e")));
    // Naming a subject twice in one list subscribes the client twice. Together with the two
    // handlers, a publication of "s" makes four journal entries.
    bus.Subscribe(QStringList{QStringLiteral("s"), QStringLiteral("s")}, client);
    bus.Publish(QStringLiteral("s"), Variant(0));
    EXPECT_EQ(journal.size(), 4);

    // Takes "s" from 4 to 3 and "t" from 1 to 0; the second handler of this owner on "s" remains.
    bus.Unsubscribe(&owner1); // one per subject
    EXPECT_EQ(bus.SubscriberCount(QStringLiteral("s")), 3);
    EXPECT_EQ(bus.SubscriberCount(QStringLiteral("t")), 0);
    bus.Unsubscribe(QStringList{QStringLiteral("s")}, client);
    EXPECT_EQ(bus.SubscriberCount(QStringLiteral("s")), 2);
    // Without a subject the client loses its remaining subscription, which takes "s" from 2 to 1.
    bus.Unsubscribe(client);
    bus.Unsubscribe(QStringLiteral("s"), &owner2); // not subscribed: nothing
    EXPECT_EQ(bus.SubscriberCount(QStringLiteral("s")), 1);
    bus.Unsubscribe(QStringLiteral("s"), &owner1);
    EXPECT_EQ(bus.SubscriberCount(QStringLiteral("s")), 0);

    journal.clear();
    bus.Publish(QStringLiteral("s"), Variant(0));
    EXPECT_TRUE(journal.isEmpty());
    // The client is no longer referenced by the bus.
    EXPECT_EQ(client.use_count(), 1);
}

TEST_F(MessageBusTest, OwnerDestructorRemovesSubscriptions)
{
    int calls = 0;
    {
        Frame frame(bus, calls);
        bus.Publish(QStringLiteral("a"), Variant(1));
        bus.Publish(QStringLiteral("b"), Variant(1));
        bus.Publish(QStringLiteral("c"), Variant(1));
        bus.Publish(QStringLiteral("d"), nullptr, false);
    }
    // The captured counter is still alive, so a subscription left behind would show as a count
    // above 4 and not as a crash.
    bus.Publish(QStringLiteral("a"), Variant(1));
    bus.Publish(QStringLiteral("b"), Variant(1));
    bus.Publish(QStringLiteral("c"), Variant(1));
    bus.Publish(QStringLiteral("d"), nullptr, false);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(bus.SubscriberCount(QStringLiteral("d")), 0);
    EXPECT_EQ(bus.SubscriberCount(QStringLiteral("a")), 0);
}

TEST_F(MessageBusTest, ChangesDuringDeliveryAreSafe)
{
    // The first handler removes itself and the third, and adds a fourth: the third must not be
    // called after its removal and the fourth not before the next delivery.
    int owner3 = 0, owner4 = 0;
    // The handler goes on using its captures after it has removed itself, so the bus must keep the
    // running callable alive until it returns.
    bus.Subscribe(QStringLiteral("s"), &owner1, [&](IMessageBus *, const QString &, Variant &) {
        journal << QStringLiteral("1");
        bus.Unsubscribe(&owner1);
        bus.Unsubscribe(QStringLiteral("s"), &owner3);
        bus.Subscribe(QStringLiteral("s"), &owner4, recorder(QStringLiteral("4")));
    });
    bus.Subscribe(QStringLiteral("s"), &owner2, recorder(QStringLiteral("2")));
    bus.Subscribe(QStringLiteral("s"), &owner3, recorder(QStringLiteral("3")));
    bus.Publish(QStringLiteral("s"), Variant(0));
    EXPECT_EQ(journal, (QStringList{"1", "2:s=0"}));
    journal.clear();
    // Owners 1 and 3 are gone now, and the handler added during the last delivery comes after the
    // older "2".
    bus.Publish(QStringLiteral("s"), Variant(0));
    EXPECT_EQ(journal, (QStringList{"2:s=0", "4:s=0"}));

    // Removing every subscription of the subject while it is delivered, the running handler included.
    journal.clear();
    bus.Subscribe(QStringLiteral("t"), &owner1, [&](IMessageBus *, const QString &, Variant &) {
        journal << QStringLiteral("first");
        bus.Unsubscribe(&owner1);
        // The call names no subject, so it also removes the handler that owner2 still has on "s".
        bus.Unsubscribe(&owner2);
    });
    bus.Subscribe(QStringLiteral("t"), &owner2, recorder(QStringLiteral("second")));
    bus.Publish(QStringLiteral("t"), Variant(0));
    EXPECT_EQ(journal, QStringList{"first"});
    EXPECT_EQ(bus.SubscriberCount(QStringLiteral("t")), 0);

    // The same for a data publication and a client that unsubscribes another client.
    auto late = std::make_shared<RecordingClient>(journal, QStringLiteral("late"));
    // Holds the bus as a plain pointer but shares ownership of its victim, so the victim cannot be
    // destroyed while it is being unsubscribed.
    struct Remover : IMessageBusClient
    {
        TMessageBus *bus;
        IMessageBusClientPtr victim;
        void Receive(const QString &, const Variant &) override { bus->Unsubscribe(victim); }
    };
    auto remover = std::make_shared<Remover>();
    remover->bus = &bus;
    remover->victim = late;
    journal.clear();
    // The order matters: the remover has to run first, so that its victim is still waiting for
    // this same delivery.
    bus.Subscribe(QStringList{QStringLiteral("u")}, remover);
    bus.Subscribe(QStringList{QStringLiteral("u")}, late);
    bus.Publish(QStringLiteral("u"), Variant(0));
    EXPECT_TRUE(journal.isEmpty());
    remover->victim.reset();
    bus.Unsubscribe(remover);
}

TEST_F(MessageBusTest, PointerDataIsReleasedAfterDelivery)
{
    int disposed = 0;
    int seen = 0;
    // The disposer is tied to the subject and knows the real type behind the pointer, so the
    // delete matches the new Record of the publications below.
    bus.Inscribe(QStringLiteral("file.checked"), [&disposed](void *p) {
        ++disposed;
        delete static_cast<Record *>(p);
    });
    // A second disposer for the same subject (any letter case) does not replace the first.
    bus.Subscribe(
        QStringLiteral("FILE.CHECKED"), &owner1,
        [&seen](IMessageBus *, const QString &, void *p) { seen = static_cast<Record *>(p)->value; },
        [](void *) { FAIL() << "second disposer used"; });

    bus.Publish(QStringLiteral("file.checked"), new Record{7}, true); // no subscriber under this case
    // Disposers are found regardless of letter case, subscribers are not: record 7 is released
    // although nobody received it.
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(seen, 0);
    bus.Publish(QStringLiteral("FILE.CHECKED"), new Record{8}, true);
    EXPECT_EQ(disposed, 2);
    EXPECT_EQ(seen, 8);

    // Released also when a subscriber throws; later subscribers are not called.
    bool laterCalled = false;
    bus.Subscribe(QStringLiteral("FILE.CHECKED"), &owner1,
                  [](IMessageBus *, const QString &, void *) { throw std::runtime_error("boom"); });
    bus.Subscribe(QStringLiteral("FILE.CHECKED"), &owner2,
                  [&laterCalled](IMessageBus *, const QString &, void *) { laterCalled = true; });
    // The exception reaches the publisher, but only after the record has been released, which
    // takes the count from 2 to 3.
    EXPECT_THROW(bus.Publish(QStringLiteral("FILE.CHECKED"), new Record{9}, true), std::runtime_error);
    EXPECT_EQ(disposed, 3);
    EXPECT_FALSE(laterCalled);

    // Without bFreeData the publisher keeps the record.
    Record kept{10};
    bus.Publish(QStringLiteral("file.checked"), &kept, false);
    EXPECT_EQ(disposed, 3);

    // Without a disposer the record is a plain memory block (ASan reports a leak or a mismatch).
    auto *plain = static_cast<Record *>(std::malloc(sizeof(Record)));
    plain->value = 11;
    bus.Publish(QStringLiteral("files.file.update"), plain, true);
}

TEST_F(MessageBusTest, FailingDisposerAfterAFailingSubscriberKeepsTheFirstFailure)
{
    int disposed = 0;
    // Deletes the record before it throws, so the failure itself leaks nothing and the counter
    // still shows that the disposer ran.
    bus.Inscribe(QStringLiteral("doc.closed"), [&disposed](void *p) {
        ++disposed;
        delete static_cast<Record *>(p);
        throw std::logic_error("dispose failed");
    });
    // Alone, the disposer's failure reaches the publisher.
    EXPECT_THROW(bus.Publish(QStringLiteral("doc.closed"), new Record{1}, true), std::logic_error);
    bus.Subscribe(QStringLiteral("doc.closed"), &owner1,
                  [](IMessageBus *, const QString &, void *) { throw std::runtime_error("boom"); });
    // Both the subscriber and the disposer throw here. The two exception types are unrelated, so
    // the expected type proves that the subscriber's failure arrived and the disposer's was
    // dropped.
    EXPECT_THROW(bus.Publish(QStringLiteral("doc.closed"), new Record{2}, true), std::runtime_error);
    EXPECT_EQ(disposed, 2);
}

TEST_F(MessageBusTest, VariantValuesAreReleasedAfterDelivery)
{
    struct Payload : IInterface
    {
    };
    auto payload = std::make_shared<Payload>();
    // The weak pointer watches the payload without keeping it alive.
    std::weak_ptr<Payload> weak = payload;
    bool threw = false;
    bus.Subscribe(QStringLiteral("s"), &owner1,
                  [](IMessageBus *, const QString &, Variant &) { throw std::runtime_error("boom"); });
    try {
        // The move gives up the test's own reference, without which the payload could not expire.
        // The temporary array is destroyed while the exception unwinds, before the catch block
        // runs.
        bus.Publish(QStringLiteral("s"), std::vector<Variant>{Variant(std::move(payload))});
    } catch (const std::runtime_error &) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    EXPECT_TRUE(weak.expired());
}

TEST_F(MessageBusTest, ReplyBoxes)
{
    // Nobody answers: the default stays.
    IOutputValuePtr box = bus.CreateOutputValue(Variant(false));
    // The Variant carries a reference to the same box, so the publisher reads an answer from "box"
    // once Publish has returned.
    bus.Publish(QStringLiteral("file.can.next"), Variant(box));
    EXPECT_TRUE(box->GetValue() == Variant(false));
    EXPECT_TRUE(bus.CreateOutputValue()->GetValue().isNull());

    // Several answer in turn; the last write wins.
    auto answer = [](const Variant &value) {
        return [value](IMessageBus *, const QString &, Variant &data) {
            IOutputValuePtr reply;
            // Throws EIntfCastError if the data is not a reply box, so the line after it can use
            // "reply" without a check.
            VarToOutputValue(data, reply);
            reply->SetValue(value);
        };
    };
    bus.Subscribe(QStringLiteral("file.can.next"), &owner1, answer(Variant(true)));
    bus.Subscribe(QStringLiteral("file.can.next"), &owner2, answer(Variant("last")));
    // The box is used again: owner1 writes true into it, then owner2 overwrites that with "last".
    bus.Publish(QStringLiteral("file.can.next"), Variant(box));
    EXPECT_EQ(box->GetValue().toString(), QStringLiteral("last"));

    // A subscriber that gets no reply box sees the cast error.
    EXPECT_THROW(bus.Publish(QStringLiteral("file.can.next"), Variant(5)), EIntfCastError);
    struct Other : IInterface
    {
    };
    // Being an interface is not enough; it has to be one that holds an output value.
    EXPECT_THROW(bus.Publish(QStringLiteral("file.can.next"), Variant(std::make_shared<Other>())),
                 EIntfCastError);
}

TEST(MessageBusRoutines, SubjectPartsAndObjects)
{
    struct Row
    {
        const char *subject;
        int index;
        const char *part;
    };
    // Parts are counted from 1, and an index outside the range gives an empty string. Part 2 of
    // "a..b" is empty as well, so a caller cannot tell an empty part from an absent one.
    const Row rows[] = {{"file.can.next", 1, "file"},
                        {"file.can.next", 2, "can"},
                        {"file.can.next", 3, "next"},
                        {"file.can.next", 4, ""},
                        {"file.can.next", 0, ""},
                        {"file.can.next", -1, ""},
                        {"file.next", 2, "next"},
                        {"a..b", 2, ""},
                        {"a..b", 3, "b"},
                        {"", 1, ""}};
    for (const Row &row : rows)
        EXPECT_EQ(GetSubjectPart(QString::fromUtf8(row.subject), row.index), QString::fromUtf8(row.part))
            << row.subject << " " << row.index;

    // Objects travel as pointer-sized integers.
    struct Options
    {
        int x = 3;
    } options;
    Variant v;
    // Only the address goes into the Variant, so the object must live as long as the Variant is
    // used to reach it.
    ObjectToVariant(&options, v);
    EXPECT_EQ(v.type(), varInt64);
    EXPECT_EQ(VariantToObject<Options>(v), &options);
    EXPECT_EQ(VariantToObject<Options>(v)->x, 3);
}

TEST(MessageBusRoutines, GlobalReference)
{
    // Holds only if no earlier test has left a global bus behind.
    EXPECT_EQ(GlobalMessageBus(), nullptr);
    {
        TMessageBus bus;
        SetGlobalMessageBus(&bus);
        EXPECT_EQ(GlobalMessageBus(), &bus);
        // The global reference does not own the bus and is not cleared by its destructor here, so
        // it is reset while the bus still exists.
        SetGlobalMessageBus(nullptr);
    }
    EXPECT_EQ(GlobalMessageBus(), nullptr);
}
