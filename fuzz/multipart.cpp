// A multipart body as the configurator uploads pictures and backups: the
// input is the body, sent with a well-formed head to one of the upload
// routes, so the fuzzer spends its effort on the parts and what the routes
// make of them.
#include "WebFixture.h"

namespace {
lumetra::fuzz::WebFixture* gWeb = nullptr;
const char* const kRoutes[] = {"/api/themes", "/api/welcome", "/api/backup", "/api/themes?filename=x"};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumetra::fuzz::App<QCoreApplication>();
    gWeb = new lumetra::fuzz::WebFixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArrayView body = lumetra::fuzz::Bytes(data + 1, size - 1);
    QByteArray request = QByteArray("POST ") + kRoutes[data[0] % std::size(kRoutes)] +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Content-Type: multipart/form-data; boundary=LumetraBoundary\r\n"
                         "Content-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    request.append(body);
    (void)gWeb->Exchange(request);
    return 0;
}
