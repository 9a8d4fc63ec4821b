// The processing centre without devices: counts, the device list, what a
// zone is told for units and processors it cannot find, and the setup files
// of the two drivers.

#include "ProcessingCenter.h"
#include "HardwareKinds.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;
namespace kinds = lumetra::kinds;

namespace {

// Creates hardware of the given kind through the centre and keeps it only if it is a processing
// unit, so a kind with no driver gives null and no uid is set. The unit is not registered; callers
// register it themselves when a test needs that.
IAudioProcessingUnitPtr Unit(TAudioProcessingCenter& c, int kind, const QString& uid) {
    auto hw = c.CreateHardwareFromId(kind);
    auto u = std::dynamic_pointer_cast<IAudioProcessingUnit>(hw);
    if (u)
        u->SetUID(uid);
    return u;
}

// An empty centre reports itself connected even with no devices, while a centre holding one
// unconnected unit does not.
TEST(ProcessingCenter, EmptyCentreAndKinds) {
    auto c = TAudioProcessingCenter::Create();
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(c->GetActiveDevices(), 0);
    EXPECT_EQ(c->GetTotalDevices(), 0);
    // Compact serialization is compared byte for byte, so any extra key or different spacing in
    // the empty list fails here.
    EXPECT_EQ(QJsonDocument(c->BuildJSON()).toJson(QJsonDocument::Compact), QByteArray(R"({"units":[]})"));
    EXPECT_EQ(c->CreateHardwareFromId(kinds::Omnia7), nullptr);
    EXPECT_EQ(c->CreateHardwareFromId(kinds::AxiaPowerStation), nullptr);
    // Of the four kinds asked, only Omnia9 and Voco yield hardware, and each comes back as its own
    // driver class.
    EXPECT_NE(std::dynamic_pointer_cast<Omnia9ProcessingUnit>(c->CreateHardwareFromId(kinds::Omnia9)),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<VocoProcessingUnit>(c->CreateHardwareFromId(kinds::Voco)), nullptr);
}

TEST(ProcessingCenter, RegistrationCountsAndPresetNames) {
    auto c = TAudioProcessingCenter::Create();
    auto omnia = Unit(*c, kinds::Omnia9, QStringLiteral("fm"));
    ASSERT_TRUE(c->RegisterHardware(omnia));
    // Same uid "fm" but a different kind: registration is refused, and the lookup below still
    // returns the Omnia unit that came first.
    EXPECT_FALSE(c->RegisterHardware(Unit(*c, kinds::Voco, QStringLiteral("fm"))))
        << "a uid is registered once";
    EXPECT_EQ(c->GetUnit(QStringLiteral("fm")), omnia);
    EXPECT_EQ(c->GetTotalDevices(), 1);
    EXPECT_FALSE(c->Connected()) << "one unit, none connected";

    // The preset is set directly on processor 1; it still reads as unknown below because the unit
    // has no device connection.
    omnia->GetProcessor(1)->setPreset(TAudioPreset{QStringLiteral("7"), QStringLiteral("Talk")});
    // Starts true so every case proves that GetPresetName clears the flag, not merely leaves it
    // false.
    bool current = true;
    struct Case {
        const char* uid;
        int processor;
        const char* name;
    };
    const Case cases[] = {
        {"nope", 1, "- unknown -"}, // unit not registered
        {"fm", 8, "- unknown -"},   // no such processor
        {"fm", 1, "- unknown -"},   // a preset is known, but the unit is not connected
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->GetPresetName(QString::fromLatin1(k.uid), k.processor, &current),
                  QString::fromLatin1(k.name))
            << k.uid << " " << k.processor;
        EXPECT_FALSE(current) << "a unit without its device is never current";
    }

    const QJsonObject list = c->BuildJSON();
    const QJsonObject entry = list[QStringLiteral("units")].toArray().at(0).toObject();
    EXPECT_EQ(entry[QStringLiteral("uid")].toString(), QStringLiteral("fm"));
    const QJsonArray sources =
        entry[QStringLiteral("options")].toObject()[QStringLiteral("sources")].toArray();
    // The Omnia 9 model lists eight sources; the last one is checked for both its display name and
    // its numeric uid.
    ASSERT_EQ(sources.size(), 8);
    EXPECT_EQ(sources.at(7).toObject()[QStringLiteral("name")].toString(), QStringLiteral("FM BS412"));
    EXPECT_EQ(sources.at(7).toObject()[QStringLiteral("uid")].toInt(), 7);

    c->Clear();
    EXPECT_EQ(c->GetTotalDevices(), 0);
}

// These lookups go through the unit alone; it is never registered with the centre.
TEST(ProcessingCenter, PresetLookupsOfTheBase) {
    auto c = TAudioProcessingCenter::Create();
    auto omnia = Unit(*c, kinds::Omnia9, QStringLiteral("fm"));
    omnia->GetProcessor(7)->SetPresets(
        {{QStringLiteral("1"), {QStringLiteral("1"), QStringLiteral("Hot AC")}},
         {QStringLiteral("2"), {QStringLiteral("2"), QStringLiteral("Élan")}}});
    TAudioPreset p;
    // Names match with ASCII letter case ignored, so "HOT ac" finds "Hot AC" with uid "1", but
    // "élan" does not find "Élan".
    EXPECT_TRUE(omnia->FindPresetByName(7, QStringLiteral("HOT ac"), p));
    EXPECT_EQ(p.uid, QStringLiteral("1"));
    EXPECT_FALSE(omnia->FindPresetByName(7, QStringLiteral("élan"), p));
    EXPECT_EQ(omnia->GetPresetsJSON(7).size(), 2);
    // A processor with no presets gives an empty JSON list, and a number past the unit's
    // processors gives a null processor.
    EXPECT_TRUE(omnia->GetPresetsJSON(3).isEmpty());
    EXPECT_EQ(omnia->GetProcessor(12), nullptr);
}

TEST(ProcessingCenter, SetupFilesAndTheFactoryPassword) {
    TempWorkDir dir;
    auto c = TAudioProcessingCenter::Create();
    auto voco = std::dynamic_pointer_cast<VocoProcessingUnit>(c->CreateHardwareFromId(kinds::Voco));
    ASSERT_NE(voco, nullptr);
    // The factory password is a default of the setup form, never something
    // the driver falls back to.
    const QByteArray schema = QJsonDocument(voco->GetModel()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(schema.contains("quibe"));
    dir.write(QStringLiteral("setup/v.json"), R"({"name":"Voice","ip":"127.0.0.1","user":"admin"})");
    EXPECT_TRUE(voco->LoadFromJSON(dir.file(QStringLiteral("setup/v.json"))));
    // A file without a password loads with the password left empty rather than filled with the
    // form's default, and the port falls back to 3003.
    EXPECT_TRUE(voco->Password().isEmpty());
    EXPECT_EQ(voco->Port(), 3003);
    dir.write(QStringLiteral("setup/v.json"), R"({"name":"Voice","ip":"127.0.0.1","port":3010})");
    // Without a user the load fails. Start then refuses, and GetStatus still succeeds with
    // "Invalid Setup" as its text.
    EXPECT_FALSE(voco->LoadFromJSON(dir.file(QStringLiteral("setup/v.json")))) << "no user: incomplete";
    EXPECT_FALSE(voco->Start());
    QString status;
    EXPECT_TRUE(voco->GetStatus(status));
    EXPECT_EQ(status, QStringLiteral("Invalid Setup"));
}

} // namespace
