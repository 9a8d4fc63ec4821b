/*
 * Parses and builds the surface protocol's show-profile and virtual-mixer messages, and keeps the
 * console's copies of them. Free functions turn list blocks into an ordered profile list, reduce
 * virtual-mixer addresses to one canonical sub/input pair and merge reports into TVMix entries.
 * The driver methods send GET/SET lines on the 4010 connection. Reader-thread handlers store what
 * arrives under FModelMutex and notify listeners only after the lock is released, and the getters
 * return copies taken under the same lock.
 */
#include "AxiaConsoleProfiles.h"

#include "AxiaConsole4010.h"
#include "AxiaConsoleManager.h"
#include "AxiaConsoleXml.h"
#include "AxiaLineGrammar.h"
#include "LwrpApply.h"

#include <algorithm>

namespace lumetra::axia::console {

// Items become (name, profile) pairs in the block's order, with the id trimmed. The first item
// whose name is already in the list ends the parse, so that item and every one after it are
// dropped.
TProfileList ParseProfileList(const QStringList& block) {
    TProfileList out;
    for (const TXmlItem& item : ParseListItems(block)) {
        const TProfile p{item.value(QStringLiteral("id")).trimmed(), item.value(QStringLiteral("name"))};
        const bool known =
            std::any_of(out.cbegin(), out.cend(), [&](const auto& e) { return e.first == p.name; });
        if (known)
            break;
        out.append({p.name, p});
    }
    return out;
}

QString VMixKey(const QString& vmix, const QString& input) {
    return vmix + QLatin1Char('-') + input;
}

// The sub-mixer comes from the second dot-separated part and the input from the third. With no
// third part, as in "VMIX.SUB#3", the input is "master". Fewer than two parts or an empty sub
// field yields nothing.
std::optional<std::pair<QString, QString>> VMixAddressOf(const QString& object) {
    const QStringList parts = object.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return std::nullopt;
    const QString sub = ExtractField(parts[1], QLatin1Char('#'), 2);
    if (sub.isEmpty())
        return std::nullopt;
    const QString input =
        parts.size() > 2 ? ExtractField(parts[2], QLatin1Char('#'), 2) : QStringLiteral("master");
    // The table is keyed by this address: only mixers and inputs a console
    // can have, each in one spelling, or a peer could grow it without end
    // ("1", "01", "001", ... for one mixer).
    return CanonicalVMix(sub, input);
}

// Goes through VMixSlot and back, so "01" and "1" both come out as "1", and "MASTER" as "master".
// Anything VMixSlot rejects yields nothing.
std::optional<std::pair<QString, QString>> CanonicalVMix(const QString& vmix, const QString& input) {
    const uint32_t slot = VMixSlot(vmix, input);
    if (slot == 0)
        return std::nullopt;
    // The slot is sub * (MaxVMixInputs + 1) + input, so the quotient is the sub and a remainder of
    // 0 is the master.
    const uint32_t in = slot % (MaxVMixInputs + 1);
    return std::make_pair(QString::number(slot / (MaxVMixInputs + 1)),
                          in == 0 ? QStringLiteral("master") : QString::number(in));
}

// Zero means rejected. An accepted sub is at least 1, so every valid address lands above zero. The
// sub must be in 1..MaxVMixSubs, and the input must be "master" in any case or in
// 1..MaxVMixInputs.
uint32_t VMixSlot(const QString& vmix, const QString& input) {
    bool ok = false;
    const int sub = vmix.toInt(&ok);
    if (!ok || sub < 1 || sub > MaxVMixSubs)
        return 0;
    int in = 0;
    if (input.compare(QLatin1String("master"), Qt::CaseInsensitive) != 0) {
        in = input.toInt(&ok);
        if (!ok || in < 1 || in > MaxVMixInputs)
            return 0;
    }
    return uint32_t(sub * (MaxVMixInputs + 1) + in);
}

void ApplyVMixReport(TVMix& entry, const QStringList& params, TConsoleType dialect) {
    const auto master = Param(params, QStringLiteral("Master_Gain"));
    const auto gain = Param(params, QStringLiteral("Gain"));
    // A report with no level field leaves -1000 here and overwrites any level the entry held.
    // BuildSetVMIX reads that same value as "no level".
    float level = -1000.0f;
    // Levels are clamped before they narrow to a float: a console's 1e300
    // must not reach a mixer as an infinite level.
    auto db = [](double tenths) {
        return float(
            std::clamp(tenths / 10.0, double(lumetra::axia::MinGainDb), double(lumetra::axia::MaxGainDb)));
    };
    // Element sends Master_Gain as integer tenths of a dB, while the other dialects send a
    // decimal, so "Master_Gain=-125" gives -12.5 dB. A value that does not parse counts as 0.
    if (dialect == ctELEMENT) {
        if (master && !master->isEmpty())
            level = db(ParseInteger(*master).value_or(0));
    } else if (master && !master->isEmpty()) {
        level = db(ParsePointDecimal(*master).value_or(0.0));
    }
    // Both dialects' "Gain" is read with a point: a level must not depend on
    // the regional settings of the machine that reads it.
    if (gain && !gain->isEmpty())
        level = db(ParsePointDecimal(*gain).value_or(0.0));
    // When a report carries both fields, Gain overrides Master_Gain.
    entry.level = level;
    // Only an exact "ON" or "OFF" changes the state; any other word keeps the entry's previous
    // state.
    const QString state = Param(params, QStringLiteral("State")).value_or(QString());
    if (state == QLatin1String("ON"))
        entry.state = sON;
    else if (state == QLatin1String("OFF"))
        entry.state = sOFF;
}

std::optional<QString> BuildSetVMIX(TConsoleType dialect, const QString& Vmix, const QString& Input,
                                    TStatusEvent State, float Gain) {
    // Other console types have no command, and SetVMIX then sends nothing.
    if (dialect != ctFUSION && dialect != ctELEMENT)
        return std::nullopt;
    const bool fusion = dialect == ctFUSION;
    const bool master = Input.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0;
    QString command = QStringLiteral("SET VMIX.SUB#") + Vmix;
    if (!master)
        command += QStringLiteral(".IN#") + Input;

    QString statePart;
    // A master has no on/off part, so State is ignored for it.
    if (!master && State != seUNCHANGED) {
        const QString word = State == seON ? QStringLiteral("ON") : QStringLiteral("OFF");
        statePart = (fusion ? QStringLiteral("STATE=") : QStringLiteral("State=")) + word;
    }
    QString levelPart;
    // A Gain of -1000 or below leaves the level out. Otherwise the level goes out in tenths:
    // Fusion uses one decimal and upper-case keys, so -12.5 becomes "GAIN=-125.0", while Element
    // uses FormatFixed(tenths, 0, 2) and mixed-case keys.
    if (Gain > -1000.0f) {
        const double tenths = double(Gain) * 10.0;
        if (fusion) {
            QString value = FormatFixed(tenths, 1);
            // A negative zero is still zero to the console.
            if (value == QLatin1String("-0.0"))
                value = QStringLiteral("0.0");
            levelPart = (master ? QStringLiteral("MASTER_GAIN=") : QStringLiteral("GAIN=")) + value;
        } else {
            levelPart = (master ? QStringLiteral("Master_Gain=") : QStringLiteral("Gain=")) +
                        FormatFixed(tenths, 0, 2);
        }
    }
    if (!levelPart.isEmpty())
        command += QLatin1Char(' ') + levelPart;
    // The level comes first and the state follows after ", ". For Fusion, "3", "2", seON and -12.5
    // give "SET VMIX.SUB#3.IN#2 GAIN=-125.0, STATE=ON". With a Gain of -1000 the same call gives
    // "SET VMIX.SUB#3.IN#2 STATE=ON".
    if (!statePart.isEmpty())
        command += (levelPart.isEmpty() ? QStringLiteral(" ") : QStringLiteral(", ")) + statePart;
    return command;
}

} // namespace lumetra::axia::console

