/*
 * Holds the fixed table of hardware kinds and answers lookups by id and by name with linear scans
 * over it, plus two fixed id orders used for the schema list and for creating prototypes.
 */
#include "HardwareKinds.h"

namespace lumetra::kinds {

const std::vector<KindInfo>& Table() {
    // Built once on the first call; the three Family::None kinds have an empty description.
    static const std::vector<KindInfo> table = {
        {AxiaPowerStation, "AXIA.POWERSTATION", Family::Consoles, "[Axia] PowerStation Console"},
        {AxiaMixEngine, "AXIA.MIXENGINE", Family::Consoles, "[Axia] MixEngine Console"},
        {AxiaXNode, "AXIA.XNODE", Family::Consoles, "[Axia] xNode"},
        {AxiaQor, "AXIA.QOR", Family::Consoles, "[Axia] Qor"},
        {Omnia9, "OMNIA.9", Family::Processing, "[Telos] OMNIA9 Processing"},
        {Voco, "VOCO", Family::Processing, "[Telos] VOCO Processing"},
        {Callvane, "CALLVANE", Family::Telephony, "[Ondaris] Callvane"},
        {VirtualPhone, "ONDARIS.VIRTUALPHONE", Family::Telephony, "[Ondaris] Tellari"},
        {AxiaZipOne, "AXIA.ZIPONE", Family::None, ""},
        {Omnia7, "OMNIA.7", Family::None, ""},
        {AxiaVX, "AXIA.VX", Family::None, ""},
    };
    return table;
}

// Returns a pointer into the static table, valid for the whole run, or null for an id not listed,
// such as Unknown.
static const KindInfo* Find(int id) {
    for (const auto& k : Table())
        if (k.id == id)
            return &k;
    return nullptr;
}

// Example: "axia.qor" returns 263 (AxiaQor); a name matching no row returns Unknown.
int IdFromName(const QString& name) {
    for (const auto& k : Table())
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.id;
    return Unknown;
}

std::optional<QString> NameFromId(int id) {
    if (const auto* k = Find(id))
        return QString::fromLatin1(k->name);
    return std::nullopt;
}

QString DescriptionFromId(int id) {
    const auto* k = Find(id);
    // Empty both for an unlisted id and for a kind whose description is empty.
    return k ? QString::fromLatin1(k->description) : QString();
}

Family FamilyOf(int id) {
    const auto* k = Find(id);
    return k ? k->family : Family::None;
}

const std::vector<int>& SchemaOrder() {
    // The eight kinds whose family is not None: the same set as PrototypeOrder, but grouped as
    // consoles, processing, telephony.
    static const std::vector<int> order = {AxiaPowerStation, AxiaQor, AxiaMixEngine, AxiaXNode,
                                           Omnia9,           Voco,    Callvane,      VirtualPhone};
    return order;
}

const std::vector<int>& PrototypeOrder() {
    static const std::vector<int> order = {Callvane, AxiaXNode,        Voco,         Omnia9, VirtualPhone,
                                           AxiaQor,  AxiaPowerStation, AxiaMixEngine};
    return order;
}

} // namespace lumetra::kinds
