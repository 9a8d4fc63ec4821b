#pragma once
// One never-started instance of each driver class, kept only to answer its
// kind id and parameter schema for the configurator.

#include "Hardware.h"

#include <QByteArray>
#include <QJsonArray>
#include <mutex>
#include <vector>

class THardwarePrototypes {
public:
    // Kept in the order added; a prototype must derive from TBasicHardware.
    void Add(const ITalvoHardwarePtr& prototype);
    // The first prototype whose kind id equals `kindId`, or null.
    ITalvoHardwarePtr GetHardwareFromInternalID(int kindId) const;
    // GetModel of every kind with a prototype, grouped by centre:
    // consoles, processing, telephony.
    QJsonArray SchemaList() const;
    // The same, written with the schema's member order.
    QByteArray SchemaListText() const;

private:
    mutable std::mutex FMutex;
    std::vector<std::pair<int, ITalvoHardwarePtr>> FPrototypes;
};
