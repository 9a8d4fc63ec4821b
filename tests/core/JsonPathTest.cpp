/*
 * Checks dotted-path lookups. A dotted key descends through nested objects. A wrong-typed value, a
 * missing key, or a path that runs through a non-object all read as absent. The Required form
 * throws MissingKey instead.
 */
#include "JsonPath.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace lumetra::json;

TEST(JsonPath, DottedLookupAndTypeMismatchCountsAsAbsent) {
    const QJsonObject o = QJsonDocument::fromJson(R"({"position":{"top":10,"fullscreen":false,"w":1.5},
        "a":{"b":"x"},"n":"12","hardware":{"hardware":{"uid":"desk1"}}})")
                              .object();
    EXPECT_EQ(Int(o, "position.top", -1), 10);
    EXPECT_EQ(OptBool(o, "position.fullscreen"), std::optional<bool>(false));
    EXPECT_FALSE(OptInt(o, "position.w")); // not an integer
    EXPECT_FALSE(OptInt(o, "n"));          // a string is not a number
    EXPECT_FALSE(OptString(o, "a.b.c"));   // descends through a non-object
    EXPECT_FALSE(OptString(o, "missing"));
    // A segment name that repeats is resolved level by level, so hardware.hardware.uid reaches the
    // innermost object.
    EXPECT_EQ(String(o, "hardware.hardware.uid"), QStringLiteral("desk1"));
    EXPECT_THROW(RequiredInt(o, "position.left"), MissingKey);
}
