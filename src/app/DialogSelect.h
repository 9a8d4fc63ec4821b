#pragma once
// The selection window: one window for choosing a console's show profile, a
// console fader's source, or an audio processor's preset. It covers the main
// window's client area and never blocks: each Show call returns at once.

#include "ConsoleInterfaces.h"
#include "DialogParts.h"
#include "ProcessingInterfaces.h"

#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>

enum TDialogMode { dmNONE, dmAXIAPROFILE, dmPROCESSING, dmAXIASOURCE };

// Preset names compare after invariant lower-casing, by the bytes of their
// UTF-16 code units in memory order (low byte first); a prefix sorts first.
struct TPresetComparer {
    static int Compare(const QString& a, const QString& b);
    bool operator()(const QString& a, const QString& b) const { return Compare(a, b) < 0; }
};

class TDialogSelect : public QWidget {
public:
    explicit TDialogSelect(QWidget* mainWindow);

    // Profile mode: the console's profiles, sorted, the active one selected.
    void ShowModalFusion(const QString& Caption, const IConsoleUnitPtr& console, const QRect& Position);
    // Source mode: empty until the console reports the channel's sources.
    void ShowModalAxiaSource(const QString& Caption, int SourceId, const IConsoleUnitPtr& console,
                             const QRect& Position);
    // Preset mode: the names given (sorted here), `current` selected; CONFIRM
    // hands the chosen name to `confirm`.
    void ShowModalPresets(const QString& Caption, const QStringList& presets, const QString& current,
                          std::function<void(const QString&)> confirm, const QRect& Position);
    // Preset mode for a processing zone. Nothing is shown (false) without a
    // zone or centre, or when the zone's unit is unknown or not connected.
    // Otherwise the window opens at once saying it waits for the device, asks
    // the unit for its presets and fills in when they arrive; CONFIRM asks the
    // unit to put the chosen preset on air, and the zone shows it once the
    // device has confirmed.
    bool ShowModalProcessing(const QString& Caption, QWidget* Processor,
                             const IAudioProcessingCenterPtr& centre, const QRect& Position);
    // The console's sources arrived (only used in source mode, for its console).
    void OnSourceEvent(const IConsoleUnitPtr& manager);

    void Confirm();
    void Cancel();

    TDialogMode Mode() const { return FMode; }
    QString Title() const { return FTitle; }
    TSelectList& List() { return *FList; }
    TDialogButton& ConfirmButton() { return *FConfirm; }
    TDialogButton& CancelButton() { return *FCancel; }
    IConsoleUnitPtr Console() const { return FManager; }
    int SourceId() const { return FSourceId; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRect Panel() const;
    void Begin(TDialogMode mode, const QString& caption, const QRect& position);
    void Present();
    void UpdateConfirm();
    void Forget();

    void ConfirmPreset(const QString& name);

    TDialogMode FMode = dmNONE;
    // Each preset request carries the number of the opening it belongs to: a
    // late answer for a zone the window no longer shows is dropped.
    quint64 FOpening = 0;
    IAudioProcessingCenterPtr FProcessing;
    QString FDeviceUID;
    int FProcessorUID = -1;
    QString FTitle;
    int FSourceId = 0;
    IConsoleUnitPtr FManager;
    std::function<void(const QString&)> FPresetConfirm;
    TSelectList* FList;
    TDialogButton* FCancel;
    TDialogButton* FConfirm;
};
