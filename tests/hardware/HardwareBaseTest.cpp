/*
 * Tests the basic driver and its helpers. Covered are the setup-file digest that makes
 * LoadFromJSON report only real content changes, the Invalid Setup status after starting without
 * setup, and the base model's driver name. Also covered are case-insensitive kind names, refusal
 * of uids that could leave or overwrite program files, and the Axia pin-text and clearing records.
 */
#include "AxiaRecords.h"
#include "FakeDrivers.h"
#include "HardwareInventory.h"
#include "HardwareKinds.h"
#include "ParamBuilder.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// LoadFromJSON is true only when the content differs from the last content seen. A deletion in
// between does not reset this, so writing the same text back reads as unchanged.
TEST(BasicHardware, SetupDigestAppliesOnlyChangedContent) {
    TempWorkDir dir;
    TBasicHardware hw(256, "d");
    const QString file = dir.file("setup/desk.json");

    EXPECT_FALSE(hw.LoadFromJSON(file)) << "missing file";
    dir.write("setup/desk.json", R"({"name":"A"})");
    EXPECT_TRUE(hw.LoadFromJSON(file)) << "first sight";
    EXPECT_FALSE(hw.LoadFromJSON(file)) << "unchanged";
    dir.write("setup/desk.json", R"({"name":"A"})");
    EXPECT_FALSE(hw.LoadFromJSON(file)) << "rewritten with identical content";
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(hw.LoadFromJSON(file)) << "deleted";
    dir.write("setup/desk.json", R"({"name":"A"})");
    EXPECT_FALSE(hw.LoadFromJSON(file)) << "written back with the same content";
    dir.write("setup/desk.json", R"({"name":"B"})");
    EXPECT_TRUE(hw.LoadFromJSON(file)) << "changed";
    dir.write("setup/desk.json", R"({"name":"A"})");
    EXPECT_TRUE(hw.LoadFromJSON(file)) << "changed back";
}

TEST(BasicHardware, StartWithIncompleteSetupReportsInvalidSetup) {
    TempWorkDir dir;
    auto log = std::make_shared<CallLog>();
    FakeDriver d(514, log);
    QString status;
    // GetStatus returns false while there is no status to report.
    EXPECT_FALSE(d.GetStatus(status));
    EXPECT_FALSE(d.Start());
    EXPECT_TRUE(d.GetStatus(status));
    EXPECT_EQ(status, "Invalid Setup");

    dir.write("setup/v.json", R"({"name":"Voco"})");
    EXPECT_TRUE(d.LoadFromJSON(dir.file("setup/v.json")));
    EXPECT_TRUE(d.Start());
    // A successful Start clears the status again.
    EXPECT_FALSE(d.GetStatus(status));
    EXPECT_EQ(d.GetHardwareName(), "Voco");

    // A file that is not JSON: the driver is stopped and its next Start refused.
    dir.write("setup/v.json", "not json");
    // The new text counts as changed content, so FakeDriver stops itself before the parse fails,
    // which is why FRunning is false.
    EXPECT_FALSE(d.LoadFromJSON(dir.file("setup/v.json")));
    EXPECT_FALSE(d.FRunning);
    EXPECT_FALSE(d.Start());
}

TEST(BasicHardware, BaseModelNamesTheKind) {
    TBasicHardware hw(770, "[Ondaris] Tellari");
    // Kind 770 maps to the driver name ONDARIS.VIRTUALPHONE. The friendly name is carried
    // unchanged, with an empty setup list.
    EXPECT_EQ(
        TParamBuilder::ToOrderedJson(hw.Parameters().GetModel()),
        QByteArray(R"({"driver":"ONDARIS.VIRTUALPHONE","friendlyname":"[Ondaris] Tellari","setup":[]})"));
}

TEST(HardwareKinds, NamesMatchWithoutCase) {
    // Matching ignores case but not trailing spaces. A bare prefix or an empty name gives -1.
    const std::pair<const char*, int> cases[] = {
        {"AXIA.POWERSTATION", 256},
        {"axia.powerstation", 256},
        {"Axia.Qor", 263},
        {"ondaris.virtualphone", 770},
        {"AXIA.VX", 769},
        {"omnia.7", 513},
        {"AXIA.POWERSTATION ", -1},
        {"", -1},
        {"AXIA", -1},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(kinds::IdFromName(name), id) << name;
    EXPECT_EQ(kinds::NameFromId(259), QString("AXIA.XNODE"));
    EXPECT_FALSE(kinds::NameFromId(1000).has_value());
    // 769 has a name yet belongs to no family, and -1 gets the same answer.
    EXPECT_EQ(kinds::FamilyOf(769), kinds::Family::None);
    EXPECT_EQ(kinds::FamilyOf(-1), kinds::Family::None);
}

TEST(Inventory, UidsThatWouldEscapeOrReplaceProgramFilesAreRefused) {
    // Reserved names are refused as whole uids, while application2, which only starts with one, is
    // accepted. Path separators, .., a drive-style colon and the empty uid are refused too.
    const std::pair<const char*, bool> cases[] = {
        {"desk1", true},      {"Studio A-xnode", true}, {"application", false},
        {"Metadata", false},  {"messaging", false},     {"processing", false},
        {"inventory", false}, {"welcome", false},       {"../application", false},
        {"a/b", false},       {"a\\b", false},          {"..", false},
        {"", false},          {"c:evil", false},        {"application2", true},
    };
    for (const auto& [uid, ok] : cases)
        EXPECT_EQ(inventory::IsAcceptableUid(uid), ok) << uid;
}

TEST(AxiaRecords, PinTextAndClearing) {
    // Each character fills one of five slots: l or L gives true, and h, H or x gives false.
    // Missing characters read as false, and in the six-character case no slot ends up true.
    const std::pair<const char*, std::array<bool, 5>> cases[] = {
        {"lhLHx", {true, false, true, false, false}},    {"LLLLL", {true, true, true, true, true}},
        {"ll", {true, true, false, false, false}},       {"", {false, false, false, false, false}},
        {"hhhhhl", {false, false, false, false, false}},
    };
    for (const auto& [pins, expected] : cases) {
        const TGPIOPort p = TGPIOPort::FromPinText(pins);
        EXPECT_EQ(p.slot, expected) << pins;
        EXPECT_EQ(p.id, 0);
        // Building the port from the text directly gives the same port as FromPinText.
        EXPECT_EQ(TGPIOPort(pins), p);
    }

    TLiveWireInformations lw{"Mic", "3", 1201, -120, -130, -20, -30};
    // Clear empties both strings, sets the first number to -1 and the four after it to -1000.
    lw.Clear();
    EXPECT_EQ(lw, (TLiveWireInformations{"", "", -1, -1000, -1000, -1000, -1000}));
}

} // namespace
