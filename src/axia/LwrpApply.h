#pragma once
// The one routine that applies LWRP (port 93) lines to a device's Livewire
// tables, for a console's engine and for an xNode alike. It runs on the
// connection's thread, touches nothing but the tables, and tells its caller
// what changed so that the driver decides what to announce.
//
// The two dialects differ only where the devices do: a console's engine
// connection carries no logic ports (the console's internal node owns them),
// so GPI and GPO lines on it are not taken.

#include "AxiaRecords.h"

#include <QString>
#include <optional>

class TLivewireSmartManager;

namespace lumetra::axia {

enum class TLwrpDialect { ConsoleEngine, Node };

// Sizes a peer decides, bounded. What goes beyond is refused and reported.
struct TLwrpLimits {
    int maxSources = 1024;
    int maxDestinations = 1024;
    int maxPorts = 256;   // GPI and GPO each
    int maxNumber = 9999; // highest source, destination or port number taken
    int maxNameChars = 256;
};

// A gain in dB from tenths as LWRP sends them; nothing for text that is not
// a finite number. Clamped to a range a gain can mean, so a peer's 1e300
// never becomes an infinite float.
std::optional<float> ParseGainTenths(const QString& text);
constexpr float MinGainDb = -100.0f;
constexpr float MaxGainDb = 100.0f;

// An integer of the protocol (numbers, levels); nothing for anything else,
// out-of-range values included.
std::optional<int> ParseLwrpInteger(const QString& text);

// The destination's name: its NAME, or failing that the name a device puts
// in angle brackets after the address ("239.192.0.5 <Studio>").
QString DestinationName(const QString& addrValue, const QString& nameValue);

struct TLwrpOutcome {
    enum class TKind {
        Ignored,     // a verb or object this routine has no use for
        Source,      // source `number` stored
        Destination, // destination `number` stored (key `key`)
        Meter,       // one meter level stored
        MetersDone,  // the END of a meter report
        Gpi,         // logic input `number` is now `port`
        Gpo,         // logic output `number` is now `port`
        Error,       // the device refused a command; `text` is its reply
        Refused      // the line was not taken; `text` says why
    };
    TKind kind = TKind::Ignored;
    int number = 0;
    QString key;
    TGPIOPort port;
    QString text;
};

class TLwrpApplier {
public:
    TLwrpApplier(TLwrpDialect dialect, TLivewireSmartManager& tables, TLwrpLimits limits = {});

    TLwrpOutcome Apply(const QString& line);
    // A new connection: a list left open by the old one is forgotten.
    void NewSession();

    TLwrpDialect Dialect() const { return FDialect; }

private:
    TLwrpOutcome ApplySource(const QString& object, const QStringList& params);
    TLwrpOutcome ApplyDestination(const QString& object, const QStringList& params);
    TLwrpOutcome ApplyMeter(const QString& object, const QStringList& params);
    TLwrpOutcome ApplyPort(const QString& object, const QStringList& params, bool input);
    QString Bounded(const QString& name) const;

    const TLwrpDialect FDialect;
    TLivewireSmartManager& FTables;
    const TLwrpLimits FLimits;

    // Between BEGIN and END: a list that replaces the tables it names. Only
    // a list replaces a table; a single SRC or DST line announces one change.
    bool FInList = false;
    bool FSourcesReplaced = false;
    bool FDestinationsReplaced = false;
    bool FMeters = false;
};

} // namespace lumetra::axia
