/*
 * Helpers around the bus: splitting subjects, passing reply boxes and object addresses through a
 * Variant, and holding a global bus pointer that is not owned here.
 */
#include "Common/MessageBusIntf.h"

namespace {
IMessageBusEx *g_bus = nullptr;
}

// Parts count from 1: of "App.Open", 2 gives "Open" and 3 gives "".
QString GetSubjectPart(const QString &Subject, int Index)
{
    if (Index < 1)
        return QString();
    const QStringList parts = Subject.split(QLatin1Char('.'));
    return Index <= parts.size() ? parts.at(Index - 1) : QString();
}

void VarToOutputValue(const Variant &V, IOutputValuePtr &Value)
{
    IOutputValuePtr box;
    if (V.type() == varUnknown)
        box = std::dynamic_pointer_cast<IOutputValue>(V.toInterface());
    if (!box)
        throw EIntfCastError();
    // Assigned only after the check, so a failed cast leaves the caller's Value unchanged.
    Value = std::move(box);
}

void ObjectToVariant(const void *Obj, Variant &V)
{
    V = Variant(static_cast<long long>(reinterpret_cast<std::intptr_t>(Obj)));
}

void *VariantToObject(const Variant &V)
{
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(V.toInt64()));
}

IMessageBusEx *GlobalMessageBus()
{
    return g_bus;
}

void SetGlobalMessageBus(IMessageBusEx *Bus)
{
    g_bus = Bus;
}
