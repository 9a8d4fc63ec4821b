/*
 * Describes and configures the three console kinds that share TAxiaConsoleManager. Each kind
 * builds its setup model as a single HARDWARE group of string parameters, reads those keys back in
 * ReadSetup, and hands SetAddresses its engine, surface and xNode addresses. PowerStation derives
 * its xNode from its own address: at once for a dotted IPv4 setting, or by resolving a host name
 * when the console starts. MixEngine has no xNode, and QOR uses one address for all three.
 * RegisterAxiaConsoles lets the hardware centre create each kind by its id.
 */
#include "AxiaConsoleKinds.h"

#include "HostResolver.h"
#include "JsonPath.h"
#include "ParamBuilder.h"
#include "UiDispatch.h"

#include <QDebug>
#include <QHostAddress>
#include <chrono>
#include <future>

namespace {

struct TStringParam {
    const char* id;
    const char* name;
    const char* hint;
    const char* def;
};

// Each entry becomes a string parameter with its id, name, hint and default, placed in the group
// with ident 0; the whole model is returned as the builder's JSON.
QJsonObject Model(const char* kind, const QString& description, std::initializer_list<TStringParam> params) {
    const IParamBuilderPtr builder = TParamBuilder::CreateNew(QString::fromLatin1(kind), description);
    ISetupParamPtr group = builder->AddSetup()->name(QStringLiteral("HARDWARE"))->ident(0);
    for (const TStringParam& p : params)
        group->AddParam()
            ->id(QString::fromLatin1(p.id))
            ->name(QString::fromLatin1(p.name))
            ->hint(QString::fromLatin1(p.hint))
            ->asString()
            ->SetDefault(QString::fromLatin1(p.def))
            ->back()
            ->back();
    group->back();
    return builder->ToJSON();
}

QString Key(const QJsonObject& setup, const char* key) {
    return lumetra::json::String(setup, QString::fromLatin1(key));
}

constexpr const char* kAddressHint = "ip address or network name";

} // namespace

// ---------------------------------------------------------------- PowerStation

TPowerStationManager::TPowerStationManager()
    : TAxiaConsoleManager(KindId, QStringLiteral("[Axia] PowerStation Console"), ctFUSION) {}

QJsonObject TPowerStationManager::GetModel() {
    return Model(
        "AXIA.POWERSTATION", Description(),
        {{"name", "name", "Hardware Name", "PowerStation #"}, {"ip", "ip", kAddressHint, "127.0.0.1"}});
}

bool TPowerStationManager::ConfigurationIsOk() {
    return !FusionIP().isEmpty();
}

QString TPowerStationManager::XNodeAddressOf(const QString& ip) {
    QHostAddress address;
    if (!address.setAddress(ip.trimmed()) || address.protocol() != QHostAddress::IPv4Protocol ||
        ip.trimmed().count(QLatin1Char('.')) != 3)
        return {};
    const quint32 v = address.toIPv4Address();
    if ((v & 0xFFu) + 2 > 255)
        return {};
    return QHostAddress(v + 2).toString();
}

QString TPowerStationManager::InternalXNodeAddress() const {
    const QString known = XNodeIP();
    const QString host = FusionIP().trimmed();
    QHostAddress literal;
    // A name is resolved only when no xNode address is known yet and the setting is a non-empty
    // host name. A literal address was already handled by ReadSetup, so its result stands, whether
    // empty or not.
    if (!known.isEmpty() || host.isEmpty() || literal.setAddress(host))
        return known;
    // The UI thread never waits for a name server.
    if (lumetra::IsUiThread()) {
        qWarning().noquote() << QStringLiteral(
                                    "console %1: \"%2\" not resolved on the UI thread; no internal xNode")
                                    .arg(GetUID(), host);
        return {};
    }
    // Bounded: a name server that never answers must not hold the console's
    // start (and with it a reload or a close) for ever.
    struct TAnswer {
        std::vector<TNetAddress> addresses;
        QString error;
    };
    // The promise is shared with the callback, so an answer that arrives after the timeout still
    // has a promise to fill. The future comes from a promise, not from std::async, so dropping it
    // on timeout does not block.
    auto answer = std::make_shared<std::promise<TAnswer>>();
    std::future<TAnswer> pending = answer->get_future();
    lumetra::net::ResolveInBackground(lumetra::net::SystemResolve, host, LwrpPort,
                                      [answer](std::vector<TNetAddress> list, QString error) {
                                          answer->set_value({std::move(list), std::move(error)});
                                      });
    if (pending.wait_for(std::chrono::milliseconds(kResolveTimeoutMs)) != std::future_status::ready) {
        qWarning().noquote() << QStringLiteral(
                                    "console %1: \"%2\" not resolved within %3 ms; no internal xNode")
                                    .arg(GetUID(), host)
                                    .arg(kResolveTimeoutMs);
        return {};
    }
    const TAnswer got = pending.get();
    // Only the first IPv4 answer is used; if that address has no neighbour two above, the result
    // is empty and later answers are not tried.
    for (const TNetAddress& a : got.addresses)
        if (a.storage.ss_family == AF_INET)
            return XNodeAddressOf(lumetra::net::AddressText(a));
    qWarning().noquote() << QStringLiteral("console %1: \"%2\" does not resolve (%3); no internal xNode")
                                .arg(GetUID(), host,
                                     got.error.isEmpty() ? QStringLiteral("no IPv4 address") : got.error);
    return {};
}

