#pragma once
// The three console kinds: each reads its own setup keys, derives the three
// addresses its own way and speaks one virtual-mixer dialect.

#include "AxiaConsoleManager.h"
#include "HardwareCentre.h"

class TPowerStationManager final : public TAxiaConsoleManager {
public:
    static constexpr uint16_t KindId = 256;
    TPowerStationManager();
    QJsonObject GetModel() override;
    bool ConfigurationIsOk() override;

    // The internal xNode of a PowerStation answers two addresses above the
    // console: a.b.c.d gives a.b.c.(d+2). Empty when the address is not a
    // dotted IPv4 address or has no such neighbour.
    static QString XNodeAddressOf(const QString& ip);
    // Longest wait for the name server when the console is set up by name.
    static constexpr int kResolveTimeoutMs = 3000;

protected:
    void ReadSetup(const QJsonObject& setup) override;
    // A console set up by host name: the name is resolved first, on the
    // start thread (never the UI's) within kResolveTimeoutMs, and its node
    // placed beside that address.
    QString InternalXNodeAddress() const override;
};

class TAxiaMixEngineManager final : public TAxiaConsoleManager {
public:
    static constexpr uint16_t KindId = 257;
    TAxiaMixEngineManager();
    QJsonObject GetModel() override;
    bool ConfigurationIsOk() override;

protected:
    void ReadSetup(const QJsonObject& setup) override;
};

class TAxiaQorManager final : public TAxiaConsoleManager {
public:
    static constexpr uint16_t KindId = 263;
    TAxiaQorManager();
    QJsonObject GetModel() override;
    bool ConfigurationIsOk() override;

protected:
    void ReadSetup(const QJsonObject& setup) override;
};

namespace lumetra::axia {
// Makes the console centre create the console drivers for kinds 256, 257
// and 263.
bool RegisterAxiaConsoles(IHardwareCentre& centre);
} // namespace lumetra::axia
