/*
 * Tests TParamBuilder's chained schema building. A builder holds setup groups, a group holds
 * parameters, and a parameter is turned into a typed value. Each back() call climbs one level, at
 * most once. ToJSON produces the schema, and ToOrderedJson writes it with its members in a fixed
 * order, so the tests compare exact text. A table of single-parameter cases checks how each type,
 * range, default and flag appears.
 */
#include "ParamBuilder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The text of a single parameter built by `build` in a fresh group.
QByteArray OneParam(const std::function<void(const IParamPtr&)>& build) {
    // Builds a schema with driver "D", friendly name "F" and one setup group (id 0, empty name)
    // holding the parameter that build shapes.
    auto group = TParamBuilder::CreateNew("D", "F")->AddSetup();
    build(group->AddParam());
    // The group's back() is the builder, so ToJSON covers the whole schema and not only the group.
    auto schema = group->back()->ToJSON();
    const QByteArray text = TParamBuilder::ToOrderedJson(schema);
    const QByteArray head = R"({"driver":"D","friendlyname":"F","setup":[{"id":0,"name":"","parameters":[)";
    // EXPECT rather than ASSERT: on a wrong head the slice is still returned and fails the case's
    // own comparison, which names the case.
    EXPECT_TRUE(text.startsWith(head)) << text.constData();
    // Strips the fixed head and the 4-character tail "]}]}", which closes the parameters array,
    // the group, the setup array and the root. What remains is the parameter object alone.
    return text.mid(head.size(), text.size() - head.size() - 4);
}

// One table row: a label reported on failure, the chain to apply to a fresh parameter, and the
// exact JSON it must give.
struct ParamCase {
    const char* what;
    std::function<void(const IParamPtr&)> build;
    const char* expected;
};

TEST(ParamBuilder, ParameterObjectsHaveTheSchemaMembersInOrder) {
    // Member order is always id, set, name, type, hint, mandatory, default, min, max, values,
    // secret. Bounds appear only when the range is non-empty: Range(0,0) and Range(2,2) emit none.
    // Memo and untyped parameters drop any default, and secret is written only when set.
    const ParamCase cases[] = {
        {"name without id gives the id",
         [](const IParamPtr& p) { p->name("host")->asString()->SetDefault("10.0.0.1"); },
         R"({"id":"host","set":false,"name":"host","type":"string","hint":"","mandatory":false,"default":"10.0.0.1","values":[]})"},
        {"mandatory sets both set and mandatory",
         [](const IParamPtr& p) { p->id("name")->name("Name")->hint("shown")->mandatory()->asString(); },
         R"({"id":"name","set":true,"name":"Name","type":"string","hint":"shown","mandatory":true,"default":"","values":[]})"},
        {"integer without range has no bounds",
         [](const IParamPtr& p) { p->id("port")->asInteger()->SetDefault(4010); },
         R"({"id":"port","set":false,"name":"","type":"integer","hint":"","mandatory":false,"default":4010,"values":[]})"},
        {"integer Range(0,0) has no bounds",
         [](const IParamPtr& p) { p->id("n")->asInteger()->SetDefault(3)->Range(0, 0); },
         R"({"id":"n","set":false,"name":"","type":"integer","hint":"","mandatory":false,"default":3,"values":[]})"},
        {"integer with a range",
         [](const IParamPtr& p) { p->id("n")->asInteger()->Range(1, 16)->SetDefault(2); },
         R"({"id":"n","set":false,"name":"","type":"integer","hint":"","mandatory":false,"default":2,"min":1,"max":16,"values":[]})"},
        {"float with a range keeps its typed values",
         [](const IParamPtr& p) { p->id("g")->asFloat()->SetDefault(0.1f)->Range(-80.5f, 12.0f); },
         R"({"id":"g","set":false,"name":"","type":"float","hint":"","mandatory":false,"default":0.1,"min":-80.5,"max":12,"values":[]})"},
        {"float with an empty range has no bounds",
         [](const IParamPtr& p) { p->id("g")->asFloat()->SetDefault(-3.5f)->Range(2.0f, 2.0f); },
         R"({"id":"g","set":false,"name":"","type":"float","hint":"","mandatory":false,"default":-3.5,"values":[]})"},
        {"boolean default", [](const IParamPtr& p) { p->id("debug")->asBoolean()->SetDefault(true); },
         R"({"id":"debug","set":false,"name":"","type":"boolean","hint":"","mandatory":false,"default":true,"values":[]})"},
        {"memo has no default even when one was set",
         [](const IParamPtr& p) { p->id("notes")->asMemo()->SetDefault("x"); },
         R"({"id":"notes","set":false,"name":"","type":"memo","hint":"","mandatory":false,"values":[]})"},
        {"no type: no default, no bounds", [](const IParamPtr& p) { p->id("raw"); },
         R"({"id":"raw","set":false,"name":"","type":"","hint":"","mandatory":false,"values":[]})"},
        {"string values in order",
         [](const IParamPtr& p) {
             // Values keep the order they were given ("b" before "a"); they are not sorted.
             p->id("mode")->asString()->values({"b", "a"})->SetDefault("a");
         },
         R"({"id":"mode","set":false,"name":"","type":"string","hint":"","mandatory":false,"default":"a","values":["b","a"]})"},
        {"color default and values",
         [](const IParamPtr& p) { p->id("c")->asColor()->SetDefault("#FF0000")->values({"#FF0000"}); },
         R"({"id":"c","set":false,"name":"","type":"color","hint":"","mandatory":false,"default":"#FF0000","values":["#FF0000"]})"},
        {"a secret is marked for masking, last",
         [](const IParamPtr& p) { p->id("password")->secret()->asString()->SetDefault(""); },
         R"({"id":"password","set":false,"name":"","type":"string","hint":"","mandatory":false,"default":"","values":[],"secret":true})"},
        {"texts are escaped", [](const IParamPtr& p) { p->id("q")->hint("say \"hi\"\n")->asString(); },
         R"({"id":"q","set":false,"name":"","type":"string","hint":"say \"hi\"\n","mandatory":false,"default":"","values":[]})"},
    };
    // Every case builds its own schema through OneParam, so cases cannot affect one another.
    for (const auto& c : cases)
        EXPECT_EQ(OneParam(c.build).toStdString(), std::string(c.expected)) << c.what;
}