void TPowerStationManager::ReadSetup(const QJsonObject& setup) {
    SetHardwareName(Key(setup, "name"));
    const QString ip = Key(setup, "ip");
    // Engine and surface share the address. A host name gets no xNode here; InternalXNodeAddress
    // resolves it when the console starts.
    SetAddresses(ip, ip, ip.isEmpty() ? QString() : XNodeAddressOf(ip));
}

// ---------------------------------------------------------------- MixEngine

TAxiaMixEngineManager::TAxiaMixEngineManager()
    : TAxiaConsoleManager(KindId, QStringLiteral("[Axia] MixEngine Console"), ctELEMENT) {}

QJsonObject TAxiaMixEngineManager::GetModel() {
    return Model("AXIA.MIXENGINE", Description(),
                 {{"name", "name", "Hardware Name", "MixEngine #"},
                  {"element", "element ip", kAddressHint, "127.0.0.1"},
                  {"engine", "engine ip", kAddressHint, "127.0.0.1"}});
}

bool TAxiaMixEngineManager::ConfigurationIsOk() {
    // Both addresses are required, since the engine and the surface are configured separately.
    return !FusionIP().isEmpty() && !ElementIP().isEmpty();
}

void TAxiaMixEngineManager::ReadSetup(const QJsonObject& setup) {
    SetHardwareName(Key(setup, "name"));
    // No xNode address is given, so StartAll creates no internal xNode for this kind.
    SetAddresses(Key(setup, "engine"), Key(setup, "element"), QString());
}

// ---------------------------------------------------------------- QOR

TAxiaQorManager::TAxiaQorManager() : TAxiaConsoleManager(KindId, QStringLiteral("[Axia] Qor"), ctFUSION) {}

QJsonObject TAxiaQorManager::GetModel() {
    return Model("AXIA.QOR", Description(),
                 {{"name", "name", "Hardware Name", "IQ #"}, {"ip", "IQ ip", kAddressHint, "127.0.0.1"}});
}

bool TAxiaQorManager::ConfigurationIsOk() {
    return !FusionIP().isEmpty();
}

void TAxiaQorManager::ReadSetup(const QJsonObject& setup) {
    SetHardwareName(Key(setup, "name"));
    const QString ip = Key(setup, "ip");
    // The surface protocol of an IQ/QOR answers on the same address as its
    // engine; without it faders, profiles and mixers would stay silent.
    SetAddresses(ip, ip, ip);
}

namespace lumetra::axia {
bool RegisterAxiaConsoles(IHardwareCentre& centre) {
    // Each factory is registered even when an earlier one fails, because `ok` stands after the
    // call in each &&. The result is true only when all three registrations succeed.
    bool ok = centre.RegisterDriverFactory(TPowerStationManager::KindId,
                                           [] { return std::make_shared<TPowerStationManager>(); });
    ok = centre.RegisterDriverFactory(TAxiaMixEngineManager::KindId, [] {
        return std::make_shared<TAxiaMixEngineManager>();
    }) && ok;
    ok = centre.RegisterDriverFactory(TAxiaQorManager::KindId, [] {
        return std::make_shared<TAxiaQorManager>();
    }) && ok;
    return ok;
}
} // namespace lumetra::axia
