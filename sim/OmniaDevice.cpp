/*
 * Serves the simulated Omnia 9's preset interface over HTTP with cpp-httplib: one GET route both
 * reads a point's preset list and, with an =UID suffix, recalls a preset. listen binds, starts a
 * thread that runs the server loop and waits until that loop runs; close wakes held requests,
 * stops the server and joins the thread. The points, the set counters and the silent and closing
 * flags are shared between the server's handler threads and the Qt-side calls under FMutex, and
 * FCv wakes requests held in delayAnswer. refuseFor and stallFor finish through Qt single-shot
 * timers, so their second half needs the owner's event loop.
 */
#include "OmniaDevice.h"

#include <QTimer>
#include <QUrl>
#include <chrono>
#include <httplib.h>
#include <thread>

namespace lumetra::sim {

namespace {
// Wraps a name in double quotes and doubles any quote inside it, so He said "hi" becomes "He said
// ""hi""" in the list body.
QString Quoted(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}
} // namespace

OmniaDevice::OmniaDevice(QHostAddress address, quint16 port, QObject* parent)
    : QObject(parent), FAddress(std::move(address)), FPort(port) {
    // Builds a preset list with uids counted up from base: list(101, four names) gives uids 101 to
    // 104.
    auto list = [](int base, std::initializer_list<const char*> names) {
        QList<Preset> out;
        int uid = base;
        for (const char* n : names)
            out.append(Preset{QString::number(uid++), QString::fromUtf8(n)});
        return out;
    };
    FPoints = {
        {QStringLiteral("input_1/undo"), {}, {}},
        {QStringLiteral("stu/proc"), list(101, {"Studio Clean", "Talk, Dry", "Music Bed", "Voice Over"}), {}},
        {QStringLiteral("am/proc"), list(201, {"AM Talk", "AM Music", "AM Night"}), {}},
        {QStringLiteral("monitor_out/spk"), list(301, {"Flat", "Loudness"}), {}},
        {QStringLiteral("monitor_out/hp"), list(311, {"Flat", "Bass Boost"}), {}},
        {QStringLiteral("monitor_out/aux"), list(321, {"Flat"}), {}},
        {QStringLiteral("sys/i-o"), list(401, {"Default I/O"}), {}},
        {QStringLiteral("fm/proc_412"),
         list(501, {"Rock, Loud", "Hot AC", "Classical Gentle", "News Talk", "Urban Punch", "Élan Jazz"}),
         {}},
    };
    // Each point with presets starts with its first preset on air; points without presets keep an
    // empty name.
    for (Point& p : FPoints)
        if (!p.presets.isEmpty())
            p.onAirName = p.presets.first().name;
    FPoints[7].onAirName = QStringLiteral("hot ac"); // the device does not keep the list's case
    // One set counter per point, indexed like FPoints, all starting at zero.
    FSets.assign(FPoints.size(), 0);
}

OmniaDevice::~OmniaDevice() {
    close();
}

QString OmniaDevice::name() const {
    return QStringLiteral("%1:%2").arg(FAddress.toString()).arg(FPort);
}

bool OmniaDevice::listen(QString* error) {
    // Any running server is stopped first, so listen also restarts the device, as refuseFor's
    // timer does; FClosing must then be cleared or every request would be answered 503.
    close();
    {
        std::lock_guard<std::mutex> g(FMutex);
        FClosing = false;
    }
    FServer = std::make_unique<httplib::Server>();
    // Group 1 is the point path, slashes included; group 2 is the optional =UID. GET
    // /parameter/stu/proc/presetname=102 asks for uid 102 and puts Talk, Dry on air.
    FServer->Get(R"(/parameter/(.+)/presetname(=.*)?)", [this](const httplib::Request& req,
                                                               httplib::Response& res) {
        // Counted before any delay, so requests answered 503 count too.
        ++FRequests;
        if (!delayAnswer()) {
            res.status = 503;
            return;
        }
        const QString path = QString::fromStdString(req.matches[1].str());
        const QString set = QString::fromStdString(req.matches[2].str());
        std::lock_guard<std::mutex> g(FMutex);
        Point* point = nullptr;
        for (Point& p : FPoints)
            if (p.path == path)
                point = &p;
        // Unknown paths and points without presets, such as input_1/undo, get 404.
        if (!point || point->presets.isEmpty()) {
            res.status = 404;
            res.set_content("Parameter " + req.path + " does not exist\n", "text/plain");
            return;
        }
        if (!set.isEmpty()) {
            // The set is counted before the uid is checked, so a rejected uid still counts; the
            // index is the point's offset in FPoints.
            ++FSets[size_t(point - FPoints.data())];
            // Drops the leading = and percent-decodes the rest.
            const QString uid = QUrl::fromPercentEncoding(set.mid(1).toUtf8());
            for (const Preset& p : point->presets)
                if (p.uid == uid) {
                    point->onAirName = p.name;
                    res.set_content("OK\n", "text/plain");
                    return;
                }
            res.status = 400;
            res.set_content("invalid preset " + uid.toStdString() + "\n", "text/plain");
            return;
        }
        // A read answers the on-air name in quotes, then one name,uid line per preset, each ending
        // in CRLF, quoting names that hold a comma: "Rock, Loud",501.
        QString body = QStringLiteral("presetname=%1\r\n").arg(Quoted(point->onAirName));
        for (const Preset& p : point->presets)
            body += QStringLiteral("%1,%2\r\n").arg(p.name.contains(',') ? Quoted(p.name) : p.name, p.uid);
        res.set_content(body.toUtf8().toStdString(), "text/plain; charset=utf-8");
    });
    if (!FServer->bind_to_port(FAddress.toString().toStdString(), FPort)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1").arg(name());
        FServer.reset();
        return false;
    }
    FThread = std::thread([this] { serve(); });
    // A stop that comes before the server's loop has begun is lost, and the
    // loop would then wait in accept for ever: the device counts as listening
    // once the loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!FServer->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!FServer->is_running()) {
        if (error)
            *error = QStringLiteral("%1 did not start serving").arg(name());
        close();
        return false;
    }
    return true;
}

