/*
 * Drives the simulator's demo movement from one seeded random generator shared by all the timers
 * below. A repeating timer steps every input and output meter table of every console engine and
 * every node. Three single-shot timers (logic input, fader, profile) each rearm themselves first
 * thing on timeout with a fresh random wait divided by the speedup, so an early return never stops
 * them. A fader move starts the repeating slide timer, which walks the chosen fader toward its
 * target and stops itself there; while it runs, no new move is started.
 */
#include "Animator.h"

#include "Simulator.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace lumetra::sim {

Animator::Animator(Simulator* sim, quint32 seed, int speedup)
    : QObject(sim), FSim(sim), FRandom(seed), FSpeedup(speedup) {
    connect(&FMeters, &QTimer::timeout, this, &Animator::stepMeters);
    FMeters.start(kMeterPeriodMs);
    for (QTimer* t : {&FGpi, &FFader, &FProfile})
        t->setSingleShot(true);
    connect(&FGpi, &QTimer::timeout, this, &Animator::pulseGpi);
    connect(&FFader, &QTimer::timeout, this, &Animator::moveFader);
    connect(&FSlide, &QTimer::timeout, this, &Animator::stepFaderSlide);
    connect(&FProfile, &QTimer::timeout, this, &Animator::switchProfile);
    FGpi.start(wait(kGpiMinMs, kGpiMaxMs));
    FFader.start(wait(kFaderMinMs, kFaderMaxMs));
    FProfile.start(wait(kProfileMinMs, kProfileMaxMs));
}

void Animator::stepMeter(MeterLevels& m) {
    // Programme audio: a loudness that wanders around -18 dBFS with
    // syllable-rate jumps, peaks 3 to 9 dB above it that fall back slowly,
    // and the two sides close but not equal.
    auto walk = [this](int rms) {
        // Levels are in tenths of a dB: the target is -18 dB plus or minus 4, and each 100 ms step
        // closes a third of the gap plus up to 2.5 dB of noise, held within -60..-4 dB. Example:
        // rms -300 with target -180 moves by 40 plus noise, to about -260.
        const int target = -180 + between(-40, 40);
        return std::clamp(rms + (target - rms) / 3 + between(-25, 25), -600, -40);
    };
    m.rmsL = walk(m.rmsL);
    m.rmsR = std::clamp(m.rmsL + between(-15, 15), -600, -40);
    auto peak = [this](int oldPeak, int rms) {
        const int fresh = std::min(0, rms + between(30, 90));
        return std::max(fresh, oldPeak - 15); // 15 dB/s fall-back
    };
    // The outer max keeps a peak from ever reading below its own rms.
    m.peakL = std::max(peak(m.peakL, m.rmsL), m.rmsL);
    m.peakR = std::max(peak(m.peakR, m.rmsR), m.rmsR);
}

void Animator::stepMeters() {
    auto all = [this](QMap<int, MeterLevels>& table) {
        for (auto it = table.begin(); it != table.end(); ++it)
            stepMeter(it.value());
    };
    for (SimConsole& c : FSim->consoles()) {
        all(c.engine->inputMeters());
        all(c.engine->outputMeters());
    }
    for (LwrpDevice* d : FSim->nodes()) {
        all(d->inputMeters());
        all(d->outputMeters());
    }
}

void Animator::pulseGpi() {
    FGpi.start(wait(kGpiMinMs, kGpiMaxMs));
    QList<LwrpDevice*> nodes = FSim->nodes();
    if (nodes.isEmpty())
        return;
    // between() is inclusive at both ends, hence size - 1 as the upper bound.
    LwrpDevice* d = nodes[between(0, int(nodes.size()) - 1)];
    if (d->gpioPorts() == 0)
        return;
    const int port = between(1, d->gpioPorts());
    // One random pin of the pattern becomes 'l'; the delayed release sends the same pattern with
    // that 'l' turned into 'h'.
    QByteArray pins = "xxxxx";
    pins[between(0, LwrpDevice::kPins - 1)] = 'l';
    d->setGpi(port, pins);
    // The node may be deleted before the release fires; the QPointer then reads null and the
    // release is skipped.
    QPointer<LwrpDevice> node(d);
    QTimer::singleShot(std::max(1, kGpiPulseMs / FSpeedup), this, [node, port, pins] {
        if (node) {
            QByteArray release = pins;
            release.replace('l', 'h');
            node->setGpi(port, release);
        }
    });
}

void Animator::moveFader() {
    FFader.start(wait(kFaderMinMs, kFaderMaxMs));
    // While a slide runs, no new move starts, so the FSlide* fields are never overwritten
    // mid-slide.
    if (FSim->consoles().isEmpty() || FSlide.isActive())
        return;
    const int ci = between(0, int(FSim->consoles().size()) - 1);
    ConsoleSurface* s = FSim->consoles()[ci].surface;
    const int n = between(1, 8);
    // Now and then the other operator switches a channel rather than
    // sliding it; a microphone switched on puts the console on air.
    if (between(0, 3) == 0) {
        s->setFader(n, {{"ON_State", s->fader(n).on ? "OFF" : "ON"}});
        return;
    }
    FSlideConsole = ci;
    FSlideFader = n;
    FSlideTargetDb = between(-30, 0);
    FSlide.start(std::max(1, kFaderStepMs / FSpeedup));
}

void Animator::stepFaderSlide() {
    // The console list may have shrunk since the slide began, and the index starts at -1; an index
    // out of range ends the slide.
    if (FSlideConsole < 0 || FSlideConsole >= FSim->consoles().size()) {
        FSlide.stop();
        return;
    }
    ConsoleSurface* s = FSim->consoles()[FSlideConsole].surface;
    const double now = s->fader(FSlideFader).gainDb;
    // The fader moves at most 1 dB per tick. Example: from -20 toward -17.5 it goes -19, then -18,
    // then -17.5, and that last tick (diff 0.5) also stops the timer.
    const double diff = FSlideTargetDb - now;
    // About 10 dB a second, the pace of a hand on a fader.
    const double step = std::abs(diff) <= 1.0 ? diff : std::copysign(1.0, diff);
    s->setFader(FSlideFader, {{"Fader_Gain", QByteArray::number(now + step, 'f', 1)}});
    if (std::abs(diff) <= 1.0)
        FSlide.stop();
}

void Animator::switchProfile() {
    FProfile.start(wait(kProfileMinMs, kProfileMaxMs));
    if (FSim->consoles().isEmpty())
        return;
    ConsoleSurface* s = FSim->consoles()[between(0, int(FSim->consoles().size()) - 1)].surface;
    const auto& profiles = s->profiles();
    if (profiles.size() < 2)
        return;
    int id = s->activeProfileId();
    // Redraws until the pick differs from the active id; the size check above makes sure there is
    // another profile to find.
    while (id == s->activeProfileId())
        id = profiles[between(0, int(profiles.size()) - 1)].id;
    s->loadProfile(id);
}

} // namespace lumetra::sim
