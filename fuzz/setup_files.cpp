// The hardware inventory (setup/inventory.json) and each kind of device's
// own setup file, read by the drivers themselves. No driver is started.
#include "AxiaConsoleKinds.h"
#include "AxiaXNode.h"
#include "CallvaneClient.h"
#include "FuzzSupport.h"
#include "HardwareInventory.h"
#include "OmniaUnit.h"
#include "VirtualPhoneUnit.h"
#include "VocoUnit.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <vector>

namespace {

// Built once in LLVMFuzzerInitialize; the same driver objects then read every input's setup file.
std::vector<std::shared_ptr<TBasicHardware>> gDrivers;

void WriteFile(const QString& path, const uint8_t* data, size_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumetra::fuzz::App<QCoreApplication>();
    // Every input is written under WorkDir()/setup, so that folder has to exist before the first
    // run.
    if (!QDir(lumetra::fuzz::WorkDir()).mkpath(QStringLiteral("setup")))
        std::abort();
    gDrivers = {std::make_shared<TPowerStationManager>(),
                std::make_shared<TAxiaMixEngineManager>(),
                std::make_shared<TAxiaQorManager>(),
                std::make_shared<TAxiaXNode>(),
                std::make_shared<TCallvaneClient>(),
                std::make_shared<TVirtualPhoneUnit>(),
                std::make_shared<VocoProcessingUnit>(std::weak_ptr<IAudioProcessingCenter>(),
                                                     VocoProcessingUnit::Options{}),
                std::make_shared<Omnia9ProcessingUnit>(std::weak_ptr<IAudioProcessingCenter>(),
                                                       Omnia9ProcessingUnit::Options{})};
    for (const auto& d : gDrivers)
        d->SetUID(QStringLiteral("unit"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString work = lumetra::fuzz::WorkDir();
    const QString setupDir = QDir(work).filePath(QStringLiteral("setup")) + u'/';

    // The same bytes are read twice per input: first as the inventory, then as every driver's own
    // setup file.
    WriteFile(setupDir + QStringLiteral("inventory.json"), data, size);
    QStringList problems;
    for (const TInventoryEntry& e : lumetra::inventory::Read(work, &problems)) {
        if (!lumetra::inventory::IsAcceptableUid(e.uid))
            std::abort();
        const QString file = lumetra::inventory::SetupFileFor(work, e.uid);
        // The setup file of every entry must sit directly in setup/: cleanPath catches a path that
        // climbs out through "..", and the parent-path check catches one that lands in a
        // subfolder.
        if (!QDir::cleanPath(file).startsWith(setupDir) || QFileInfo(file).path() + u'/' != setupDir)
            std::abort();
    }

    const QString unit = setupDir + QStringLiteral("unit.json");
    WriteFile(unit, data, size);
    // All drivers carry the UID "unit" and are handed setup/unit.json; their results are
    // discarded, and only a crash or an abort counts.
    for (const auto& d : gDrivers) {
        (void)d->LoadFromJSON(unit);
        (void)d->GetHardwareName();
    }
    return 0;
}
