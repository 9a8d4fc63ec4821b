/*
 * Takes the command-line address and port as defaults, lets the working folder's web settings
 * replace them, and starts the server. A settings warning and the start result each go to stderr
 * as one line.
 */
#include "WebWiring.h"

#include "AppService.h"
#include "WebSettings.h"

#include <cstdio>

std::unique_ptr<lumetra::web::TWebServer> StartWebServer(IAppService& service, const QString& workDir,
                                                         const QString& address, int port) {
    lumetra::web::TWebServerOptions defaults;
    defaults.address = address.isEmpty() ? QStringLiteral("0.0.0.0") : address;
    defaults.port = port;
    QString warning;
    const lumetra::web::TWebServerOptions options =
        lumetra::web::LoadWebSettings(workDir, defaults, &warning);
    // A warning does not stop the start; the options returned alongside it are used.
    if (!warning.isEmpty())
        std::fprintf(stderr, "lumetra: %s\n", qPrintable(warning));
    auto server = std::make_unique<lumetra::web::TWebServer>(service, options);
    QString error;
    // The port printed is the one the server reports after starting.
    if (server->Start(&error))
        std::fprintf(stderr, "lumetra: HTTP server listening on %s:%d%s\n", qPrintable(options.address),
                     server->Port(), options.passwordHash.isEmpty() ? "" : " (password required for /api)");
    else
        std::fprintf(stderr, "lumetra: HTTP server not started (%s); running without it\n",
                     qPrintable(error));
    // The server is returned even after a failed start.
    return server;
}
