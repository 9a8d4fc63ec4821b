#pragma once
// The HTTP server in the running program: its settings from the working
// folder and the command line, and one line on the console saying whether it
// listens. The program runs on either way.

#include "WebServer.h"

#include <QString>
#include <memory>

class IAppService;

// `address` empty: all interfaces. The server is returned even when its port
// could not be opened (it then serves nothing), so the owner treats both
// alike.
std::unique_ptr<lumetra::web::TWebServer> StartWebServer(IAppService& service, const QString& workDir,
                                                         const QString& address, int port);