using namespace lumetra::axia;
using namespace lumetra::axia::console;

void TAxiaConsoleManager::RequestProfiles() {
    if (Reader4010())
        Write4010(QStringLiteral("GET AppControl ShowProfList"));
}

void TAxiaConsoleManager::RequestActiveProfile() {
    if (Reader4010())
        Write4010(QStringLiteral("GET AppControl ShowProfID, ShowProfName"));
}

// A profile is chosen by name, but the console is told its id; a name missing from the last stored
// list sends nothing. The id is copied out so that the write happens after the model lock is
// released.
void TAxiaConsoleManager::SetProfileName(const QString& profileName) {
    QString id;
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        const auto it = std::find_if(FProfiles.cbegin(), FProfiles.cend(),
                                     [&](const auto& e) { return e.first == profileName; });
        if (it == FProfiles.cend())
            return;
        id = it->second.id;
    }
    Write4010(QStringLiteral("SET AppControl ShowProfID=") + id);
}

TProfile TAxiaConsoleManager::GetActiveProfile() {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FActiveProfile;
}

// The map is keyed by name, so it comes back in name order, not in the console's order that
// ProfileList keeps.
QMap<QString, TProfile> TAxiaConsoleManager::GetProfiles() {
    QMap<QString, TProfile> out;
    std::lock_guard<std::mutex> g(FModelMutex);
    for (const auto& [name, p] : FProfiles)
        out.insert(name, p);
    return out;
}

