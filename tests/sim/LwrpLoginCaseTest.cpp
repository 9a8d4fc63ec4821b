// LOGIN as a node reads it: the word in any letter case, never answered; a
// longer word and a blank line are commands it does not know. The console
// emulator's routing port answers the same lines the same way.

#include "SimTestClient.h"

namespace lumetra::sim::test {
namespace {

class LwrpLoginCase : public SimFixture {};

TEST_F(LwrpLoginCase, LoginInAnyCaseIsSilentAndOtherWordsAreRefused) {
    startSim();
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.xnode, 93));
    struct Case {
        const char* line;
        bool refused;
    };
    const Case cases[] = {
        {"LOGIN", false}, {"login", false}, {"Login secret", false},
        {"LOGINX", true}, {"", true},       {"   ", true},
    };
    for (const Case& k : cases) {
        c.send(k.line);
        // VER answers after whatever the line got: nothing, or the error.
        c.send("VER");
        QByteArray first = c.line();
        if (k.refused) {
            EXPECT_EQ(first, "ERROR 1000 bad command") << k.line;
            first = c.line();
        }
        EXPECT_TRUE(first.startsWith("VER LWRP:")) << k.line << ": " << first.constData();
    }
}

} // namespace
} // namespace lumetra::sim::test
