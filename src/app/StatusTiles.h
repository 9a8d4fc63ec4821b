#pragma once
// The health of the hardware families at the bottom of the home tab: one
// tile per centre with a lamp and "[active/total] NAME", an overall lamp in
// the bar above, and the bar folds the tiles away. Refreshed by the
// scheduler on the UI thread.

#include "AppService.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QGridLayout;
class THardwareRuntime;
class QLabel;

enum class TServiceActivationStatus { sas_OK, sas_WARNING, sas_ERROR };

// What a centre reports at one refresh.
struct TCentreHealth {
    bool connected = false;
    int total = 0;
    int active = 0;
};
// Nothing when the centre does not exist (yet): counted as no device.
using TCentreHealthSource = std::function<std::optional<TCentreHealth>()>;

QColor StatusColour(TServiceActivationStatus s);

// One tile ("od-servicestatuspanel").
class TServiceStatus : public QWidget {
    Q_OBJECT
public:
    TServiceStatus(const QString& caption, QWidget* parent);

    bool InUse() const { return FInUse; }
    void SetInUse(bool inUse);
    QString Caption() const { return FCaption; }
    QString Text() const { return FText; }
    TServiceActivationStatus Active() const { return FActive; }
    int ActiveCount() const { return FActiveCount; }
    QColor LampColour() const;

    // The lamp compares the total with the count stored by the previous
    // refresh: a change shows in the text at once, in the lamp one refresh
    // later.
    void Refresh(const TCentreHealth& h);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString FCaption;
    QString FText;
    bool FInUse = false;
    TServiceActivationStatus FActive = TServiceActivationStatus::sas_ERROR;
    int FActiveCount = 0;
};

class TStatusTiles : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileCount = 12;
    static constexpr int kColumns = 3;
    enum Service { Processing = 0, Telecom = 1, Console = 2 };

    explicit TStatusTiles(QWidget* parent);

    void SetSource(Service s, TCentreHealthSource source);
    // Every reload: creates the tiles the first time.
    void Prepare();
    bool IsPrepared() const { return FTiles[0] != nullptr; }
    // The UI-thread half of the scheduler's pass; does nothing before the
    // first reload. A source that throws leaves its tile as it was.
    void Refresh();

    TServiceStatus* Tile(int i) const { return i >= 0 && i < kTileCount ? FTiles[size_t(i)] : nullptr; }
    TServiceStatus* ServiceTile(Service s) const { return Tile(int(s)); }
    QColor OverallColour() const { return FOverall; }

    bool IsUnfolded() const;
    void Toggle();
    QString ArrowGlyphName() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateArrow();

    QWidget* FBar = nullptr;
    QLabel* FArrow = nullptr;
    QWidget* FLamp = nullptr;
    QWidget* FPanel = nullptr;
    QGridLayout* FGrid = nullptr;
    std::array<TServiceStatus*, kTileCount> FTiles{};
    std::array<TCentreHealthSource, 3> FSources;
    QColor FOverall = StatusColour(TServiceActivationStatus::sas_WARNING);
};

// A centre's connection state and device counts; nothing when the runtime
// holds no such centre.
std::optional<TCentreHealth> CentreHealth(THardwareRuntime& hardware, TDeviceCentre centre);

// Feeds the three service tiles from the centres the hardware runtime holds
// (a centre plugged in later is found at the next refresh).
void ConnectStatusTiles(TStatusTiles& tiles, THardwareRuntime& hardware);
