#pragma once
// Lumetra seen from the studio network as an Axia PowerStation: user-module
// buttons on port 4010 (automation presses nothing here, it listens for the
// tablet's keys and sets their look) and a minimal LWRP responder on port 93
// for tools that probe the engine port.

#include "AxiaRecords.h"
#include "LineServer.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TFileLogger;

struct TButtonProperties {
    TButtonStatus State = DOWN;
    quint32 BackColorON = 0;  // 0x00RRGGBB
    quint32 BackColorOFF = 0; // 0x00RRGGBB
    QString Text;
    quint8 Display = 0; // lamp mode number, 255: none
    QString Icon;

    // Text meaning "leave the caption as it is".
    static QString NoText() { return QStringLiteral("!!DONT!!"); }
    bool operator==(const TButtonProperties&) const = default;
};

struct TAxiaButton {
    TButtonProperties properties;
    // Someone (a client or the pages) has set this button since start.
    bool assigned = false;
};

class TAxiaModule {
public:
    explicit TAxiaModule(int buttons);
    int ButtonCount() const { return static_cast<int>(FButtons.size()); }
    TAxiaButton* Button(int id);

private:
    friend class TAxiaModuleEmulator;
    std::map<int, TAxiaButton> FButtons;
};

namespace lumetra::axia {
// Lamp mode names of the user-module buttons, numbered from 0.
const QStringList& LampModeNames();
// Mode number for a name (letter case ignored), 255 when none matches.
quint8 LampModeFromName(const QString& name);
// A colour value of a SET: "[r,g,b]" (decimal) or "#RRGGBB" (hex, red first).
// Neither form: 0. Throws std::invalid_argument when a form is malformed.
quint32 ParseEmulatorColour(const QString& value);
// Applies the KEY=value parameters of a SET to `props`; throws
// std::invalid_argument on a malformed value (then `props` is untouched).
void ApplyButtonParameters(TButtonProperties& props, const QString& params);
} // namespace lumetra::axia

class TAxiaModuleEmulator {
public:
    // (sender, module, button number, the button's current state)
    using TOnButtonAppearance =
        std::function<void(TAxiaModuleEmulator* sender, int module, int key, const TAxiaButton& button)>;

    explicit TAxiaModuleEmulator(QString address = QStringLiteral("0.0.0.0"), int port = 4010);
    ~TAxiaModuleEmulator();

    bool Active() const { return FTcp.Listening(); }
    // Throws std::runtime_error when the port cannot be opened.
    void SetActive(bool on);

    void AddModule(int id, int buttons);
    int ModuleCount() const;
    void InternalUpdateButton(int moduleid, int buttonid, const TButtonProperties& properties);
    // A copy of the button, false when the module or button does not exist.
    bool Button(int moduleid, int buttonid, TAxiaButton& out) const;
    // "EVENT MOD_USER#m.BUT#b KEY=DOWN|UP" to every client; nothing for an
    // unknown module or button. Returns the number of clients written to.
    int sendEvent(int moduleid, int buttonid, TButtonStatus status);
    void RefreshAll();

    void SetOnButtonAppearance(TOnButtonAppearance cb);
    int ClientCount() const { return FTcp.ClientCount(); }
    // Clients served at once; further ones are turned away.
    static constexpr int kMaxClients = 64;
    // An automation host opens one or two connections; a host holding this
    // many leaves the other places to the rest.
    static constexpr int kDefaultMaxClientsPerAddress = 16;
    // A turned-away client that redials at once does so at this pace.
    static constexpr int kTurnAwayDelayMs = 5000;

    // The reply to one line, applying a SET to the table; empty: no reply.
    // Raises OnButtonAppearance for an applied SET (on the UI thread).
    // localAddress: the address of this machine the client reached.
    QByteArray HandleLine(const QByteArray& line, const QString& localAddress = QString());

    // Connections one client address may hold; over it (or over kMaxClients)
    // a connection is held kTurnAwayDelayMs, unread, and then closed. Before
    // activation.
    void SetMaxClientsPerAddress(int n);
    int MaxClientsPerAddress() const { return FMaxPerAddress; }
    int HeldCount() const { return FTcp.HeldCount(); }
    // The port listened on (the one the system chose for port 0).
    int Port() const { return FTcp.Port(); }

private:
    void RaiseAppearance(int module, int key, const TAxiaButton& button);

    QString FAddress;
    int FPort;
    QString FFallbackIp;
    int FMaxPerAddress = kDefaultMaxClientsPerAddress;
    std::unique_ptr<TFileLogger> FLog;
    TLineServer FTcp;
    // Client threads and the UI thread both read and write the buttons.
    mutable std::mutex FModulesLock;
    std::map<int, TAxiaModule> FModules;
    mutable std::mutex FHandlerLock;
    TOnButtonAppearance FOnButtonAppearance;
    // Raised while the emulator serves; appearance changes still queued for
    // the UI thread when it stops (or is gone) are dropped.
    std::shared_ptr<std::atomic<bool>> FServing = std::make_shared<std::atomic<bool>>(false);
};

class TAxia93ProtocolEmulator {
public:
    explicit TAxia93ProtocolEmulator(QString address = QStringLiteral("0.0.0.0"), int port = 93);
    ~TAxia93ProtocolEmulator();

    bool Active() const { return FActive; }
    // Throws std::runtime_error when the port cannot be opened.
    void SetActive(bool on);

    // What one received line brings: the reply for the asking client, and a
    // change announced to every client (the asking one included).
    struct TAnswer {
        bool send = false;
        QByteArray reply;
        QByteArray announce;
    };
    // localAddress: the address of this machine the client reached.
    TAnswer Answer(const QByteArray& line, const QString& localAddress = QString());
    // What the asking client sees of one line: the reply, else the
    // announcement; `send` false means nothing at all.
    QByteArray HandleLine(const QByteArray& line, bool& send, const QString& localAddress = QString());
    int ClientCount() const { return FTcp.ClientCount(); }
    int HeldCount() const { return FTcp.HeldCount(); }
    int Port() const { return FTcp.Port(); }

    // As the console port: see TAxiaModuleEmulator.
    void SetMaxClientsPerAddress(int n);
    int MaxClientsPerAddress() const { return FMaxPerAddress; }
    static constexpr int kMaxClients = 64;

    // The one source and the one destination this responder lists.
    struct TSource {
        QString name = QStringLiteral("-None-");
        QString rtpa;
        int rtpe = 0;
        int ingn = 0;
        int shab = 0;
    };
    struct TDestination {
        QString name = QStringLiteral("-None-");
        QString addr;
        int ougn = 0;
    };

private:
    QString SourceLine() const;
    QString DestinationLine() const;
    TAnswer Route(const QString& verb, const QString& object, const QString& remainder);

    QString FAddress;
    int FPort;
    QString FFallbackIp;
    QString FHostName;
    int FMaxPerAddress = TAxiaModuleEmulator::kDefaultMaxClientsPerAddress;
    std::unique_ptr<TFileLogger> FLog;
    bool FActive = false;
    mutable std::mutex FNodeLock;
    TSource FSource;
    TDestination FDestination;
    TLineServer FTcp;
};
