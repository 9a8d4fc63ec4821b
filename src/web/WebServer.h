#pragma once
// The HTTP server: GNU libmicrohttpd's event loops take the connections and
// parse the requests strictly; the routes run on a small pool of our own
// threads while the connection waits suspended, so a slow route never holds
// another client. Every limit is checked before a body is read, and a
// refused request closes its connection unread.

#include "WebSettings.h"

#include <QString>
#include <memory>

class IAppService;

namespace lumetra::web {

class TWebServer {
public:
    TWebServer(IAppService& app, TWebServerOptions options);
    ~TWebServer();
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    // Opens the port and starts serving. False, with the reason, when the
    // port cannot be opened; the program runs on without the server.
    bool Start(QString* error);
    // Closes the port and every connection and joins every server thread.
    // Idempotent.
    void Stop();

    bool IsRunning() const;
    // The port really opened (the one asked for, or the one chosen for 0).
    int Port() const;
    const TWebServerOptions& Options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lumetra::web
