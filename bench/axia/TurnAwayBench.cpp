// What a host that redials at once costs the emulator. A client opens 1,000
// connections from one address to an emulator port and reopens each one the
// moment the server closes it, as one public automation client does. The
// emulator runs in a child process, so its CPU time is its own; meanwhile a
// client from another address asks the port a question now and then.
//
//   bench_turnaway [seconds]     (default 20 s of measurement per port)
//
// Ports: the console port (4010 protocol), the routing port (93 protocol),
// and, for comparison, a bare line server that closes turned-away
// connections at once. Figures go into notes, never into tests.

#include "AxiaEmulator.h"
#include "DescriptorLimit.h"
#include "LineServer.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* kServer = "127.0.62.1";
constexpr const char* kCrowd = "127.0.62.2";
constexpr const char* kOther = "127.0.62.3";
constexpr int kConnections = 1000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// User + system CPU seconds of a process, from /proc.
double ProcessCpuSeconds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return -1;
    char buf[4096] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields after the command name (which may hold spaces) start after ')'.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr)
        return -1;
    unsigned long utime = 0, stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

sockaddr_in Address(const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

int OpenFrom(const char* source, int port, bool blocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    const sockaddr_in from = Address(source, 0);
    const sockaddr_in to = Address(kServer, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The child: one server on a free port, told to the parent through `out`;
// it runs until the parent closes `in`.
[[noreturn]] void Serve(const std::string& kind, int out, int in) {
    int argc = 1;
    char name[] = "bench_turnaway_server";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    lumetra::net::RaiseDescriptorLimit();
    std::unique_ptr<TAxiaModuleEmulator> console;
    std::unique_ptr<TAxia93ProtocolEmulator> node;
    std::unique_ptr<TLineServer> bare;
    int port = 0;
    if (kind == "4010") {
        console = std::make_unique<TAxiaModuleEmulator>(QString::fromLatin1(kServer), 0);
        console->AddModule(1, 1);
        console->SetActive(true);
        port = console->Port();
    } else if (kind == "93") {
        node = std::make_unique<TAxia93ProtocolEmulator>(QString::fromLatin1(kServer), 0);
        node->SetActive(true);
        port = node->Port();
    } else {
        TLineServer::TOptions o;
        o.name = QStringLiteral("bare server");
        o.maxClients = 64;
        o.maxClientsPerAddress = TAxiaModuleEmulator::kDefaultMaxClientsPerAddress;
        o.turnAwayDelayMs = 0; // closed at once
        bare = std::make_unique<TLineServer>(o);
        bare->SetHandler([](TLineServer::Client& c, const QByteArray& line) { c.WriteLine("ECHO " + line); });
        bare->Start(QString::fromLatin1(kServer), 0);
        port = bare->Port();
    }
    (void)!::write(out, &port, sizeof port);
    char b = 0;
    while (::read(in, &b, 1) > 0) {
    }
    _exit(0);
}

struct Result {
    double serverCorePercent = 0;
    double clientCorePercent = 0;
    double reconnectsPerSecond = 0;
    double worstAnswerMs = 0;
    int answers = 0, questions = 0;
};

// Asks the port one question from another address; milliseconds to the answer, -1 without one.
double Ask(const std::string& kind, int port) {
    const auto t0 = Clock::now();
    const int fd = OpenFrom(kOther, port, true);
    if (fd < 0)
        return -1;
    const char* question = kind == "4010" ? "GET SUPV STATE\n" : kind == "93" ? "VER\n" : "HELLO\n";
    (void)!::send(fd, question, std::strlen(question), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    double ms = -1;
    char buf[512];
    if (::poll(&p, 1, 5000) == 1 && ::recv(fd, buf, sizeof buf, 0) > 0)
        ms = Seconds(Clock::now() - t0) * 1000.0;
    ::close(fd);
    return ms;
}

Result Run(const std::string& kind, int seconds) {
    int toParent[2], toChild[2];
    if (::pipe2(toParent, O_CLOEXEC) != 0 || ::pipe2(toChild, O_CLOEXEC) != 0)
        std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        Serve(kind, toParent[1], toChild[0]);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    int port = 0;
    if (::read(toParent[0], &port, sizeof port) != sizeof port)
        std::exit(1);

    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::unordered_set<int> open;
    long reconnects = 0;
    auto dial = [&] {
        const int fd = OpenFrom(kCrowd, port, false);
        if (fd < 0)
            return;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        open.insert(fd);
    };
    for (int i = 0; i < kConnections; ++i)
        dial();

    Result r;
    // The first turned-away connections are closed after the server's delay:
    // measure once the redialling is in its steady state.
    const auto warmUpEnd = Clock::now() + std::chrono::seconds(6);
    const auto end = warmUpEnd + std::chrono::seconds(seconds);
    double serverCpu0 = -1, selfCpu0 = 0;
    long reconnects0 = 0;
    auto nextQuestion = warmUpEnd + std::chrono::seconds(1);
    epoll_event events[256];
    while (Clock::now() < end) {
        if (serverCpu0 < 0 && Clock::now() >= warmUpEnd) {
            serverCpu0 = ProcessCpuSeconds(child);
            selfCpu0 = SelfCpuSeconds();
            reconnects0 = reconnects;
        }
        if (serverCpu0 >= 0 && Clock::now() >= nextQuestion) {
            const double ms = Ask(kind, port);
            ++r.questions;
            if (ms >= 0) {
                ++r.answers;
                r.worstAnswerMs = std::max(r.worstAnswerMs, ms);
            }
            nextQuestion += std::chrono::seconds(2);
        }
        const int n = ::epoll_wait(ep, events, 256, 50);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            char buf[4096];
            const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR)))
                continue;
            // Closed by the server: redial at once, as the client in the field does.
            ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            open.erase(fd);
            ++reconnects;
            dial();
        }
    }
    const double window = double(seconds);
    r.serverCorePercent = 100.0 * (ProcessCpuSeconds(child) - serverCpu0) / window;
    r.clientCorePercent = 100.0 * (SelfCpuSeconds() - selfCpu0) / window;
    r.reconnectsPerSecond = double(reconnects - reconnects0) / window;
    for (int fd : open)
        ::close(fd);
    ::close(ep);
    ::close(toChild[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(toParent[0]);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    lumetra::net::RaiseDescriptorLimit();
    std::printf("%d connections from %s, each redialled as soon as it is closed; %d s measured per port\n",
                kConnections, kCrowd, seconds);
    std::printf("%-28s %12s %12s %14s %22s\n", "port", "server core", "client core", "redials/s",
                "other host answered");
    for (const std::string kind : {"4010", "93", "bare"}) {
        const Result r = Run(kind, seconds);
        const char* label = kind == "4010" ? "console emulator (4010)"
                            : kind == "93" ? "routing emulator (93)"
                                           : "closed at once (comparison)";
        std::printf("%-28s %11.2f%% %11.2f%% %14.0f %10d/%d, worst %.1f ms\n", label, r.serverCorePercent,
                    r.clientCorePercent, r.reconnectsPerSecond, r.answers, r.questions, r.worstAnswerMs);
        std::fflush(stdout);
    }
    return 0;
}
