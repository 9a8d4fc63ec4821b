#pragma once
// Demo life: meters that move like programme audio, an occasional logic
// input, faders moved by someone else, a profile switch now and then.

#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

namespace lumetra::sim {

class Simulator;
struct MeterLevels;

class Animator : public QObject {
    Q_OBJECT
public:
    static constexpr int kMeterPeriodMs = 100;
    static constexpr int kFaderStepMs = 100;
    // Each event waits a random time in [min, max] before its next turn.
    static constexpr int kGpiMinMs = 20000, kGpiMaxMs = 40000, kGpiPulseMs = 600;
    static constexpr int kFaderMinMs = 8000, kFaderMaxMs = 15000;
    static constexpr int kProfileMinMs = 90000, kProfileMaxMs = 150000;

    Animator(Simulator* sim, quint32 seed, int speedup = 1);

private:
    void stepMeters();
    void stepMeter(MeterLevels& m);
    void pulseGpi();
    void moveFader();
    void stepFaderSlide();
    void switchProfile();
    int between(int lo, int hi) { return lo + int(FRandom.bounded(quint32(hi - lo + 1))); }
    int wait(int lo, int hi) { return std::max(1, between(lo, hi) / FSpeedup); }

    Simulator* FSim;
    QRandomGenerator FRandom;
    int FSpeedup;
    QTimer FMeters, FGpi, FFader, FSlide, FProfile;
    // The fader being slid: console index, fader, target in dB.
    int FSlideConsole = -1, FSlideFader = 0;
    double FSlideTargetDb = 0.0;
};

} // namespace lumetra::sim
