#pragma once
// The fixed table of hardware kinds: id, name, owning centre, description.

#include <QString>
#include <optional>
#include <vector>

namespace lumetra::kinds {

enum : int {
    AxiaPowerStation = 256,
    AxiaMixEngine = 257,
    AxiaXNode = 259,
    AxiaZipOne = 262,
    AxiaQor = 263,
    Omnia9 = 512,
    Omnia7 = 513,
    Voco = 514,
    Callvane = 768,
    AxiaVX = 769,
    VirtualPhone = 770,
};

constexpr int Unknown = -1;

enum class Family { None, Consoles, Processing, Telephony };

struct KindInfo {
    int id;
    const char* name;
    Family family; // Family::None: listed, but no centre creates it
    const char* description;
};

const std::vector<KindInfo>& Table();

// Names compare without regard to letter case; Unknown when none matches.
int IdFromName(const QString& name);
std::optional<QString> NameFromId(int id);
QString DescriptionFromId(int id);
Family FamilyOf(int id);

// Kinds with a driver, grouped by centre as the configurator lists them.
const std::vector<int>& SchemaOrder();
// The order in which the driver prototypes are created at start.
const std::vector<int>& PrototypeOrder();

} // namespace lumetra::kinds
