/*
 * Builds the default content of a demo studio and converts between Livewire channel numbers and
 * their multicast stream addresses. StreamAddress and ChannelFromAddress map channel numbers to
 * and from dotted addresses, and the default destinations get their addresses from StreamAddress.
 * Surface sources are numbered from 101 with channels from 2001, and the show profiles refer to
 * those source ids. Each function builds and returns a new list on every call.
 */
#include "SimContent.h"

#include <QList>

namespace lumetra::sim {

QByteArray StreamAddress(int lwch) {
    if (lwch <= 0)
        return {};
    return "239.192." + QByteArray::number(lwch / 256) + "." + QByteArray::number(lwch % 256);
}

int ChannelFromAddress(const QByteArray& text) {
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t == "0" || t == "0.0.0.0")
        return 0;
    bool ok = false;
    const int bare = t.toInt(&ok);
    // A bare number is taken as the channel itself. It is kept only in 1..65535, so "70000" and
    // "-5" both give -1.
    if (ok)
        return (bare > 0 && bare < 65536) ? bare : -1;
    const QList<QByteArray> parts = t.split('.');
    // A dotted address must have exactly four fields, and each must read as a number from 0 to
    // 255.
    if (parts.size() != 4)
        return -1;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = parts[i].toInt(&ok);
        if (!ok || v[i] < 0 || v[i] > 255)
            return -1;
    }
    if (v[0] != 239 || v[1] != 192)
        return -1;
    return v[2] * 256 + v[3];
}

QList<SurfaceSource> DefaultSurfaceSources() {
    using M = SurfaceSource::Mic;
    // Source-profile ids and Livewire channels are deliberately different
    // number ranges, as on a real console, so a client that mixes them up
    // shows it at once. Two names carry a comma and an ampersand because
    // real studios name sources that way.
    const struct {
        const char* name;
        M mic;
    } table[] = {
        {"Mic 1 Host", M::ControlRoom},
        {"Mic 2 Guest", M::Studio},
        {"Mic 3 Guest", M::Studio},
        {"Mic 4 Studio", M::Studio},
        {"Phone 1", M::None},
        {"Phone 2", M::None},
        {"Codec 1", M::None},
        {"Codec 2", M::None},
        {"Playout A", M::None},
        {"Playout B", M::None},
        {"Playout C", M::None},
        {"Jingles", M::None},
        {"CD 1", M::None},
        {"CD 2", M::None},
        {"Turntable", M::None},
        {"Network News", M::None},
        {"Traffic & Weather", M::None},
        {"Remote, Stadium", M::None},
        {"Remote 2", M::None},
        {"Studio B PGM", M::None},
        {"Satellite", M::None},
        {"Aux PC", M::None},
        {"Bluetooth", M::None},
        {"Talkback Mic", M::ControlRoom},
    };
    QList<SurfaceSource> out;
    int i = 0;
    for (const auto& e : table) {
        // Entry i gets source id 101+i and channel 2001+i. "Playout A" is at index 8, so it gets
        // id 109 and channel 2009. The 24 entries fill ids 101..124 and channels 2001..2024.
        out.append(SurfaceSource{101 + i, QString::fromLatin1(e.name), 2001 + i, e.mic});
        ++i;
    }
    return out;
}

QList<ShowProfile> DefaultProfiles() {
    // Each profile lists eight surface source ids, and all of them fall within 101..124 from
    // DefaultSurfaceSources.
    return {
        {1, QStringLiteral("Morning Show"), {101, 102, 103, 105, 106, 109, 110, 112}},
        {2, QStringLiteral("News"), {101, 102, 116, 117, 105, 109, 107, 112}},
        {3, QStringLiteral("Afternoon Drive"), {101, 102, 105, 106, 109, 110, 111, 112}},
        {4, QStringLiteral("Sports Night"), {101, 102, 118, 119, 105, 106, 109, 121}},
        {5, QStringLiteral("Overnight Automation"), {109, 110, 111, 112, 121, 116, 101, 122}},
    };
}

QList<LwDestination> DefaultEngineDestinations() {
    const char* names[] = {"CR Monitor", "Studio Monitor", "Headphones Host", "Headphones Guest",
                           "PGM 1 Out",  "PGM 2 Out",      "Record Out",      "Phone Mix-Minus"};
    QList<LwDestination> out;
    for (int i = 0; i < 8; ++i)
        out.append(LwDestination{i + 1, QString::fromLatin1(names[i]), StreamAddress(2009 + (i % 4)), 0});
    return out;
}

QList<LwSource> DefaultXNodeSources(int nodeIndex) {
    const char* names[] = {"Line In 1",       "Line In 2",    "Studio CD",     "Tuner",
                           "Off-Air Monitor", "Sat Receiver", "Backup Player", "Spare"};
    QList<LwSource> out;
    // Each xNode starts 16 channels after the previous one. Node 0 uses 3001..3007 and node 1 uses
    // 3017..3023, so the seven streaming inputs of neighbouring nodes never share a channel.
    const int base = 3001 + 16 * nodeIndex;
    for (int i = 0; i < 8; ++i)
        // The spare input is not streaming: real nodes report it with RTPE:0 and no address.
        out.append(LwSource{i + 1, QString::fromLatin1(names[i]), i == 7 ? 0 : base + i});
    return out;
}

QList<LwDestination> DefaultXNodeDestinations(int nodeIndex) {
    const char* names[] = {"Air Out",     "Air Backup",  "Line Out 3", "Line Out 4",
                           "Studio Feed", "Transmitter", "Logger",     "Spare Out"};
    QList<LwDestination> out;
    for (int i = 0; i < 8; ++i)
        out.append(LwDestination{i + 1, QString::fromLatin1(names[i]),
                                 i == 7 ? QByteArray() : StreamAddress(2009 + i + nodeIndex), 0});
    return out;
}

} // namespace lumetra::sim