TProfileList TAxiaConsoleManager::ProfileList() const {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FProfiles;
}

void TAxiaConsoleManager::HandleProfileReport(const QString& remainder) {
    const QStringList params = SplitParams(remainder, QLatin1Char(','), QLatin1Char('='));
    // A list block follows.
    if (!Param(params, QStringLiteral("ShowProfList")).value_or(QString()).isEmpty())
        return;
    const auto id = Param(params, QStringLiteral("ShowProfID"));
    // Consoles also report other AppControl values (ShowProfStat...): a
    // report without an id says nothing about which profile is active.
    if (!id)
        return;
    const QString name = Param(params, QStringLiteral("ShowProfName")).value_or(QString());
    // A new id replaces the active profile even with an empty name. The same id only gains a name
    // when it had none, so once a name is stored, a different name for that id is ignored.
    bool changed = false;
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        if (*id != FActiveProfile.id) {
            FActiveProfile = TProfile{*id, name};
            changed = true;
        } else if (FActiveProfile.name.isEmpty() && !name.isEmpty()) {
            // The id came alone first; its name completes the same profile.
            FActiveProfile.name = name;
            changed = true;
        }
    }
    if (changed)
        NotifyEventListener(faPROFILEChange);
}

// The whole list is replaced in one swap, and the old list is freed with the local after the lock
// is released. Both events fire for every block, even an unchanged one.
void TAxiaConsoleManager::StoreProfileList(const QStringList& block) {
    TProfileList profiles = ParseProfileList(block);
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        FProfiles.swap(profiles);
    }
    NotifyEventListener(faPROFILES);
    NotifyEventListener(faPROFILEChange);
}

void TAxiaConsoleManager::RequestVMIX(const QString& vmix, const QString& input) {
    Write4010(QStringLiteral("GET VMIX.SUB#%1.IN#%2 STATE, GAIN").arg(vmix, input));
}

// From memory, the entries are copied under the lock and delivered after it is released. Otherwise
// the 16 sub-mixers each get one master request and five input requests, 96 lines in all, and the
// answers return through HandleVMixReport.
void TAxiaConsoleManager::RequestVMixStatus(bool fromMemory) {
    if (fromMemory) {
        QList<TVMix> all;
        {
            std::lock_guard<std::mutex> g(FModelMutex);
            all = FVmix.values();
        }
        for (const TVMix& v : all)
            NotifyVMixListener(v);
        return;
    }
    if (!Reader4010())
        return;
    for (int s = 1; s <= VMixCount; ++s) {
        const QString sub = QString::number(s);
        Write4010(QStringLiteral("GET VMIX.SUB#%1 MASTER_GAIN").arg(sub));
        for (int i = 1; i <= VMixInputs; ++i)
            RequestVMIX(sub, QString::number(i));
    }
}

void TAxiaConsoleManager::SetVMIX(const QString& Vmix, const QString& Input, TStatusEvent State, float Gain) {
    if (const auto command = BuildSetVMIX(FConsoleType, Vmix, Input, State, Gain))
        Write4010(*command);
}

// The address is made canonical first, so "01"/"MASTER" finds the entry stored as "1"/"master".
// Returns false for an invalid address or one never reported.
bool TAxiaConsoleManager::GetVMIX(const QString& Vmix, const QString& Input, TVMix& aVMIX) {
    const auto address = CanonicalVMix(Vmix, Input);
    if (!address)
        return false;
    std::lock_guard<std::mutex> g(FModelMutex);
    const auto it = FVmix.constFind(VMixKey(address->first, address->second));
    if (it == FVmix.constEnd())
        return false;
    aVMIX = *it;
    return true;
}

// Only canonical addresses enter the table, which bounds its size. A first report starts from an
// entry that is on at 0 dB. Read, merge and store share one lock, so the UI thread never sees half
// an update, and listeners get the copy after the lock is released.
void TAxiaConsoleManager::HandleVMixReport(const QString& object, const QString& remainder) {
    const auto address = VMixAddressOf(object);
    if (!address)
        return;
    const QString key = VMixKey(address->first, address->second);
    const QStringList params = SplitParams(remainder, QLatin1Char(','), QLatin1Char('='));
    TVMix entry;
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        const auto it = FVmix.constFind(key);
        entry = it != FVmix.constEnd() ? *it : TVMix{address->first, address->second, sON, 0.0f};
        ApplyVMixReport(entry, params, FConsoleType);
        FVmix.insert(key, entry);
    }
    NotifyVMixListener(entry);
}
