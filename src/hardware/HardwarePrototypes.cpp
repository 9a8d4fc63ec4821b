/*
 * Keeps one prototype driver per kind id under a mutex and turns those prototypes into the
 * configurator's schema list, in the fixed order given by the kinds table.
 */
#include "HardwarePrototypes.h"

#include "HardwareKinds.h"
#include "ParamBuilder.h"

namespace {
int KindOf(const ITalvoHardwarePtr& p) {
    // Anything that is not a TBasicHardware has no kind id here, and Add drops it without a
    // report.
    if (auto b = std::dynamic_pointer_cast<TBasicHardware>(p))
        return b->InternalID();
    return lumetra::kinds::Unknown;
}
} // namespace

void THardwarePrototypes::Add(const ITalvoHardwarePtr& prototype) {
    const int kind = KindOf(prototype);
    if (kind == lumetra::kinds::Unknown)
        return;
    std::lock_guard<std::mutex> g(FMutex);
    FPrototypes.emplace_back(kind, prototype);
}

ITalvoHardwarePtr THardwarePrototypes::GetHardwareFromInternalID(int kindId) const {
    std::lock_guard<std::mutex> g(FMutex);
    for (const auto& [kind, p] : FPrototypes)
        if (kind == kindId)
            return p;
    return nullptr;
}

QJsonArray THardwarePrototypes::SchemaList() const {
    QJsonArray out;
    // Each lookup takes the mutex on its own; kinds without a prototype are left out.
    for (int kind : lumetra::kinds::SchemaOrder())
        if (auto p = GetHardwareFromInternalID(kind))
            out.append(p->Parameters().GetModel());
    return out;
}

QByteArray THardwarePrototypes::SchemaListText() const {
    return TParamBuilder::ToOrderedJson(SchemaList());
}
