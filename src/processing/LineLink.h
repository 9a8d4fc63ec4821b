#pragma once
// The line transport a telnet-style device session runs over: it keeps one
// TCP connection up (reconnecting with a pause between attempts), cuts the
// input into lines and sends lines without waiting for the peer.

#include <QString>
#include <functional>
#include <memory>

class ILineLink {
public:
    struct Handlers {
        // Each complete, non-empty line (CR and LF removed), on the link's thread.
        std::function<void(const QString& line)> onLine;
        std::function<void()> onConnected;
        std::function<void()> onDisconnected;
    };

    virtual ~ILineLink() = default;
    // Starts connecting; the handlers may run from then on.
    virtual void Start(Handlers handlers) = 0;
    // After Stop returns no handler runs any more. Idempotent.
    virtual void Stop() = 0;
    // Queues the line (a line end is added). False at once when there is no
    // connection; never waits for the peer.
    virtual bool Send(const QString& line) = 0;
    virtual bool Connected() const = 0;
    // Drops the connection; the link reconnects by itself after its pause.
    virtual void Reset() = 0;
};

using ILineLinkPtr = std::unique_ptr<ILineLink>;
using TLineLinkFactory = std::function<ILineLinkPtr(const QString& host, int port, const QString& name)>;

namespace lumetra::processing {

// The link the drivers use unless a test gives its own.
ILineLinkPtr MakeDefaultLineLink(const QString& host, int port, const QString& name);

} // namespace lumetra::processing
