// Raw request bytes to the running HTTP server: the HTTP library's parsing,
// the checks before routing (length, password, origin), the body readers
// and every REST route and static file behind them.
#include "WebFixture.h"

namespace {
lumetra::fuzz::WebFixture* gWeb = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumetra::fuzz::App<QCoreApplication>();
    gWeb = new lumetra::fuzz::WebFixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)gWeb->Exchange(lumetra::fuzz::Bytes(data, size));
    return 0;
}
