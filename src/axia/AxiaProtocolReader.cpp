/*
 * Keeps one line connection to a device through a TLineClient. Its attempt, connect, line and drop
 * callbacks become the owner's OnDisconnected, OnConnected and OnCommand handlers and the
 * Connected flag. Lines reach OnCommand on the client's thread or, when synchronised, through
 * SafeSync on the UI thread. Queued lines pass a shared gate, which WaitFor closes, and a counter
 * that caps the backlog. Start builds the client once; Terminate and WaitFor may run before the
 * destructor repeats them.
 */
#include "AxiaProtocolReader.h"

#include "AxiaLineGrammar.h"
#include "Guarded.h"
#include "LineFramer.h"
#include "UiDispatch.h"

#include <QDebug>

namespace {
// Synchronised delivery queues lines for the UI thread instead of waiting on
// it; past this many waiting lines a flooding device loses lines rather than
// the program its memory.
constexpr int kMaxLinesQueuedForUi = 100'000;
} // namespace

// Held by shared_ptr in every queued closure, so a closure that runs late still finds the gate.
// queued counts closures posted but not yet run; overflowLogged limits the overflow warning to one
// line.
struct TAxiaProtocolReader::TUiGate {
    std::mutex m;
    bool open = true;
    std::atomic<int> queued{0};
    std::atomic<bool> overflowLogged{false};
};

TAxiaProtocolReader::TAxiaProtocolReader(const QString& threadName)
    : FName(threadName), FGate(std::make_shared<TUiGate>()) {
    FNetOptions.name = threadName;
}

TAxiaProtocolReader::~TAxiaProtocolReader() {
    Terminate();
    WaitFor();
}

int TAxiaProtocolReader::RetryDelayMs(int failures) {
    return lumetra::net::DefaultRetryDelayMs(failures);
}

void TAxiaProtocolReader::Start() {
    // exchange makes any second Start return at once.
    if (FStarted.exchange(true))
        return;
    TLineClientOptions o = FNetOptions;
    o.host = FHost;
    o.port = FPort;
    TLineClientEvents e;
    e.onAttempt = [this] {
        // Owners have always heard of a new attempt as a disconnection.
        if (FOnDisconnected)
            FOnDisconnected(this);
        FConnected.store(false, std::memory_order_release);
    };
    e.onConnected = [this] {
        // Owners log in from OnConnected; the flag only turns true afterwards.
        if (FOnConnected)
            FOnConnected(this);
        FConnected.store(true, std::memory_order_release);
    };
    e.onLine = [this](QByteArray&& raw) { OnLine(std::move(raw)); };
    // A drop only lowers the flag; the owner's disconnect handler hears of it at the next attempt.
    e.onDropped = [this](const QString&) { FConnected.store(false, std::memory_order_release); };
    FClient = std::make_unique<TLineClient>(std::move(o), std::move(e));
    // Published only after FClient is set, so WriteCommand and Attempts on other threads see
    // either null or a complete client.
    FLive.store(FClient.get(), std::memory_order_release);
    // A Terminate that came before Start leaves the client built but not started.
    if (!FTerminated.load())
        FClient->Start();
}

void TAxiaProtocolReader::OnLine(QByteArray&& raw) {
    if (!FOnCommand)
        return;
    const QString line = lumetra::axia::TrimControl(lumetra::net::DecodeLine(raw));
    // Lines that are blank once control characters are trimmed never reach the handler.
    if (line.isEmpty())
        return;
    if (!FSynchronized) {
        FOnCommand(this, line);
        return;
    }
    const std::shared_ptr<TUiGate> gate = FGate;
    // Once 100000 lines wait, each further line is dropped. Only the first drop in the reader's
    // life is logged, since overflowLogged is never reset.
    if (gate->queued.load() >= kMaxLinesQueuedForUi) {
        if (!gate->overflowLogged.exchange(true))
            qWarning().noquote() << FName << FHost << ": the UI thread falls behind; lines are dropped";
        return;
    }
    // The line is counted before posting and uncounted as soon as its closure runs, even behind a
    // closed gate, so the count tracks lines still waiting for the UI thread.
    gate->queued.fetch_add(1);
    SafeSync([this, gate, line] {
        gate->queued.fetch_sub(1);
        // The gate mutex is held for the whole handler, so WaitFor, which takes the same mutex to
        // close the gate, waits for a handler in progress.
        std::lock_guard<std::mutex> g(gate->m);
        if (!gate->open)
            return;
        if (!lumetra::Guarded(FName + QStringLiteral(": line handler"), [&] { FOnCommand(this, line); }))
            // The session is in an unknown state: start over with a fresh login.
            FClient->Reconnect(QStringLiteral("the line handler failed"));
    });
}

void TAxiaProtocolReader::Terminate() {
    FTerminated.store(true);
    if (TLineClient* c = FLive.load(std::memory_order_acquire))
        c->Stop();
}

void TAxiaProtocolReader::WaitFor() {
    if (!FStarted.load())
        return;
    Terminate();
    // The gate is closed only after the client has stopped, so every line still queued for the UI
    // thread then returns without calling the handler.
    FClient->WaitStopped();
    std::lock_guard<std::mutex> g(FGate->m);
    FGate->open = false;
}

bool TAxiaProtocolReader::WriteCommand(const QString& data) {
    TLineClient* c = FLive.load(std::memory_order_acquire);
    // False before Start, because FLive is still null.
    return c != nullptr && c->Send(data.toUtf8());
}

int TAxiaProtocolReader::Attempts() const {
    TLineClient* c = FLive.load(std::memory_order_acquire);
    return c != nullptr ? c->Attempts() : 0;
}

int TAxiaProtocolReader::QueuedForUi() const {
    return FGate->queued.load();
}