// From a typed value, back() reaches the parameter, then the group, then the builder. So two calls
// return to the group for the next AddParam, and three reach the builder for the next AddSetup.
// ident() sets a group's numeric id.
TEST(ParamBuilder, WholeSchemaInCreationOrder) {
    auto json = TParamBuilder::CreateNew("AXIA.XNODE", "[Axia] xNode")
                    ->AddSetup()
                    ->name("HARDWARE")
                    ->ident(0)
                    ->AddParam()
                    ->id("name")
                    ->name("name")
                    ->hint("Display name")
                    ->asString()
                    ->SetDefault("")
                    ->back()
                    ->back()
                    ->AddParam()
                    ->id("ip")
                    ->name("ip")
                    ->mandatory()
                    ->asString()
                    ->back()
                    ->back()
                    ->back()
                    ->AddSetup()
                    ->name("EXTRA")
                    ->ident(7)
                    ->back()
                    ->ToJSON();
    EXPECT_EQ(
        TParamBuilder::ToOrderedJson(json),
        QByteArray(
            R"({"driver":"AXIA.XNODE","friendlyname":"[Axia] xNode","setup":[)"
            R"({"id":0,"name":"HARDWARE","parameters":[)"
            R"({"id":"name","set":false,"name":"name","type":"string","hint":"Display name","mandatory":false,"default":"","values":[]},)"
            R"({"id":"ip","set":true,"name":"ip","type":"string","hint":"","mandatory":true,"default":"","values":[]}]},)"
            R"({"id":7,"name":"EXTRA","parameters":[]}]})"));
}

TEST(ParamBuilder, EmptyBuilderWritesAnEmptySetupArray) {
    // With no setup groups the schema still writes "setup" as an empty array.
    auto json = TParamBuilder::CreateNew("VOCO", "[Telos] VOCO Processing")->ToJSON();
    EXPECT_EQ(TParamBuilder::ToOrderedJson(json),
              QByteArray(R"({"driver":"VOCO","friendlyname":"[Telos] VOCO Processing","setup":[]})"));
}

// No link in a chain keeps itself or its parent alive: all three objects expire at the end of the
// scope, even though back() was never called. back() hands out the parent once and then nullptr.
TEST(ParamBuilder, BackIsOnceAndNoChainKeepsItselfAlive) {
    std::weak_ptr<IParamBuilder> wb;
    std::weak_ptr<ISetupParam> wg;
    std::weak_ptr<IParam> wp;
    {
        auto b = TParamBuilder::CreateNew("D", "F");
        auto g = b->AddSetup();
        auto p = g->AddParam();
        wb = b;
        wg = g;
        wp = p;
        // An unfinished chain: nobody calls back.
        p->asInteger()->SetDefault(1);
    }
    EXPECT_TRUE(wb.expired());
    EXPECT_TRUE(wg.expired());
    EXPECT_TRUE(wp.expired());

    auto b = TParamBuilder::CreateNew("D", "F");
    auto g = b->AddSetup();
    auto p = g->AddParam();
    EXPECT_EQ(p->back(), g);
    EXPECT_EQ(p->back(), nullptr);
    EXPECT_EQ(g->back(), b);
    EXPECT_EQ(g->back(), nullptr);
    // The parameter is still part of the schema after its chain let go.
    EXPECT_EQ(b->ToJSON()["setup"].toArray()[0].toObject()["parameters"].toArray().size(), 1);
}

} // namespace