void OmniaDevice::serve() {
    // Runs the accept loop on FThread until stop is called.
    FServer->listen_after_bind();
}

void OmniaDevice::close() {
    {
        std::lock_guard<std::mutex> g(FMutex);
        FClosing = true;
    }
    // Wakes requests held in delayAnswer so they answer 503, letting the server stop and the join
    // below return.
    FCv.notify_all();
    if (FServer)
        FServer->stop();
    // Joined before the reset because the thread still uses FServer.
    if (FThread.joinable())
        FThread.join();
    FServer.reset();
}

bool OmniaDevice::delayAnswer() {
    std::unique_lock<std::mutex> g(FMutex);
    // A silent device holds the request until it speaks again or goes away.
    FCv.wait_for(g, std::chrono::seconds(60), [this] { return !FSilent || FClosing; });
    const int slow = FSlowMs.load();
    // A slow delay is cut short only by closing, not by a later change of FSlowMs.
    if (slow > 0)
        FCv.wait_for(g, std::chrono::milliseconds(slow), [this] { return FClosing; });
    return !FClosing;
}

void OmniaDevice::setSilent(bool on) {
    {
        std::lock_guard<std::mutex> g(FMutex);
        FSilent = on;
    }
    FCv.notify_all();
}

void OmniaDevice::refuseFor(int ms) {
    close();
    // Negative times count as 0; the relisten runs on this object's thread once the event loop
    // reaches it, and its error is dropped.
    QTimer::singleShot(std::max(0, ms), this, [this] { listen(nullptr); });
}

void OmniaDevice::stallFor(int ms) {
    // Requests arriving during the stall wait in delayAnswer; clearing the flag notifies them all
    // at once.
    setSilent(true);
    QTimer::singleShot(std::max(0, ms), this, [this] { setSilent(false); });
}

int OmniaDevice::presetSets(int point) const {
    std::lock_guard<std::mutex> g(FMutex);
    // Out-of-range points count as 0 sets.
    return point >= 0 && point < int(FSets.size()) ? FSets[size_t(point)] : 0;
}

bool OmniaDevice::changePreset(int point, const QString& uid) {
    std::lock_guard<std::mutex> g(FMutex);
    if (point < 0 || point >= int(FPoints.size()))
        return false;
    // Fails for an unknown uid and always for a point without presets, whose list is empty.
    for (const Preset& p : FPoints[point].presets)
        if (p.uid == uid) {
            FPoints[point].onAirName = p.name;
            return true;
        }
    return false;
}

bool OmniaDevice::setOnAirName(int point, const QString& name) {
    std::lock_guard<std::mutex> g(FMutex);
    if (point < 0 || point >= int(FPoints.size()) || FPoints[point].presets.isEmpty())
        return false;
    // Any name is accepted, even one matching no preset; the next read reports it as on air.
    FPoints[point].onAirName = name;
    return true;
}

QString OmniaDevice::onAirName(int point) const {
    std::lock_guard<std::mutex> g(FMutex);
    return point >= 0 && point < int(FPoints.size()) ? FPoints[point].onAirName : QString();
}

} // namespace lumetra::sim
