#pragma once
// Records exchanged between the Axia drivers, the console centre and the
// widgets. Plain values: every event carries copies, so a record never ties a
// widget to a driver's internal state.

#include <QList>
#include <QString>
#include <array>
#include <cstdint>

// A console show profile.
struct TProfile {
    QString id;
    QString name;

    bool operator==(const TProfile&) const = default;
};

// One entry of a fader's source list.
struct TFaderSource {
    int32_t src_id = 0;
    QString src_name;
    int32_t lwch = 0; // Livewire channel of the source

    bool operator==(const TFaderSource&) const = default;
};

// One Livewire source or destination with its last meter levels.
// Levels are as LWRP sends them (tenths of a dB); -1000 means no value.
struct TLiveWireInformations {
    static constexpr int32_t NoLevel = -1000;

    QString Name;
    QString Index;
    int32_t LiveWire = -1;
    int32_t Left = NoLevel;
    int32_t Right = NoLevel;
    int32_t PeakLeft = NoLevel;
    int32_t PeakRight = NoLevel;

    void Clear() {
        Name.clear();
        Index.clear();
        LiveWire = -1;
        Left = Right = PeakLeft = PeakRight = NoLevel;
    }

    bool operator==(const TLiveWireInformations&) const = default;
};

// One Livewire source or destination of a device, as its routing table lists it.
struct TSimpleLivewire {
    QString id; // "src-" or "dst-" + the device's number
    QString name;
    int livewireid = 0; // stream of its address
    float gain = 0.0f;  // dB, destinations only

    bool operator==(const TSimpleLivewire&) const = default;
};

// The state of one console fader.
struct TConsoleChannel {
    int id = 0; // fader number
    int src_id = 0;
    int liveWire = 0;
    QString name; // source name
    bool Asg_Prev = false;
    bool TalkBack = false;
    bool On_State = false;
    QList<TFaderSource> Sources;
    bool pgm1 = false;
    bool pgm2 = false;
    bool pgm3 = false;
    bool pgm4 = false;
    float gain = 0.0f;       // dB
    bool registered = false; // some widget shows this fader

    bool operator==(const TConsoleChannel&) const = default;
};

// Names keep the protocol module's spelling: widgets and drivers share them.
enum TButtonStatus { DOWN, UP };
enum TFaderStatus { sON, sOFF };

// One input (or the master) of a console virtual mixer.
struct TVMix {
    QString vmix;  // sub-mixer number as text
    QString input; // input number as text, or "master"
    TFaderStatus state = sOFF;
    float level = -1000.0f; // dB, -1000 when unknown

    bool operator==(const TVMix&) const = default;
};

// One logic port: five pins, true when the pin is low (active).
struct TGPIOPort {
    static constexpr int PinCount = 5;

    int32_t id = 0; // the drivers pass the port number beside the record
    std::array<bool, PinCount> slot{};

    TGPIOPort() = default;
    explicit TGPIOPort(const QString& pins) { *this = FromPinText(pins); }

    // From an LWRP pin-state text: pin n is active when character n is 'L' or
    // 'l' (an upper-case letter only marks a pin that just changed). Anything
    // else, or a text too short, leaves the pin inactive.
    static TGPIOPort FromPinText(const QString& pins) {
        TGPIOPort p;
        for (int i = 0; i < PinCount; ++i)
            p.slot[static_cast<size_t>(i)] = i < pins.size() && (pins[i] == u'L' || pins[i] == u'l');
        return p;
    }

    bool operator==(const TGPIOPort&) const = default;
};
